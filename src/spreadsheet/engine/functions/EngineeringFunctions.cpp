// Engineering family: CONVERT between units, and whole numbers between the decimal,
// binary, octal and hexadecimal systems.
//
// The positional texts hold at most 10 digits; negative numbers are their two's
// complement in 10 digits (40 bits hexadecimal, 30 octal, 10 binary), so DEC2BIN takes
// -512 to 511. `places` pads with zeros (a result longer than places, or places below 0
// or above 10, is #NUM!); a negative number keeps its ten digits. A text that is no such
// number, or longer than 10 digits, is #NUM!.
//
// CONVERT(number, from, to): the units' names are case-sensitive; the metric units take
// the SI prefixes (Y ... y, "da" for deca, "u" for micro), bits and bytes also the binary
// ones (ki, Mi, ... Yi); an area or volume unit's prefix is squared or cubed ("km2").
// Units of different quantities, or unknown ones, are #N/A.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

// ---- number systems ----

struct NumberSystem {
    int base;
    int bitsPerDigit;  // 1, 3 or 4: ten digits hold 10, 30 or 40 bits
};

constexpr NumberSystem kBinary{2, 1};
constexpr NumberSystem kOctal{8, 3};
constexpr NumberSystem kHex{16, 4};

int64_t LimitOf(NumberSystem system) {
    return int64_t{1} << (10 * system.bitsPerDigit - 1);  // the first number too large
}

// A number as up to ten digits of the system, two's complement when negative.
Value ToSystem(double number, NumberSystem system, const Args& a, size_t placesIndex) {
    const double whole = std::trunc(number);
    const auto limit = static_cast<double>(LimitOf(system));
    if (!(whole >= -limit && whole < limit)) {
        return ErrorResult(ErrorCode::Num);
    }
    auto n = static_cast<int64_t>(whole);
    const bool negative = n < 0;
    if (negative) {
        n += 2 * LimitOf(system);
    }
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[n % system.base]);
        n /= system.base;
    } while (n > 0);
    if (a.Count() > placesIndex && !a.Missing(placesIndex)) {
        const double places = std::trunc(a.Number(placesIndex));
        if (places < 0.0 || places > 10.0) {
            return ErrorResult(ErrorCode::Num);
        }
        if (!negative) {
            if (static_cast<double>(digits.size()) > places) {
                return ErrorResult(ErrorCode::Num);
            }
            digits.insert(0, static_cast<size_t>(places) - digits.size(), '0');
        }
    }
    return Value::Text(digits);
}

// A text of up to ten digits of the system (either case), the tenth digit's top bit the
// sign; nothing when it is no such text. An empty text is 0.
std::optional<double> FromSystem(std::string_view text, NumberSystem system) {
    if (text.size() > 10) {
        return std::nullopt;
    }
    int64_t n = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0 || digit >= system.base) {
            return std::nullopt;
        }
        n = n * system.base + digit;
    }
    if (text.size() == 10 && n >= LimitOf(system)) {
        n -= 2 * LimitOf(system);
    }
    return static_cast<double>(n);
}

template <const NumberSystem& kTo>
Value FromDecimal(const Args& a) {
    return ToSystem(a.Number(0), kTo, a, 1);
}

template <const NumberSystem& kFrom>
Value ToDecimal(const Args& a) {
    const auto n = FromSystem(a.Text(0), kFrom);
    return n ? Value::Number(*n) : ErrorResult(ErrorCode::Num);
}

template <const NumberSystem& kFrom, const NumberSystem& kTo>
Value Between(const Args& a) {
    const auto n = FromSystem(a.Text(0), kFrom);
    return n ? ToSystem(*n, kTo, a, 1) : ErrorResult(ErrorCode::Num);
}

// ---- units ----

enum class Quantity : uint8_t {
    Mass,
    Length,
    Time,
    Pressure,
    Force,
    Energy,
    Power,
    Magnetism,
    Temperature,
    Volume,
    Area,
    Information,
    Speed,
};

// A unit: its size in the quantity's base unit (g, m, s, Pa, N, J, W, T, K, m3, m2, bit,
// m/s); temperatures are converted by TemperatureToKelvin instead. power: 2 for areas,
// 3 for volumes (a prefix counts that often); prefixes: 0 none, 1 SI, 2 SI and binary.
struct Unit {
    std::string_view name;
    Quantity quantity;
    double size;
    uint8_t prefixes = 0;
    uint8_t power = 1;
};

constexpr double kInch = 0.0254;
constexpr double kFoot = 0.3048;
constexpr double kYard = 0.9144;
constexpr double kMile = 1609.344;
constexpr double kPound = 453.59237;          // g
constexpr double kGravity = 9.80665;          // m/s^2
constexpr double kUsGallon = 3.785411784e-3;  // m3

