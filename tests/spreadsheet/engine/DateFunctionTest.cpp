// The date and time family as tables of formulas and their values, in the 1900 system
// unless a case says otherwise. Serials worked out by hand: 1 January 2024 is 45292 (days
// since 30 December 1899), 15 January 2024, a Monday, 45306; serials below 61 are one
// day less for the 29 February 1900 the system counts (60).
//   A1 = 45306, A2 = "2024-01-15", A3 = (empty), A4 = #N/A, A5 = TRUE,
//   B1:B3 holidays: 45292 (Monday 1 January 2024), 45292 again, 45297 (a Saturday).
#include <chrono>
#include <cmath>
#include <ctime>

#include "EngineTestSupport.h"

namespace stimresp::spreadsheet::engine {
namespace {

struct DateCase {
    const char* name;
    const char* formula;
    Value expected;
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.formula;
}

class DateFunctionTest : public SheetFixture, public ::testing::WithParamInterface<DateCase> {
protected:
    void SetUp() override {
        sheet.SetValue(At("A1"), Num(45306));
        sheet.SetValue(At("A2"), Txt("2024-01-15"));
        sheet.SetValue(At("A4"), Err(ErrorCode::NA));
        sheet.SetValue(At("A5"), Bool(true));
        sheet.SetValue(At("B1"), Num(45292));
        sheet.SetValue(At("B2"), Num(45292));
        sheet.SetValue(At("B3"), Num(45297));
    }
};

TEST_P(DateFunctionTest, Evaluates) {
    const DateCase& c = GetParam();
    EXPECT_TRUE(SameValue(c.expected, Eval(c.formula))) << c.formula;
}

const Value kValue = Err(ErrorCode::Value);
const Value kNum = Err(ErrorCode::Num);
const Value kNA = Err(ErrorCode::NA);

const DateCase kDates[] = {
    {"Date", "=DATE(2024,1,15)", Num(45306)},
    {"DateFirstDay", "=DATE(1900,1,1)", Num(1)},
    {"DateDayZero", "=DATE(1900,1,0)", Num(0)},
    {"DateLeapDay1900", "=DATE(1900,2,29)", Num(60)},
    {"DateMarch1900", "=DATE(1900,3,1)", Num(61)},
    {"DateMarchZeroIsLeapDay", "=DATE(1900,3,0)", Num(60)},
    {"DateShortYear", "=DATE(24,1,1)", Num(8767)},
    {"DateYear1899", "=DATE(1899,12,31)", Num(693962)},
    {"DateMonthOverflow", "=DATE(2024,14,1)", Num(45689)},
    {"DateMonthZero", "=DATE(2024,0,31)", Num(45291)},
    {"DateDayUnderflow", "=DATE(2024,1,0)", Num(45291)},
    {"DateTruncates", "=DATE(2024.9,1.9,15.9)", Num(45306)},
    {"DateLast", "=DATE(9999,12,31)", Num(2958465)},
    {"DateBeyondLast", "=DATE(9999,12,32)", kNum},
    {"DateNegativeYear", "=DATE(-1,1,1)", kNum},
    {"DateYear10000", "=DATE(10000,1,1)", kNum},
    {"DateBeforeFirst", "=DATE(1900,1,-1)", kNum},
    {"DateText", "=DATE(\"2024\",1,15)", Num(45306)},
    {"DateError", "=DATE(A4,1,1)", kNA},
    {"DateValue", "=DATEVALUE(A2)", Num(45306)},
    {"DateValueDropsTime", "=DATEVALUE(\"1/15/2024 18:00\")", Num(45306)},
    {"DateValueTimeOnly", "=DATEVALUE(\"12:30\")", kValue},
    {"DateValueNumber", "=DATEVALUE(A1)", kValue},
    {"DateValueBad", "=DATEVALUE(\"2024-02-30\")", kValue},
    {"Year", "=YEAR(A1)", Num(2024)},
    {"YearOfText", "=YEAR(A2)", Num(2024)},
    {"YearOfZero", "=YEAR(0)", Num(1900)},
    {"YearOfEmpty", "=YEAR(A3)", Num(1900)},
    {"YearNegative", "=YEAR(-1)", kNum},
    {"YearBeyondLast", "=YEAR(2958466)", kNum},
    {"YearOfBoolean", "=YEAR(A5)", Num(1900)},
    {"Month", "=MONTH(A1)", Num(1)},
    {"MonthOfLeapDay", "=MONTH(60)", Num(2)},
    {"Day", "=DAY(A1+0.75)", Num(15)},
    {"DayOfZero", "=DAY(0)", Num(0)},
    {"DayOfLeapDay", "=DAY(60)", Num(29)},
    {"DayOfMarch1900", "=DAY(61)", Num(1)},
    {"Weekday", "=WEEKDAY(A1)", Num(2)},
    {"WeekdayMondayOne", "=WEEKDAY(A1,2)", Num(1)},
    {"WeekdayMondayZero", "=WEEKDAY(A1,3)", Num(0)},
    {"WeekdayType11", "=WEEKDAY(A1,11)", Num(1)},
    {"WeekdayType17", "=WEEKDAY(A1,17)", Num(2)},
    {"WeekdayBadType", "=WEEKDAY(A1,4)", kNum},
    {"WeekdayFirstSerialSunday", "=WEEKDAY(1)", Num(1)},
    {"WeekdayNegative", "=WEEKDAY(-1)", kNum},
    // 1 January 2024 is a Monday: Saturday the 6th ends week 1 from Sunday.
    {"WeekNum", "=WEEKNUM(DATE(2024,1,6))", Num(1)},
    {"WeekNumSundayStarts", "=WEEKNUM(DATE(2024,1,7))", Num(2)},
    {"WeekNumMonday", "=WEEKNUM(DATE(2024,1,7),2)", Num(1)},
    {"WeekNumMondayNext", "=WEEKNUM(DATE(2024,1,8),11)", Num(2)},
    {"WeekNumIso", "=WEEKNUM(DATE(2021,1,3),21)", Num(53)},
    {"WeekNumBadType", "=WEEKNUM(A1,3)", kNum},
    {"IsoWeekNum", "=ISOWEEKNUM(A1)", Num(3)},
    {"IsoWeekNumPreviousYear", "=ISOWEEKNUM(DATE(2021,1,3))", Num(53)},
    {"IsoWeekNumNextYear", "=ISOWEEKNUM(DATE(2024,12,30))", Num(1)},
    {"EDate", "=EDATE(A1,12)", Num(45672)},
    {"EDateLastDayOfShortMonth", "=EDATE(DATE(2024,1,31),1)", Num(45351)},
    {"EDateBack", "=EDATE(DATE(2024,3,31),-1)", Num(45351)},
    {"EDateDropsTime", "=EDATE(A1+0.5,0)", Num(45306)},
    {"EDateBeforeFirst", "=EDATE(1,-1)", kNum},
    {"EOMonth", "=EOMONTH(A1,1)", Num(45351)},
    {"EOMonthBack", "=EOMONTH(A1,-1)", Num(45291)},
    {"EOMonthText", "=EOMONTH(A2,0)", Num(45322)},
    // 29 February 2020 to 28 February 2024: three whole years, 47 whole months.
    {"DateDifYears", "=DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"Y\")", Num(3)},
    {"DateDifMonths", "=DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"m\")", Num(47)},
    {"DateDifDays", "=DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"D\")", Num(1460)},
    {"DateDifMonthDays", "=DATEDIF(DATE(2024,1,15),DATE(2024,3,10),\"MD\")", Num(24)},
    {"DateDifYearMonths", "=DATEDIF(DATE(2022,11,15),DATE(2024,3,10),\"YM\")", Num(3)},
    {"DateDifYearDays", "=DATEDIF(DATE(2023,6,1),DATE(2024,3,1),\"YD\")", Num(274)},
    {"DateDifEndFirst", "=DATEDIF(A1,A1-1,\"D\")", kNum},
    {"DateDifBadUnit", "=DATEDIF(A1,A1,\"W\")", kNum},
    {"Days", "=DAYS(DATE(2024,3,1),DATE(2024,2,1))", Num(29)},
    {"DaysTexts", "=DAYS(\"2024-03-01\",A2)", Num(46)},
    {"DaysBackwards", "=DAYS(A1,A1+10.5)", Num(-10)},
    {"DaysNegative", "=DAYS(-1,A1)", kNum},
    // January 2024: 23 workdays; 1 January a holiday, given twice; 6 January a Saturday.
    {"NetworkDays", "=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31))", Num(23)},
    {"NetworkDaysHolidays", "=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31),B1:B3)", Num(22)},
    {"NetworkDaysBackwards", "=NETWORKDAYS(DATE(2024,1,31),DATE(2024,1,1))", Num(-23)},
    {"NetworkDaysOneWeekend", "=NETWORKDAYS(DATE(2024,1,6),DATE(2024,1,7))", Num(0)},
    {"NetworkDaysTextHoliday", "=NETWORKDAYS(A1,A1,A2)", Num(0)},
    {"NetworkDaysBadHoliday", "=NETWORKDAYS(A1,A1,\"x\")", kValue},
    {"NetworkDaysErrorHoliday", "=NETWORKDAYS(A1,A1,A4)", kNA},
    {"WorkDay", "=WORKDAY(DATE(2024,1,5),1)", Num(45299)},
    {"WorkDayBack", "=WORKDAY(DATE(2024,1,8),-1)", Num(45296)},
    {"WorkDayPastHoliday", "=WORKDAY(DATE(2023,12,29),1,B1:B3)", Num(45293)},
    {"WorkDayZero", "=WORKDAY(DATE(2024,1,6),0)", Num(45297)},
    {"WorkDayBeyondLast", "=WORKDAY(DATE(9999,12,31),1)", kNum},
    {"WorkDayHuge", "=WORKDAY(A1,1E+300)", kNum},
    {"Time", "=TIME(12,30,0)", Num(12.5 / 24)},
    {"TimeWraps", "=TIME(25,0,0)", Num(1.0 / 24)},
    {"TimeMinutesCarry", "=TIME(0,90,0)", Num(1.5 / 24)},
    {"TimeNegativePart", "=TIME(1,-30,0)", Num(0.5 / 24)},
    {"TimeNegative", "=TIME(0,-1,0)", kNum},
    {"TimeTooLarge", "=TIME(32768,0,0)", kNum},
    {"TimeValue", "=TIMEVALUE(\"12:30\")", Num(12.5 / 24)},
    {"TimeValueOfDateTime", "=TIMEVALUE(\"2024-01-15 18:00\")", Num(0.75)},
    {"TimeValueWraps", "=TIMEVALUE(\"25:00\")", Num(1.0 / 24)},
    {"TimeValueBad", "=TIMEVALUE(\"abc\")", kValue},
    {"Hour", "=HOUR(A1+0.75)", Num(18)},
    {"HourOfText", "=HOUR(\"18:30\")", Num(18)},
    {"HourRoundsToNearestSecond", "=HOUR(0.99999999)", Num(0)},
    {"HourNegative", "=HOUR(-0.5)", kNum},
    {"Minute", "=MINUTE(TIME(1,2,3))", Num(2)},
    {"Second", "=SECOND(TIME(1,2,3))", Num(3)},
    {"SecondRounds", "=SECOND(0.5+0.6/86400)", Num(1)},
};

INSTANTIATE_TEST_SUITE_P(Dates, DateFunctionTest, ::testing::ValuesIn(kDates),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                             return std::string(info.param.name);
                         });

// The 1904 system: serial 0 is 1 January 1904, 1462 days after the 1900 system's 0.
TEST_F(SheetFixture, DatesOfThe1904System) {
    book.SetDates(DateSystem::Days1904);
    const DateCase cases[] = {
        {"Date", "=DATE(2024,1,15)", Num(45306 - 1462)},
        {"FirstDay", "=DATE(1904,1,1)", Num(0)},
        {"BeforeFirstDay", "=DATE(1903,12,31)", kNum},
        {"Year", "=YEAR(0)", Num(1904)},
        {"Day", "=DAY(59)", Num(29)},
        {"Weekday", "=WEEKDAY(0)", Num(6)},  // 1 January 1904 was a Friday
        {"Last", "=DATE(9999,12,31)", Num(2958465 - 1462)},
        {"DateValue", "=DATEVALUE(\"1/15/2024\")", Num(45306 - 1462)},
        {"EOMonth", "=EOMONTH(0,1)", Num(59)},
        {"Text", "=TEXT(0,\"yyyy-mm-dd\")", Txt("1904-01-01")},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SameValue(c.expected, Eval(c.formula))) << c.formula;
    }
}

// TODAY and NOW read the clock: this day's serial, and a moment between two readings of
// the local time around it.
TEST_F(SheetFixture, TodayAndNowAreThisMoment) {
    auto serialNow = []() {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&seconds, &local);
        const auto day = std::chrono::sys_days(std::chrono::year{local.tm_year + 1900} /
                                               (local.tm_mon + 1) / local.tm_mday) -
                         std::chrono::sys_days(std::chrono::year{1899} / 12 / 30);
        return static_cast<double>(day.count()) +
               (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    };
    const double before = serialNow();
    const Value now = Eval("=NOW()", "A1");
    const Value today = Eval("=TODAY()", "A2");
    const double after = serialNow() + 1.0 / 86400;
    ASSERT_TRUE(now.IsNumber());
    EXPECT_GE(now.AsNumber(), before);
    EXPECT_LE(now.AsNumber(), after);
    ASSERT_TRUE(today.IsNumber());
    EXPECT_GE(today.AsNumber(), std::floor(before));
    EXPECT_LE(today.AsNumber(), std::floor(after));
    EXPECT_EQ(today.AsNumber(), std::floor(today.AsNumber()));
}

}  // namespace
}  // namespace stimresp::spreadsheet::engine
