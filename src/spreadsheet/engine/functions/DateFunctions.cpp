// Date and time family over the serials of DateSerial.h, in the workbook's date system.
//
// Serials are days, the time of day their fraction. An argument that is no serial of the
// system (negative, or beyond 31 December 9999) is #NUM!, a date text given where a
// serial is wanted reads as its serial ("2024-01-15"), and fractions of days are dropped
// where a function counts days. Where the spreadsheet programs differ:
// - The 1900 system counts a 29 February 1900 (serial 60), so serials from 1 to 59 and
//   the weekdays before 1 March 1900 are those of the first spreadsheet programs (serial
//   1, 1 January 1900, a Sunday). LibreOffice counts from 30 December 1899 without that
//   day: its serials of dates before March 1900 are one more.
// - HOUR, MINUTE and SECOND take the time to the nearest second first (0.99999999 is
//   midnight of the next day: 0 hours).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/DateSerial.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

namespace chr = std::chrono;

DateSystem Dates() {
    return CurrentDateSystem();
}

Value SerialResult(std::optional<int64_t> serial) {
    return serial ? Value::Number(static_cast<double>(*serial)) : ErrorResult(ErrorCode::Num);
}

// The day of a serial argument, or nothing when it is no serial of the system.
std::optional<int64_t> DayOf(double serial) {
    if (!DateOfSerial(serial, Dates())) {
        return std::nullopt;
    }
    return static_cast<int64_t>(std::floor(serial));
}

// The days of a month, the 1900 system's February 1900 with its 29th.
int32_t DaysInMonth(int32_t year, int32_t month) {
    if (year == 1900 && month == 2 && Dates() == DateSystem::Days1900) {
        return 29;
    }
    const chr::year_month_day_last last{chr::year{year} / chr::month{static_cast<unsigned>(month)} /
                                        chr::last};
    return static_cast<int32_t>(static_cast<unsigned>(last.day()));
}

Value Date(const Args& a) {
    return SerialResult(SerialOfDate(a.Number(0), a.Number(1), a.Number(2), Dates()));
}

Value DateValue(const Args& a) {
    const auto reading = ReadDateTimeText(a.Text(0), Dates());
    if (!reading || !reading->hasDate) {
        return ErrorResult(ErrorCode::Value);
    }
    return Value::Number(static_cast<double>(reading->days));
}

Value TimeValue(const Args& a) {
    const auto reading = ReadDateTimeText(a.Text(0), Dates());
    if (!reading) {
        return ErrorResult(ErrorCode::Value);
    }
    return Value::Number(reading->time - std::floor(reading->time));
}

template <class Part>
Value DatePart(const Args& a, Part part) {
    const auto date = DateOfSerial(a.Number(0), Dates());
    if (!date) {
        return ErrorResult(ErrorCode::Num);
    }
    return Value::Number(part(*date));
}

Value Year(const Args& a) {
    return DatePart(a, [](const CivilDate& d) { return d.year; });
}
Value Month(const Args& a) {
    return DatePart(a, [](const CivilDate& d) { return d.month; });
}
Value Day(const Args& a) {
    return DatePart(a, [](const CivilDate& d) { return d.day; });
}

// WEEKDAY's return types: 1 Sunday 1 to Saturday 7; 2 Monday 1 to Sunday 7; 3 Monday 0 to
// Sunday 6; 11 to 17 a week starting on Monday to Sunday, counted from 1.
Value Weekday(const Args& a) {
    const auto day = DayOf(a.Number(0));
    const double type = a.Count() > 1 && !a.Missing(1) ? std::trunc(a.Number(1)) : 1.0;
    if (!day) {
        return ErrorResult(ErrorCode::Num);
    }
    const int32_t sunday0 = WeekdayOfSerial(*day, Dates());
    const int32_t monday0 = (sunday0 + 6) % 7;
    if (type == 1) {
        return Value::Number(sunday0 + 1);
    }
    if (type == 2) {
        return Value::Number(monday0 + 1);
    }
    if (type == 3) {
        return Value::Number(monday0);
    }
    if (type >= 11 && type <= 17) {
        const int32_t start = static_cast<int32_t>(type) - 11;  // 0 Monday
        return Value::Number((monday0 - start + 7) % 7 + 1);
    }
    return ErrorResult(ErrorCode::Num);
}