constexpr Unit kUnits[] = {
    // mass, in grams
    {"g", Quantity::Mass, 1.0, 1},
    {"sg", Quantity::Mass, kPound* kGravity / kFoot},
    {"lbm", Quantity::Mass, kPound},
    {"u", Quantity::Mass, 1.66053906660e-24, 1},
    {"ozm", Quantity::Mass, kPound / 16.0},
    {"grain", Quantity::Mass, kPound / 7000.0},
    {"cwt", Quantity::Mass, 100.0 * kPound},
    {"shweight", Quantity::Mass, 100.0 * kPound},
    {"uk_cwt", Quantity::Mass, 112.0 * kPound},
    {"lcwt", Quantity::Mass, 112.0 * kPound},
    {"stone", Quantity::Mass, 14.0 * kPound},
    {"ton", Quantity::Mass, 2000.0 * kPound},
    {"uk_ton", Quantity::Mass, 2240.0 * kPound},
    {"LTON", Quantity::Mass, 2240.0 * kPound},
    {"brton", Quantity::Mass, 2240.0 * kPound},
    // length, in metres
    {"m", Quantity::Length, 1.0, 1},
    {"mi", Quantity::Length, kMile},
    {"Nmi", Quantity::Length, 1852.0},
    {"in", Quantity::Length, kInch},
    {"ft", Quantity::Length, kFoot},
    {"yd", Quantity::Length, kYard},
    {"ang", Quantity::Length, 1e-10, 1},
    {"ell", Quantity::Length, 1.143},
    {"ly", Quantity::Length, 9460730472580800.0, 1},
    {"parsec", Quantity::Length, 3.0856775814913673e16, 1},
    {"pc", Quantity::Length, 3.0856775814913673e16, 1},
    {"Pica", Quantity::Length, kInch / 72.0},
    {"Picapt", Quantity::Length, kInch / 72.0},
    {"pica", Quantity::Length, kInch / 6.0},
    {"survey_mi", Quantity::Length, 5280.0 * 1200.0 / 3937.0},
    // time, in seconds
    {"yr", Quantity::Time, 365.25 * 86400.0},
    {"day", Quantity::Time, 86400.0},
    {"d", Quantity::Time, 86400.0},
    {"hr", Quantity::Time, 3600.0},
    {"mn", Quantity::Time, 60.0},
    {"min", Quantity::Time, 60.0},
    {"sec", Quantity::Time, 1.0, 1},
    {"s", Quantity::Time, 1.0, 1},
    // pressure, in pascals
    {"Pa", Quantity::Pressure, 1.0, 1},
    {"p", Quantity::Pressure, 1.0, 1},
    {"atm", Quantity::Pressure, 101325.0, 1},
    {"at", Quantity::Pressure, 101325.0, 1},
    {"mmHg", Quantity::Pressure, 133.322387415, 1},
    {"psi", Quantity::Pressure, kPound* kGravity / (kInch * kInch) / 1000.0},
    {"Torr", Quantity::Pressure, 101325.0 / 760.0},
    // force, in newtons
    {"N", Quantity::Force, 1.0, 1},
    {"dyn", Quantity::Force, 1e-5, 1},
    {"dy", Quantity::Force, 1e-5, 1},
    {"lbf", Quantity::Force, kPound* kGravity / 1000.0},
    {"pond", Quantity::Force, kGravity / 1000.0, 1},
    // energy, in joules
    {"J", Quantity::Energy, 1.0, 1},
    {"e", Quantity::Energy, 1e-7, 1},
    {"c", Quantity::Energy, 4.184, 1},
    {"cal", Quantity::Energy, 4.1868, 1},
    {"eV", Quantity::Energy, 1.602176634e-19, 1},
    {"ev", Quantity::Energy, 1.602176634e-19, 1},
    {"HPh", Quantity::Energy, 2684519.537696172792},
    {"hh", Quantity::Energy, 2684519.537696172792},
    {"Wh", Quantity::Energy, 3600.0, 1},
    {"wh", Quantity::Energy, 3600.0, 1},
    {"flb", Quantity::Energy, kFoot* kPound* kGravity / 1000.0},
    {"BTU", Quantity::Energy, 1055.05585262},
    {"btu", Quantity::Energy, 1055.05585262},
    // power, in watts
    {"HP", Quantity::Power, 745.69987158227022},
    {"h", Quantity::Power, 745.69987158227022},
    {"PS", Quantity::Power, 735.49875},
    {"W", Quantity::Power, 1.0, 1},
    {"w", Quantity::Power, 1.0, 1},
    // magnetism, in teslas
    {"T", Quantity::Magnetism, 1.0, 1},
    {"ga", Quantity::Magnetism, 1e-4, 1},
    // temperature (sizes unused)
    {"C", Quantity::Temperature, 1.0},
    {"cel", Quantity::Temperature, 1.0},
    {"F", Quantity::Temperature, 1.0},
    {"fah", Quantity::Temperature, 1.0},
    {"K", Quantity::Temperature, 1.0, 1},
    {"kel", Quantity::Temperature, 1.0, 1},
    {"Rank", Quantity::Temperature, 1.0},
    {"Reau", Quantity::Temperature, 1.0},
    // volume, in cubic metres
    {"m3", Quantity::Volume, 1.0, 1, 3},
    {"l", Quantity::Volume, 1e-3, 1},
    {"L", Quantity::Volume, 1e-3, 1},
    {"lt", Quantity::Volume, 1e-3, 1},
    {"tsp", Quantity::Volume, kUsGallon / 768.0},
    {"tspm", Quantity::Volume, 5e-6},
    {"tbs", Quantity::Volume, kUsGallon / 256.0},
    {"oz", Quantity::Volume, kUsGallon / 128.0},
    {"cup", Quantity::Volume, kUsGallon / 16.0},
    {"pt", Quantity::Volume, kUsGallon / 8.0},
    {"us_pt", Quantity::Volume, kUsGallon / 8.0},
    {"uk_pt", Quantity::Volume, 4.54609e-3 / 8.0},
    {"qt", Quantity::Volume, kUsGallon / 4.0},
    {"uk_qt", Quantity::Volume, 4.54609e-3 / 4.0},
    {"gal", Quantity::Volume, kUsGallon},
    {"uk_gal", Quantity::Volume, 4.54609e-3},
    {"ang3", Quantity::Volume, 1e-30, 1, 3},
    {"barrel", Quantity::Volume, 42.0 * kUsGallon},
    {"bushel", Quantity::Volume, 0.03523907016688},
    {"ft3", Quantity::Volume, kFoot* kFoot* kFoot},
    {"in3", Quantity::Volume, kInch* kInch* kInch},
    {"yd3", Quantity::Volume, kYard* kYard* kYard},
    {"mi3", Quantity::Volume, kMile* kMile* kMile},
    {"ly3", Quantity::Volume, 9460730472580800.0 * 9460730472580800.0 * 9460730472580800.0},
    {"GRT", Quantity::Volume, 100.0 * kFoot* kFoot* kFoot},
    {"regton", Quantity::Volume, 100.0 * kFoot* kFoot* kFoot},
    {"MTON", Quantity::Volume, 40.0 * kFoot* kFoot* kFoot},
    // area, in square metres
    {"m2", Quantity::Area, 1.0, 1, 2},
    {"ang2", Quantity::Area, 1e-20, 1, 2},
    {"mi2", Quantity::Area, kMile* kMile},
    {"Nmi2", Quantity::Area, 1852.0 * 1852.0},
    {"in2", Quantity::Area, kInch* kInch},
    {"ft2", Quantity::Area, kFoot* kFoot},
    {"yd2", Quantity::Area, kYard* kYard},
    {"ly2", Quantity::Area, 9460730472580800.0 * 9460730472580800.0},
    {"Morgen", Quantity::Area, 2500.0},
    {"ar", Quantity::Area, 100.0, 1},
    {"ha", Quantity::Area, 10000.0},
    {"uk_acre", Quantity::Area, 4046.8564224},
    {"us_acre", Quantity::Area, 4046.8726098742513},
    // information, in bits
    {"bit", Quantity::Information, 1.0, 2},
    {"byte", Quantity::Information, 8.0, 2},
    // speed, in metres per second
    {"m/s", Quantity::Speed, 1.0, 1},
    {"m/sec", Quantity::Speed, 1.0, 1},
    {"m/h", Quantity::Speed, 1.0 / 3600.0, 1},
    {"m/hr", Quantity::Speed, 1.0 / 3600.0, 1},
    {"mph", Quantity::Speed, kMile / 3600.0},
    {"kn", Quantity::Speed, 1852.0 / 3600.0},
    {"admkn", Quantity::Speed, 6080.0 * kFoot / 3600.0},
};

