// Formulas generated over every function the engine declares, computed by us and by
// LibreOffice over the inputs of FunctionInteropSupport.h. Each function gets a few
// calls of random arity within its bounds, each argument drawn for the argument's kind
// from values that matter to it: numbers, blanks, texts, number texts, errors, booleans,
// ranges of this sheet and another, whole columns, comparisons and nested calls.
//
// Every value is one of: agreed; a documented difference (a class of the table in
// src/spreadsheet/engine/README.md, recognised below); or a fault, which fails the test.
// The tally and the seed are printed; STIMRESP_DIFFERENTIAL_SEED picks another seed.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "FunctionInteropSupport.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::xlsx {
namespace {

using engine::ErrorCode;
using engine::Value;
namespace detail = engine::detail;

constexpr uint32_t kDefaultSeed = 20270105;
constexpr int kCallsPerFunction = 3;

uint32_t Seed() {
    const char* text = std::getenv("STIMRESP_DIFFERENTIAL_SEED");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

// Arguments by kind. Ranges hold no boolean cell (LibreOffice counts those as numbers, a
// documented difference the tables show), but A1:A3 holds a text and A5:A7 a blank,
// an error and a number text.
const std::vector<std::string> kNumbers = {
    "1",
    "2",
    "0.5",
    "-1.5",
    "3",
    "10",
    "0",
    "A1",
    "A2",
    "A8",
    "C2",
    "C6",
    "A5",
    "TRUE",
    "\"4\"",
    "2.5",
    "'Other Sheet'!A2",
    "E1",
    "F2",
    "100",
    "-7",
    "A7",
    "1E-3",
    "A6",
    "A3",
    "LEN(\"abc\")",
    "B3",
};
const std::vector<std::string> kTexts = {
    "\"abc\"", "\"Hello World\"", "A3",       "\"5\"",  "\" a  b \"", "B4", "\"x\"", "\"m\"",
    "\"km\"",  "\"0.00\"",        "\"1010\"", "\"FF\"", "\"3+4i\"",   "A1", "A5",    "\"\"",
    "\"a*\"",  "\"dd/mm/yyyy\"",
};
const std::vector<std::string> kRanges = {
    "B1:B4", "C1:C6", "A1:A3", "'Other Sheet'!A1:A4", "C:C",   "D1:D3",
    "E1:E5", "F1:F5", "A5:A7", "'Other Sheet'!A1:B4", "C1:D3", "B1:B3",
};
const std::vector<std::string> kLogicals = {"TRUE", "FALSE", "A1>1", "1", "0", "C2>C1", "A5"};
const std::vector<std::string> kComplex = {"\"3+4i\"", "\"1-2j\"", "2", "\"i\"", "A1", "\"-i\""};
const std::vector<std::string> kReferences = {"A1", "B1:B3", "'Other Sheet'!A1", "A5", "H1"};

// Dates and times take values a date can have: serial numbers from 1 March 1900 on
// (before it the programs count days differently, a documented difference), whole parts
// of a date or a time, and the texts dates and times are written in; TEXT takes number
// formats.
const std::vector<std::string> kSerials = {"F1",       "F3", "F5", "40000",  "45000.5",
                                           "36526.75", "E5", "61", "2958465"};
const std::vector<std::string> kDateNumbers = {"F1", "F4", "40000", "45000.5", "E5", "1",
                                               "2",  "3",  "7",     "11",      "21", "0"};
const std::vector<std::string> kYears = {"2024", "1999", "2000", "2100", "1900"};
const std::vector<std::string> kMonths = {"1", "2", "12", "13", "0", "-1"};
const std::vector<std::string> kDays = {"1", "15", "29", "31", "0", "40"};
const std::vector<std::string> kTimeParts = {"0", "1", "12", "23", "30", "59", "61"};
const std::vector<std::string> kDateTexts = {"\"2024-03-15\"", "\"15 March 2024\"",
                                             "\"3/15/2024\"",  "\"12:30\"",
                                             "\"6:45 PM\"",    "\"Y\"",
                                             "\"M\"",          "\"D\"",
                                             "\"MD\"",         "\"YM\"",
                                             "\"YD\""};

const std::vector<std::string> kFormats = {"\"0.00\"",       "\"#,##0\"", "\"0%\"",
                                           "\"yyyy-mm-dd\"", "\"hh:mm\"", "\"0.0E+00\"",
                                           "\"General\"",    "\"@\""};

bool IsDateFunction(std::string_view name) {
    for (const std::string_view date :
         {"DATEVALUE", "YEAR", "MONTH", "DAY", "WEEKDAY", "WEEKNUM", "ISOWEEKNUM", "EDATE",
          "EOMONTH", "DATEDIF", "DAYS", "NETWORKDAYS", "WORKDAY", "TIMEVALUE", "HOUR", "MINUTE",
          "SECOND"}) {
        if (name == date) {
            return true;
        }
    }
    return false;
}

// The pool of argument index of a date or time function, nullptr for the others.
const std::vector<std::string>* DatePool(std::string_view name, size_t index,
                                         engine::detail::ArgKind kind) {
    if (name == "DATE") {
        return index == 0 ? &kYears : (index == 1 ? &kMonths : &kDays);
    }
    if (name == "TIME") {
        return &kTimeParts;
    }
    if (name == "TEXT" && index == 1) {
        return &kFormats;
    }
    if (!IsDateFunction(name)) {
        return nullptr;
    }
    if (kind == engine::detail::ArgKind::Text) {
        return &kDateTexts;
    }
    return index == 0 ? &kSerials : &kDateNumbers;
}

template <class Rng>
const std::string& Pick(const std::vector<std::string>& pool, Rng& rng) {
    return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
}

template <class Rng>
std::string Argument(detail::ArgKind kind, Rng& rng) {
    using detail::ArgKind;
    switch (kind) {
        case ArgKind::Number:
            return Pick(kNumbers, rng);
        case ArgKind::Logical:
            return Pick(kLogicals, rng);
        case ArgKind::Text:
            return Pick(kTexts, rng);
        case ArgKind::Complex:
            return Pick(kComplex, rng);
        case ArgKind::Values:
        case ArgKind::Array:
            return std::bernoulli_distribution(0.75)(rng) ? Pick(kRanges, rng)
                                                          : Pick(kNumbers, rng);
        case ArgKind::Reference:
            return Pick(kReferences, rng);
        case ArgKind::Scalar:
        case ArgKind::Any:
            break;
    }
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
            return Pick(kTexts, rng);
        case 1:
            return Pick(kLogicals, rng);
        default:
            return Pick(kNumbers, rng);
    }
}

// What computes anew each time, or tells the time: no two programs agree on it.
bool Compared(std::string_view name) {
    return name != "RAND" && name != "RANDBETWEEN" && name != "NOW" && name != "TODAY";
}

template <class Rng>
std::string CallOf(const detail::FunctionDeclaration& spec, Rng& rng) {
    const int most = spec.maxArgs == detail::kVariadic
                         ? spec.minArgs + 2
                         : std::min<int>(spec.maxArgs, spec.minArgs + 2);
    const int argc =
        std::uniform_int_distribution<int>(spec.minArgs, std::max<int>(spec.minArgs, most))(rng);
    std::string text = "=" + std::string(spec.name) + "(";
    for (int i = 0; i < argc; ++i) {
        const auto kind = spec.KindOf(static_cast<size_t>(i));
        const auto* dates = DatePool(spec.name, static_cast<size_t>(i), kind);
        text += (i > 0 ? "," : "") + (dates ? Pick(*dates, rng) : Argument(kind, rng));
    }
    return text + ")";
}

// 0 against a residue of rounding below 1E-12: a sum that cancels out in one program
// leaves its last bits in the other (PPMT of a loan's last period).
bool ZeroAgainstResidue(const Value& ours, const Value& theirs) {
    return ours.IsNumber() && theirs.IsNumber() &&
           (ours.AsNumber() == 0.0 || theirs.AsNumber() == 0.0) &&
           std::abs(ours.AsNumber() - theirs.AsNumber()) < 1e-12;
}

bool Calls(const std::string& formula, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (formula.starts_with(std::string("=") + name + "(")) {
            return true;
        }
    }
    return false;
}