// The ISO week of a day: that of its week's Thursday, counted from the week holding the
// year's first Thursday.
int64_t IsoWeek(int64_t day) {
    const int32_t monday0 = (WeekdayOfSerial(day, Dates()) + 6) % 7;
    const int64_t thursday = day - monday0 + 3;
    const auto date = DateOfSerial(static_cast<double>(std::max<int64_t>(thursday, 1)), Dates());
    const auto january1 = SerialOfCivilDate(date ? date->year : 1900, 1, 1, Dates());
    return (thursday - january1.value_or(1)) / 7 + 1;
}

// WEEKNUM's return types: 1 weeks from Sunday, 2 and 11 from Monday, 12 to 17 from Tuesday
// to Sunday, the first week holding 1 January; 21 the ISO week.
Value WeekNum(const Args& a) {
    const auto day = DayOf(a.Number(0));
    const double type = a.Count() > 1 && !a.Missing(1) ? std::trunc(a.Number(1)) : 1.0;
    if (!day) {
        return ErrorResult(ErrorCode::Num);
    }
    int32_t start = 0;  // 0 Sunday
    if (type == 1 || type == 17) {
        start = 0;
    } else if (type == 2 || type == 11) {
        start = 1;
    } else if (type >= 12 && type <= 16) {
        start = static_cast<int32_t>(type) - 10;
    } else if (type == 21) {
        return Value::Number(static_cast<double>(IsoWeek(*day)));
    } else {
        return ErrorResult(ErrorCode::Num);
    }
    const auto date = DateOfSerial(static_cast<double>(*day), Dates());
    const int64_t january1 = SerialOfCivilDate(date->year, 1, 1, Dates()).value_or(0);
    const int32_t offset = (WeekdayOfSerial(january1, Dates()) - start + 7) % 7;
    return Value::Number(static_cast<double>((*day - january1 + offset) / 7 + 1));
}

Value IsoWeekNum(const Args& a) {
    const auto day = DayOf(a.Number(0));
    if (!day) {
        return ErrorResult(ErrorCode::Num);
    }
    return Value::Number(static_cast<double>(IsoWeek(*day)));
}

// The date months after start's (before it for a negative count), its day kept where the
// month has it, else the month's last day.
std::optional<int64_t> AddMonths(double start, double months, bool lastDay) {
    const auto date = DateOfSerial(start, Dates());
    if (!date || std::fabs(months) > 1e6) {
        return std::nullopt;
    }
    const int64_t total =
        int64_t{date->year} * 12 + (date->month - 1) + static_cast<int64_t>(std::trunc(months));
    if (total < 0) {
        return std::nullopt;
    }
    const auto year = static_cast<int32_t>(total / 12);
    const auto month = static_cast<int32_t>(total % 12) + 1;
    if (year > 9999) {
        return std::nullopt;
    }
    const int32_t days = DaysInMonth(year, month);
    return SerialOfCivilDate(year, month, lastDay ? days : std::min(date->day, days), Dates());
}

Value EDate(const Args& a) {
    return SerialResult(AddMonths(a.Number(0), a.Number(1), false));
}
Value EOMonth(const Args& a) {
    return SerialResult(AddMonths(a.Number(0), a.Number(1), true));
}

// DATEDIF(start, end, unit): whole years "Y", months "M" or days "D" from start to end;
// "MD" the days as if both were in one month, "YM" the months as if in one year, "YD"
// the days as if in one year. An end before the start is #NUM!.
Value DateDif(const Args& a) {
    const auto start = DateOfSerial(a.Number(0), Dates());
    const auto end = DateOfSerial(a.Number(1), Dates());
    if (!start || !end) {
        return ErrorResult(ErrorCode::Num);
    }
    const int64_t startDay = static_cast<int64_t>(std::floor(a.Number(0)));
    const int64_t endDay = static_cast<int64_t>(std::floor(a.Number(1)));
    if (startDay > endDay) {
        return ErrorResult(ErrorCode::Num);
    }
    const std::string unit = common::ToAsciiUpper(a.Text(2));
    const bool dayBefore = end->day < start->day;
    const int64_t months =
        int64_t{end->year - start->year} * 12 + (end->month - start->month) - (dayBefore ? 1 : 0);
    if (unit == "Y") {
        return Value::Number(static_cast<double>(months / 12));
    }
    if (unit == "M") {
        return Value::Number(static_cast<double>(months));
    }
    if (unit == "D") {
        return Value::Number(static_cast<double>(endDay - startDay));
    }
    if (unit == "YM") {
        return Value::Number(static_cast<double>(months % 12));
    }
    if (unit == "MD") {
        if (!dayBefore) {
            return Value::Number(end->day - start->day);
        }
        const int32_t previousMonth = end->month == 1 ? 12 : end->month - 1;
        const int32_t previousYear = end->month == 1 ? end->year - 1 : end->year;
        return Value::Number(DaysInMonth(previousYear, previousMonth) - start->day + end->day);
    }
    if (unit == "YD") {
        // The start moved into the end's year, or the year before when it falls after the
        // end; a 29 February becomes the 28th where the year has none.
        int32_t year = end->year;
        if (end->month < start->month || (end->month == start->month && dayBefore)) {
            --year;
        }
        const int32_t day = std::min(start->day, DaysInMonth(year, start->month));
        const auto moved = SerialOfCivilDate(year, start->month, day, Dates());
        return SerialResult(moved ? std::optional<int64_t>(endDay - *moved) : std::nullopt);
    }
    return ErrorResult(ErrorCode::Num);
}

