#pragma once
// Date serials: days counted in one of the two date systems (WorkbookModel.h's DateSystem),
// the time of day as the fraction of a day. The calendar is the proleptic Gregorian one of
// std::chrono, but for the 29 February 1900 that the 1900 system counts (serial 60).
// Serials run from 0 (the 1900 system's "0 January 1900", the 1904 system's 1 January
// 1904) to the one of 31 December 9999. Internal to the engine.

#include <cstdint>
#include <optional>
#include <string_view>

#include "spreadsheet/engine/WorkbookModel.h"

namespace stimresp::spreadsheet::engine::detail {

// The date system of the formula being computed on this thread: the evaluator sets it for
// each formula from its workbook (Days1900 outside a calculation), so that coercions and
// functions need no argument for it.
DateSystem CurrentDateSystem();
class DateSystemScope {
public:
    explicit DateSystemScope(DateSystem dates);
    ~DateSystemScope();
    DateSystemScope(const DateSystemScope&) = delete;
    DateSystemScope& operator=(const DateSystemScope&) = delete;

private:
    DateSystem m_previous;
};

struct CivilDate {
    int32_t year = 1900;
    int32_t month = 1;  // 1 to 12
    int32_t day = 0;    // 1 to 31; 0 only for the 1900 system's serial 0
};

// The serial of the last day, 31 December 9999.
int64_t LastSerial(DateSystem dates);

// DATE's arithmetic: the month counts on from January of year (13 is January of the next
// year, 0 December of the one before) and the day from its first (0 is the day before);
// a year below 1900 is counted from 1900 (DATE(24, 1, 1) is in 1924). Nothing when the
// year is negative or from 10000, or the date falls outside the serials.
std::optional<int64_t> SerialOfDate(double year, double month, double day, DateSystem dates);
// As SerialOfDate, the year taken as it is (1899 is 1899: before the first serial).
std::optional<int64_t> SerialOfCivilDate(double year, double month, double day, DateSystem dates);
// The date of a serial's day (its integer part); nothing for a negative serial or one
// beyond LastSerial.
std::optional<CivilDate> DateOfSerial(double serial, DateSystem dates);
// 0 Sunday to 6 Saturday; 1900's serial 1 is a Sunday, as the spreadsheet programs say.
int32_t WeekdayOfSerial(int64_t serial, DateSystem dates);
// Whether the date exists (the 29 February 1900 does in the 1900 system).
bool IsValidDate(int32_t year, int32_t month, int32_t day, DateSystem dates);

// A text read as a date, a time or both, in the forms the spreadsheet programs read in
// the English (United States) locale:
//   dates  2024-01-15, 2024/1/15, 1/15/2024, 1/15/24, 1-15-2024, 15-Jan-2024, 15 Jan 2024,
//          15-Jan-24, Jan 15 2024, Jan 15, 2024, January 15, 2024 (month names in any case,
//          in full or their first three letters); two-digit years 00 to 29 are 2000 to
//          2029, 30 to 99 are 1930 to 1999;
//   times  13:45, 13:45:30, 13:45:30.25, 1:45 PM, 1:45:30 pm, 1 PM (hours beyond 23
//          without AM/PM run into the next days, minutes and seconds below 60);
//   both   a date, blanks, a time.
// Blanks around are allowed. Nothing for any other text, or a date without a serial.
struct DateTimeReading {
    int64_t days = 0;   // the date's serial, 0 without a date
    double time = 0.0;  // the fraction of a day (1 or more for hours from 24)
    bool hasDate = false;
    bool hasTime = false;
};
std::optional<DateTimeReading> ReadDateTimeText(std::string_view text, DateSystem dates);

}  // namespace stimresp::spreadsheet::engine::detail
