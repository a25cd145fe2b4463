#include "spreadsheet/engine/functions/DateSerial.h"

#include <array>
#include <chrono>
#include <cmath>

#include "common/AsciiCase.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

namespace chr = std::chrono;

thread_local DateSystem t_dates = DateSystem::Days1900;

// 1 January 1904 is 1462 days after 30 December 1899.
constexpr int64_t kDays1904 = 1462;
constexpr int64_t kLastDays1899 = 2958465;  // 31 December 9999

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int64_t DaysFrom1899(chr::year_month_day date) {
    constexpr chr::sys_days kEpoch = chr::year{1899} / chr::December / 30;
    return (chr::sys_days(date) - kEpoch).count();
}

chr::year_month_day DateOfDays1899(int64_t days) {
    constexpr chr::sys_days kEpoch = chr::year{1899} / chr::December / 30;
    return chr::year_month_day(kEpoch + chr::days(days));
}

CivilDate Civil(chr::year_month_day date) {
    return {static_cast<int32_t>(static_cast<int>(date.year())),
            static_cast<int32_t>(static_cast<unsigned>(date.month())),
            static_cast<int32_t>(static_cast<unsigned>(date.day()))};
}

// The reading of a date or time text, character by character.
class DateTextScanner {
public:
    explicit DateTextScanner(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    size_t Position() const { return m_pos; }
    void Rewind(size_t position) { m_pos = position; }
    bool SkipBlanks() {
        const size_t start = m_pos;
        while (!AtEnd() && m_text[m_pos] == ' ') {
            ++m_pos;
        }
        return m_pos != start;
    }
    bool Take(char c) {
        if (!AtEnd() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    // Up to 9 digits: the number and how many there were (0: none).
    int Digits(int64_t& value) {
        value = 0;
        int count = 0;
        while (!AtEnd() && count < 9 && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            value = value * 10 + (m_text[m_pos] - '0');
            ++m_pos;
            ++count;
        }
        if (!AtEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            return 0;
        }
        return count;
    }
    // A month's name in full or its first three letters, in any case: 1 to 12, 0 for none.
    int MonthName() {
        static constexpr std::array<std::string_view, 12> kMonths = {
            "january", "february", "march",     "april",   "may",      "june",
            "july",    "august",   "september", "october", "november", "december"};
        size_t end = m_pos;
        while (end < m_text.size() && IsLetter(m_text[end])) {
            ++end;
        }
        const std::string_view word = m_text.substr(m_pos, end - m_pos);
        for (size_t i = 0; i < kMonths.size(); ++i) {
            if (common::EqualsIgnoringAsciiCase(word, kMonths[i]) ||
                (word.size() == 3 &&
                 common::EqualsIgnoringAsciiCase(word, kMonths[i].substr(0, 3)))) {
                m_pos = end;
                return static_cast<int>(i) + 1;
            }
        }
        return 0;
    }
    // "AM"/"PM" or "A"/"P" in any case: 1 AM, 2 PM, 0 none.
    int Meridiem() {
        const char c = common::AsciiLower(Peek());
        if (c != 'a' && c != 'p') {
            return 0;
        }
        const size_t start = m_pos++;
        if (common::AsciiLower(Peek()) == 'm') {
            ++m_pos;
        }
        if (!AtEnd() && IsLetter(Peek())) {
            m_pos = start;
            return 0;
        }
        return c == 'a' ? 1 : 2;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

int64_t FullYear(int64_t year, int digits) {
    if (digits <= 2) {
        return year < 30 ? 2000 + year : 1900 + year;
    }
    return year;
}

struct DateParts {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
};

// The year after a date's day and month: two or four digits.
bool ReadYear(DateTextScanner& scan, int64_t& year) {
    int64_t value = 0;
    const int digits = scan.Digits(value);
    if (digits != 2 && digits != 4) {
        return false;
    }
    year = FullYear(value, digits);
    return true;
}

// One of the date forms of ReadDateTimeText at the scanner; false (the scanner anywhere)
// when there is none.
bool ReadDate(DateTextScanner& scan, DateParts& date) {
    int64_t first = 0;
    const int firstDigits = scan.Digits(first);
    if (firstDigits == 0) {
        // Jan 15 2024, January 15, 2024
        date.month = scan.MonthName();
        if (date.month == 0 || !scan.SkipBlanks() || scan.Digits(date.day) == 0) {
            return false;
        }
        scan.Take(',');
        return scan.SkipBlanks() && ReadYear(scan, date.year);
    }
    const char separator = scan.Peek();
    if (separator != '-' && separator != '/' && separator != ' ') {
        return false;
    }
    scan.Take(separator);
    int64_t second = 0;
    const int secondDigits = scan.Digits(second);
    if (secondDigits == 0) {
        // 15-Jan-2024, 15 Jan 2024
        date.day = first;
        date.month = scan.MonthName();
        return date.month != 0 && scan.Take(separator) && ReadYear(scan, date.year) &&
               firstDigits <= 2;
    }
    if (separator == ' ' || !scan.Take(separator) || secondDigits > 2) {
        return false;
    }
    int64_t third = 0;
    const int thirdDigits = scan.Digits(third);
    if (firstDigits == 4 && thirdDigits >= 1 && thirdDigits <= 2) {
        date = {first, second, third};  // 2024-01-15
        return true;
    }
    if (firstDigits <= 2 && (thirdDigits == 2 || thirdDigits == 4)) {
        date = {FullYear(third, thirdDigits), first, second};  // 1/15/2024
        return true;
    }
    return false;
}

// A time at the scanner as a fraction of a day; false when there is none.
bool ReadTime(DateTextScanner& scan, double& time) {
    int64_t hours = 0;
    int64_t minutes = 0;
    double seconds = 0.0;
    if (scan.Digits(hours) == 0) {
        return false;
    }
    bool hasMinutes = false;
    if (scan.Take(':')) {
        if (scan.Digits(minutes) == 0 || minutes >= 60) {
            return false;
        }
        hasMinutes = true;
        if (scan.Take(':')) {
            int64_t whole = 0;
            if (scan.Digits(whole) == 0 || whole >= 60) {
                return false;
            }
            seconds = static_cast<double>(whole);
            if (scan.Take('.')) {
                int64_t fraction = 0;
                const int digits = scan.Digits(fraction);
                if (digits == 0) {
                    return false;
                }
                seconds += static_cast<double>(fraction) / std::pow(10.0, digits);
            }
        }
    }
    const size_t beforeBlanks = scan.Position();
    scan.SkipBlanks();
    const int meridiem = scan.Meridiem();
    if (meridiem == 0) {
        scan.Rewind(beforeBlanks);
        if (!hasMinutes) {
            return false;  // a bare number is no time
        }
    } else {
        if (hours == 0 || hours > 12) {
            return false;
        }
        hours = hours % 12 + (meridiem == 2 ? 12 : 0);
    }
    time = (static_cast<double>(hours * 3600 + minutes * 60) + seconds) / 86400.0;
    return true;
}

}  // namespace

DateSystem CurrentDateSystem() {
    return t_dates;
}

DateSystemScope::DateSystemScope(DateSystem dates) : m_previous(t_dates) {
    t_dates = dates;
}

DateSystemScope::~DateSystemScope() {
    t_dates = m_previous;
}

int64_t LastSerial(DateSystem dates) {
    return dates == DateSystem::Days1904 ? kLastDays1899 - kDays1904 : kLastDays1899;
}

std::optional<int64_t> SerialOfDate(double yearArg, double month, double day, DateSystem dates) {
    const double year = std::trunc(yearArg);
    if (year < 0 || year >= 10000) {
        return std::nullopt;
    }
    return SerialOfCivilDate(year < 1900 ? year + 1900 : year, month, day, dates);
}

std::optional<int64_t> SerialOfCivilDate(double yearArg, double monthArg, double dayArg,
                                         DateSystem dates) {
    const double year = std::trunc(yearArg);
    const double month = std::trunc(monthArg);
    const double day = std::trunc(dayArg);
    if (year < 0 || year >= 10000 || std::fabs(month) > 1e6 || std::fabs(day) > 1e8) {
        return std::nullopt;
    }
    const int64_t months = static_cast<int64_t>(year) * 12 + static_cast<int64_t>(month) - 1;
    const int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const int64_t m = months - y * 12 + 1;
    const chr::year_month_day start{chr::year{static_cast<int>(y)},
                                    chr::month{static_cast<unsigned>(m)}, chr::day{1}};
    int64_t startSerial = DaysFrom1899(start);
    if (dates == DateSystem::Days1904) {
        startSerial -= kDays1904;
    } else if (startSerial < 61) {
        startSerial -= 1;  // before March 1900 the serials count one day less
    }
    const int64_t serial = startSerial + static_cast<int64_t>(day) - 1;
    if (serial < 0 || serial > LastSerial(dates)) {
        return std::nullopt;
    }
    return serial;
}

std::optional<CivilDate> DateOfSerial(double serialArg, DateSystem dates) {
    const double whole = std::floor(serialArg);
    if (whole < 0 || whole > static_cast<double>(LastSerial(dates))) {
        return std::nullopt;
    }
    const auto serial = static_cast<int64_t>(whole);
    if (dates == DateSystem::Days1904) {
        return Civil(DateOfDays1899(serial + kDays1904));
    }
    if (serial == 0) {
        return CivilDate{1900, 1, 0};
    }
    if (serial == 60) {
        return CivilDate{1900, 2, 29};
    }
    return Civil(DateOfDays1899(serial < 60 ? serial + 1 : serial));
}

int32_t WeekdayOfSerial(int64_t serial, DateSystem dates) {
    const int64_t from1900 = dates == DateSystem::Days1904 ? serial + kDays1904 : serial;
    return static_cast<int32_t>(((from1900 + 6) % 7 + 7) % 7);
}

bool IsValidDate(int32_t year, int32_t month, int32_t day, DateSystem dates) {
    if (dates == DateSystem::Days1900 && year == 1900 && month == 2 && day == 29) {
        return true;
    }
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    return chr::year_month_day(chr::year{year}, chr::month{static_cast<unsigned>(month)},
                               chr::day{static_cast<unsigned>(day)})
        .ok();
}

std::optional<DateTimeReading> ReadDateTimeText(std::string_view text, DateSystem dates) {
    DateTextScanner scan(text);
    scan.SkipBlanks();
    DateTimeReading reading;
    const size_t start = scan.Position();
    DateParts date;
    if (ReadDate(scan, date)) {
        if (date.year < 1900 || date.year > 9999 ||
            !IsValidDate(static_cast<int32_t>(date.year), static_cast<int32_t>(date.month),
                         static_cast<int32_t>(date.day), dates)) {
            return std::nullopt;
        }
        const auto serial =
            SerialOfDate(static_cast<double>(date.year), static_cast<double>(date.month),
                         static_cast<double>(date.day), dates);
        if (!serial) {
            return std::nullopt;
        }
        reading.days = *serial;
        reading.hasDate = true;
        const size_t afterDate = scan.Position();
        if (scan.SkipBlanks() && ReadTime(scan, reading.time)) {
            reading.hasTime = true;
        } else {
            scan.Rewind(afterDate);
        }
    } else {
        scan.Rewind(start);
        if (!ReadTime(scan, reading.time)) {
            return std::nullopt;
        }
        reading.hasTime = true;
    }
    scan.SkipBlanks();
    if (!scan.AtEnd()) {
        return std::nullopt;
    }
    return reading;
}

}  // namespace stimresp::spreadsheet::engine::detail