Value Days(const Args& a) {
    const auto end = DayOf(a.Number(0));
    const auto start = DayOf(a.Number(1));
    if (!end || !start) {
        return ErrorResult(ErrorCode::Num);
    }
    return Value::Number(static_cast<double>(*end - *start));
}

// The holidays of NETWORKDAYS and WORKDAY in order: days given as numbers or date texts;
// an empty cell is none, other values are #VALUE!.
std::optional<ErrorCode> Holidays(const Args& a, size_t index, std::vector<int64_t>& days) {
    if (a.Count() <= index || a.Missing(index)) {
        return std::nullopt;
    }
    std::optional<ErrorCode> error;
    a.Visit(index, [&](const Value& v, bool) {
        double number = 0.0;
        if (v.IsBoolean()) {
            error = ErrorCode::Value;
        } else if (const auto e = ToNumber(v, number)) {
            error = e;
        } else if (const auto day = DayOf(number)) {
            days.push_back(*day);
        } else {
            error = ErrorCode::Num;
        }
        return !error;
    });
    std::sort(days.begin(), days.end());
    return error;
}

bool IsWeekend(int64_t day) {
    const int32_t weekday = WeekdayOfSerial(day, Dates());
    return weekday == 0 || weekday == 6;
}

bool IsHoliday(const std::vector<int64_t>& holidays, int64_t day) {
    return std::binary_search(holidays.begin(), holidays.end(), day);
}

// Monday to Friday from start to end, both counted, without the holidays; negative when
// the end comes first.
Value NetworkDays(const Args& a) {
    const auto start = DayOf(a.Number(0));
    const auto end = DayOf(a.Number(1));
    std::vector<int64_t> holidays;
    if (const auto error = Holidays(a, 2, holidays)) {
        return ErrorResult(*error);
    }
    if (!start || !end) {
        return ErrorResult(ErrorCode::Num);
    }
    const int64_t from = std::min(*start, *end);
    const int64_t to = std::max(*start, *end);
    // Whole weeks hold five workdays each; the days left over are looked at one by one.
    const int64_t weeks = (to - from + 1) / 7;
    int64_t count = weeks * 5;
    for (int64_t day = from + weeks * 7; day <= to; ++day) {
        count += IsWeekend(day) ? 0 : 1;
    }
    holidays.erase(std::unique(holidays.begin(), holidays.end()), holidays.end());
    for (const int64_t holiday : holidays) {
        if (holiday >= from && holiday <= to && !IsWeekend(holiday)) {
            --count;
        }
    }
    return Value::Number(static_cast<double>(*start <= *end ? count : -count));
}

// The workday that many workdays after start (before it when negative), past weekends and
// holidays; start itself counts for none.
Value WorkDay(const Args& a) {
    const auto start = DayOf(a.Number(0));
    const double steps = std::trunc(a.Number(1));
    std::vector<int64_t> holidays;
    if (const auto error = Holidays(a, 2, holidays)) {
        return ErrorResult(*error);
    }
    if (!start || std::fabs(steps) > static_cast<double>(LastSerial(Dates()))) {
        return ErrorResult(ErrorCode::Num);
    }
    const int64_t direction = steps < 0 ? -1 : 1;
    int64_t left = static_cast<int64_t>(std::fabs(steps));
    int64_t day = *start;
    const int64_t last = LastSerial(Dates());
    while (left > 0) {
        day += direction;
        if (day < 0 || day > last) {
            return ErrorResult(ErrorCode::Num);
        }
        if (!IsWeekend(day) && !IsHoliday(holidays, day)) {
            --left;
        }
    }
    return Value::Number(static_cast<double>(day));
}