struct Prefix {
    std::string_view name;
    double factor;
    bool binary;
};

constexpr Prefix kPrefixes[] = {
    {"Y", 1e24, false},   {"Z", 1e21, false},   {"E", 1e18, false},   {"P", 1e15, false},
    {"T", 1e12, false},   {"G", 1e9, false},    {"M", 1e6, false},    {"k", 1e3, false},
    {"h", 1e2, false},    {"da", 1e1, false},   {"e", 1e1, false},    {"d", 1e-1, false},
    {"c", 1e-2, false},   {"m", 1e-3, false},   {"u", 1e-6, false},   {"n", 1e-9, false},
    {"p", 1e-12, false},  {"f", 1e-15, false},  {"a", 1e-18, false},  {"z", 1e-21, false},
    {"y", 1e-24, false},  {"Yi", 0x1p80, true}, {"Zi", 0x1p70, true}, {"Ei", 0x1p60, true},
    {"Pi", 0x1p50, true}, {"Ti", 0x1p40, true}, {"Gi", 0x1p30, true}, {"Mi", 0x1p20, true},
    {"ki", 0x1p10, true},
};

struct UnitReading {
    const Unit* unit;
    double factor;  // the prefix's, raised to the unit's power
};

std::optional<UnitReading> ReadUnit(std::string_view text) {
    for (const Unit& unit : kUnits) {
        if (unit.name == text) {
            return UnitReading{&unit, 1.0};
        }
    }
    // Binary prefixes first: "Mibyte" is not "M" + "ibyte".
    for (const bool binary : {true, false}) {
        for (const Prefix& prefix : kPrefixes) {
            if (prefix.binary != binary || !text.starts_with(prefix.name)) {
                continue;
            }
            const std::string_view rest = text.substr(prefix.name.size());
            for (const Unit& unit : kUnits) {
                if (unit.name == rest && unit.prefixes >= (binary ? 2 : 1)) {
                    return UnitReading{&unit, std::pow(prefix.factor, unit.power)};
                }
            }
        }
    }
    return std::nullopt;
}