bool IsError(const Value& v, ErrorCode code) {
    return v.IsError() && v.AsError() == code;
}

// A boolean or a number text given directly as an argument: (TRUE, or ,"4").
bool TypesABooleanOrNumberText(const std::string& formula) {
    static const std::regex typed(R"([(,](TRUE|FALSE|"-?[0-9.]+"|C2>C1|A1>1)[,)])");
    return std::regex_search(formula, typed);
}

// The classes of the differences table (src/spreadsheet/engine/README.md) that a
// generated formula meets, each as the row names it; empty for none.
std::string DocumentedClass(const std::string& formula, const Value& ours, const Value& theirs) {
    if (ours.IsError() && ours.AsError() != ErrorCode::Value && IsError(theirs, ErrorCode::Value)) {
        return "an argument out of the domain: LibreOffice's Err:502 written as #VALUE!";
    }
    if (!ours.IsError() && IsError(theirs, ErrorCode::Value) &&
        TypesABooleanOrNumberText(formula)) {
        return "booleans and number texts typed as arguments count";
    }
    if (Calls(formula, {"MROUND"}) && IsError(ours, ErrorCode::Num)) {
        return "MROUND of a number and a multiple of different signs";
    }
    if (Calls(formula, {"ISEVEN", "ISODD"}) && IsError(ours, ErrorCode::Value) &&
        theirs.IsBoolean()) {
        return "ISEVEN and ISODD of a boolean";
    }
    if (Calls(formula, {"ISEVEN", "ISODD"}) && ours.IsBoolean() &&
        IsError(theirs, ErrorCode::Value)) {
        return "ISEVEN and ISODD of an empty cell";
    }
    if (Calls(formula, {"TYPE"}) && ours == Value::Number(64)) {
        return "TYPE of a range of several cells";
    }
    if (Calls(formula, {"RANK", "RANK.EQ"}) && IsError(ours, ErrorCode::NA)) {
        return "RANK of a number the list does not hold";
    }
    if (Calls(formula, {"IRR", "RATE", "XIRR"}) && IsError(ours, ErrorCode::Num) &&
        IsError(theirs, ErrorCode::NA)) {
        return "no rate";
    }
    if (Calls(formula, {"XNPV", "XIRR"}) && IsError(ours, ErrorCode::Value)) {
        return "a date that is no valid date";
    }
    const bool typesBoolean =
        std::regex_search(formula, std::regex(R"([(,](TRUE|FALSE|C2>C1|A1>1)[,)])"));
    if (typesBoolean && Calls(formula, {"ISNUMBER", "TYPE", "SWITCH", "SUMPRODUCT", "LOOKUP",
                                        "MATCH", "VLOOKUP", "HLOOKUP"})) {
        return "LibreOffice's booleans are numbers";
    }
    if (typesBoolean && formula.starts_with("=IM") && IsError(ours, ErrorCode::Value)) {
        return "LibreOffice's booleans are numbers";
    }
    if (Calls(formula, {"IMSUM", "IMSUB", "IMPRODUCT", "IMDIV"}) && IsError(ours, ErrorCode::Num) &&
        formula.find("i\"") != std::string::npos && formula.find("j\"") != std::string::npos) {
        return "complex numbers of mixed suffixes";
    }
    if (Calls(formula, {"FIND", "SEARCH"}) && formula.find("(\"\",") != std::string::npos) {
        return "an empty text is found at the first character";
    }
    if (Calls(formula, {"CHAR"}) && IsError(ours, ErrorCode::Value)) {
        return "CHAR of a code outside 1 to 255";
    }
    if (Calls(formula, {"DOLLAR", "FIXED"}) && ours.IsText() && IsError(theirs, ErrorCode::Value)) {
        return "more decimals than LibreOffice writes";
    }
    if (Calls(formula, {"IFS"}) && IsError(ours, ErrorCode::Value)) {
        return "a text condition";
    }
    if (Calls(formula, {"CORREL", "PEARSON", "SLOPE", "INTERCEPT", "RSQ", "STEYX", "FORECAST"}) &&
        !ours.IsError() && IsError(theirs, ErrorCode::Value)) {
        return "arrays of one size and different shapes are paired in order";
    }
    if (Calls(formula, {"LCM"}) && IsError(ours, ErrorCode::Num)) {
        return "LCM beyond 2^53";
    }
    if (Calls(formula, {"IRR", "RATE", "XIRR"}) && IsError(ours, ErrorCode::Num) &&
        theirs.IsNumber() && theirs.AsNumber() <= -1.0) {
        return "no rate above -1";
    }
    if (Calls(formula, {"ROUND", "ROUNDUP", "ROUNDDOWN", "TRUNC"}) && !ours.IsError() &&
        IsError(theirs, ErrorCode::Value)) {
        return "more digits than a double holds";
    }
    if (Calls(formula, {"MODE", "MODE.SNGL"}) && ours.IsNumber() && theirs.IsNumber()) {
        return "MODE of values met equally often";
    }
    if (Calls(formula, {"MAXIFS", "MINIFS", "SUMIFS", "COUNTIFS", "AVERAGEIFS"}) &&
        IsError(ours, ErrorCode::Value)) {
        return "criteria ranges of another size than the range";
    }
    if (IsError(ours, ErrorCode::Num) && theirs.IsNumber() && theirs.AsNumber() < 0) {
        return "no serials below 0";
    }
    if (Calls(formula, {"DATEVALUE"}) && ours.IsNumber() && IsError(theirs, ErrorCode::Value)) {
        return "a date written with its month's name";
    }
    if (Calls(formula, {"TIMEVALUE"}) && ours == Value::Number(0) &&
        IsError(theirs, ErrorCode::Value)) {
        return "TIMEVALUE of a text without a time";
    }
    if (Calls(formula, {"DAYS"}) && ours.IsNumber() && theirs.IsNumber() &&
        ours.AsNumber() == std::trunc(ours.AsNumber()) &&
        std::abs(ours.AsNumber() - theirs.AsNumber()) < 1) {
        return "DAYS counts whole days";
    }
    if (Calls(formula, {"UNICHAR", "CODE"}) && IsError(ours, ErrorCode::Value)) {
        return "CODE of an empty text and UNICHAR(0)";
    }
    if (ours.IsNumber() && theirs.IsNumber() && ours.AsNumber() < 61 &&
        theirs.AsNumber() == ours.AsNumber() + 1) {
        return "serials before 1 March 1900: the 29 February 1900";
    }
    if (IsError(ours, ErrorCode::Num) && theirs.IsNumber() && theirs.AsNumber() > 2958465) {
        return "no serials beyond 9999";
    }
    if (ours.IsText() && theirs.IsText() && ours.AsText().size() == theirs.AsText().size() &&
        std::equal(ours.AsText().begin(), ours.AsText().end(), theirs.AsText().begin(),
                   [](char x, char y) { return std::tolower(x) == std::tolower(y); })) {
        return "a complex number's exponent written with a capital E";
    }
    return "";
}

