#include "daq/PropertyValue.h"

#include <cmath>
#include <limits>
#include <optional>

#include "common/NumberReading.h"

namespace stimresp::daq {
namespace {

[[noreturn]] void ThrowOverflow(double value, const char* bits) {
    if (!std::isfinite(value)) {
        throw DispatchError("Overflow: a non-finite number has no integer value");
    }
    throw DispatchError("Overflow: " + std::to_string(value) + " does not fit in " + bits +
                        " bits");
}

// Rounds a number to the nearest 16-bit integer, halves to even; throws when it does not fit.
int16_t RoundToInt16(double value) {
    if (const std::optional<int16_t> rounded = common::RoundHalfEvenToInt16(value)) {
        return *rounded;
    }
    ThrowOverflow(value, "16");
}

// The same for 32 bits.
int32_t RoundToInt32(double value) {
    if (const std::optional<int32_t> rounded = common::RoundHalfEvenTo<int32_t>(value)) {
        return *rounded;
    }
    ThrowOverflow(value, "32");
}

[[noreturn]] void ThrowTypeMismatch(ValueType from, ValueType to) {
    throw DispatchError(std::string("Type mismatch: a ") + ValueTypeName(from) +
                        " value cannot be read as " + ValueTypeName(to));
}

}  // namespace

const char* ValueTypeName(ValueType type) {
    switch (type) {
        case ValueType::Int16:
            return "16-bit integer";
        case ValueType::Int32:
            return "32-bit integer";
        case ValueType::Single:
            return "single";
        case ValueType::String:
            return "string";
    }
    return "unknown";
}

PropertyValue Coerce(const PropertyValue& value, ValueType type) {
    const ValueType from = TypeOf(value);
    if (from == type) {
        return value;
    }
    if (from == ValueType::String || type == ValueType::String) {
        ThrowTypeMismatch(from, type);
    }
    // Every 16-bit, 32-bit and single value is exact as a double.
    const double number = std::visit(
        [](const auto& v) -> double {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                return 0.0;
            } else {
                return static_cast<double>(v);
            }
        },
        value);
    switch (type) {
        case ValueType::Int16:
            return RoundToInt16(number);
        case ValueType::Int32:
            return RoundToInt32(number);
        case ValueType::Single:
            return static_cast<float>(number);
        case ValueType::String:
            break;
    }
    ThrowTypeMismatch(from, type);
}

int16_t NarrowToInt16(int32_t value) {
    return RoundToInt16(value);
}

int16_t AsInt16(const PropertyValue& value) {
    return std::get<int16_t>(Coerce(value, ValueType::Int16));
}

int32_t AsInt32(const PropertyValue& value) {
    return std::get<int32_t>(Coerce(value, ValueType::Int32));
}

float AsSingle(const PropertyValue& value) {
    return std::get<float>(Coerce(value, ValueType::Single));
}

std::string AsString(const PropertyValue& value) {
    return std::get<std::string>(Coerce(value, ValueType::String));
}

}  // namespace stimresp::daq