// TIME(hour, minute, second): the time of day, hours from 24 on wrapping to the next day;
// a negative total, or a part from 32768, is #NUM!.
Value Time(const Args& a) {
    const double hours = std::trunc(a.Number(0));
    const double minutes = std::trunc(a.Number(1));
    const double seconds = std::trunc(a.Number(2));
    if (hours >= 32768 || minutes >= 32768 || seconds >= 32768) {
        return ErrorResult(ErrorCode::Num);
    }
    const double total = hours * 3600 + minutes * 60 + seconds;
    if (total < 0) {
        return ErrorResult(ErrorCode::Num);
    }
    return Value::Number(std::fmod(total, 86400.0) / 86400.0);
}

// The second of the day a serial's time is nearest to (86400 is the next midnight: 0).
std::optional<int64_t> SecondOfDay(double serial) {
    if (serial < 0 || serial > static_cast<double>(LastSerial(Dates()) + 1)) {
        return std::nullopt;
    }
    const double fraction = serial - std::floor(serial);
    return static_cast<int64_t>(std::llround(fraction * 86400.0)) % 86400;
}

template <class Part>
Value TimePart(const Args& a, Part part) {
    const auto second = SecondOfDay(a.Number(0));
    if (!second) {
        return ErrorResult(ErrorCode::Num);
    }
    return Value::Number(static_cast<double>(part(*second)));
}

Value Hour(const Args& a) {
    return TimePart(a, [](int64_t s) { return s / 3600; });
}
Value Minute(const Args& a) {
    return TimePart(a, [](int64_t s) { return s / 60 % 60; });
}
Value Second(const Args& a) {
    return TimePart(a, [](int64_t s) { return s % 60; });
}

// The serial of this moment in the local time zone, to the microsecond.
std::optional<double> NowSerial() {
    const auto now = chr::system_clock::now();
    const std::time_t seconds = chr::system_clock::to_time_t(now);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::nullopt;
    }
    const auto day =
        SerialOfCivilDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, Dates());
    if (!day) {
        return std::nullopt;
    }
    const auto micros =
        chr::duration_cast<chr::microseconds>(now - chr::system_clock::from_time_t(seconds));
    const double secondOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 +
                               std::min(local.tm_sec, 59) +
                               static_cast<double>(micros.count()) / 1e6;
    return static_cast<double>(*day) + secondOfDay / 86400.0;
}

Value Today(const Args&) {
    const auto now = NowSerial();
    return now ? Value::Number(std::floor(*now)) : ErrorResult(ErrorCode::Num);
}
Value Now(const Args&) {
    const auto now = NowSerial();
    return now ? Value::Number(*now) : ErrorResult(ErrorCode::Num);
}

constexpr FunctionDeclaration kDate[] = {
    {"DATE", 3, 3, "n", Date},
    {"DATEVALUE", 1, 1, "t", DateValue},
    {"YEAR", 1, 1, "n", Year},
    {"MONTH", 1, 1, "n", Month},
    {"DAY", 1, 1, "n", Day},
    {"WEEKDAY", 1, 2, "n", Weekday},
    {"WEEKNUM", 1, 2, "n", WeekNum},
    {"ISOWEEKNUM", 1, 1, "n", IsoWeekNum},
    {"EDATE", 2, 2, "n", EDate},
    {"EOMONTH", 2, 2, "n", EOMonth},
    {"DATEDIF", 3, 3, "nnt", DateDif},
    {"DAYS", 2, 2, "n", Days},
    {"NETWORKDAYS", 2, 3, "nnv", NetworkDays},
    {"WORKDAY", 2, 3, "nnv", WorkDay},
    {"TIME", 3, 3, "n", Time},
    {"TIMEVALUE", 1, 1, "t", TimeValue},
    {"HOUR", 1, 1, "n", Hour},
    {"MINUTE", 1, 1, "n", Minute},
    {"SECOND", 1, 1, "n", Second},
    {"TODAY", 0, 0, "n", Today, FunctionForm::Plain, kVolatile},
    {"NOW", 0, 0, "n", Now, FunctionForm::Plain, kVolatile},
};

}  // namespace

std::span<const FunctionDeclaration> DateFunctions() {
    return kDate;
}

}  // namespace stimresp::spreadsheet::engine::detail