double TemperatureToKelvin(std::string_view name, double x) {
    if (name == "C" || name == "cel") {
        return x + 273.15;
    }
    if (name == "F" || name == "fah") {
        return (x - 32.0) * 5.0 / 9.0 + 273.15;
    }
    if (name == "Rank") {
        return x * 5.0 / 9.0;
    }
    if (name == "Reau") {
        return x * 1.25 + 273.15;
    }
    return x;  // K, kel
}

double KelvinToTemperature(std::string_view name, double k) {
    if (name == "C" || name == "cel") {
        return k - 273.15;
    }
    if (name == "F" || name == "fah") {
        return (k - 273.15) * 9.0 / 5.0 + 32.0;
    }
    if (name == "Rank") {
        return k * 9.0 / 5.0;
    }
    if (name == "Reau") {
        return (k - 273.15) * 0.8;
    }
    return k;
}

Value Convert(const Args& a) {
    const double x = a.Number(0);
    const auto from = ReadUnit(a.Text(1));
    const auto to = ReadUnit(a.Text(2));
    if (!from || !to || from->unit->quantity != to->unit->quantity) {
        return ErrorResult(ErrorCode::NA);
    }
    if (from->unit->quantity == Quantity::Temperature) {
        const double kelvin = TemperatureToKelvin(from->unit->name, x * from->factor);
        return Value::Number(KelvinToTemperature(to->unit->name, kelvin) / to->factor);
    }
    if (from->unit == to->unit && from->factor == to->factor) {
        return Value::Number(x);
    }
    return Value::Number(x * (from->unit->size * from->factor) / (to->unit->size * to->factor));
}

constexpr FunctionDeclaration kEngineering[] = {
    {"CONVERT", 3, 3, "ntt", Convert},
    {"DEC2BIN", 1, 2, "n", FromDecimal<kBinary>},
    {"DEC2OCT", 1, 2, "n", FromDecimal<kOctal>},
    {"DEC2HEX", 1, 2, "n", FromDecimal<kHex>},
    {"BIN2DEC", 1, 1, "t", ToDecimal<kBinary>},
    {"OCT2DEC", 1, 1, "t", ToDecimal<kOctal>},
    {"HEX2DEC", 1, 1, "t", ToDecimal<kHex>},
    {"BIN2OCT", 1, 2, "tn", Between<kBinary, kOctal>},
    {"BIN2HEX", 1, 2, "tn", Between<kBinary, kHex>},
    {"OCT2BIN", 1, 2, "tn", Between<kOctal, kBinary>},
    {"OCT2HEX", 1, 2, "tn", Between<kOctal, kHex>},
    {"HEX2BIN", 1, 2, "tn", Between<kHex, kBinary>},
    {"HEX2OCT", 1, 2, "tn", Between<kHex, kOctal>},
};

}  // namespace

std::span<const FunctionDeclaration> EngineeringFunctions() {
    return kEngineering;
}

}  // namespace stimresp::spreadsheet::engine::detail