TEST(FunctionInterop, GeneratedFormulasOverEveryFunction) {
    const uint32_t seed = Seed();
    std::mt19937 rng(seed);
    std::vector<std::string> formulas;
    for (const detail::FunctionDeclaration* spec : detail::FunctionTable()) {
        if (!Compared(spec->name)) {
            continue;
        }
        for (int i = 0; i < kCallsPerFunction; ++i) {
            formulas.push_back(CallOf(*spec, rng));
        }
    }
    const testing::BothValues both = testing::ComputeBoth("generated", formulas);
    ASSERT_EQ(both.ours.size(), formulas.size());

    size_t agreed = 0;
    size_t documented = 0;
    std::string faults;
    for (size_t i = 0; i < formulas.size(); ++i) {
        const Value& ours = both.ours[i];
        const Value& theirs = both.theirs[i];
        if (!both.problems[i].empty()) {
            faults += formulas[i] + "  " + both.problems[i] + "\n";
        } else if (testing::Disagreement(ours, theirs).empty() ||
                   ZeroAgainstResidue(ours, theirs)) {
            ++agreed;
        } else if (!DocumentedClass(formulas[i], ours, theirs).empty()) {
            ++documented;
        } else {
            faults += formulas[i] + "  ours " + engine::DescribeValue(ours) + ", LibreOffice " +
                      engine::DescribeValue(theirs) + "\n";
        }
    }
    const size_t faultCount = formulas.size() - agreed - documented;
    std::cout << "seed " << seed << ": " << formulas.size() << " formulas, " << agreed << " agree, "
              << documented << " documented differences, " << faultCount << " faults\n";
    EXPECT_EQ(faults, "") << "seed " << seed;
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx
