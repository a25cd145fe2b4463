// Text family: LEN and CONCATENATE.
//
// Texts are UTF-8; LEN counts what the spreadsheet programs count, UTF-16 code units
// (a character beyond the Basic Multilingual Plane counts 2).
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

Value Len(const Args& a) {
    double length = 0.0;
    for (const char c : a.Text(0)) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            length += byte >= 0xF0 ? 2.0 : 1.0;
        }
    }
    return Value::Number(length);
}
Value Concatenate(const Args& a) {
    std::string text;
    for (size_t i = 0; i < a.Count(); ++i) {
        text += a.Text(i);
    }
    return Value::Text(std::move(text));
}

constexpr FunctionDeclaration kText[] = {
    {"LEN", 1, 1, "t", Len},
    {"CONCATENATE", 1, kVariadic, "t", Concatenate},
};

}  // namespace

std::span<const FunctionDeclaration> TextFunctions() {
    return kText;
}

}  // namespace stimresp::spreadsheet::engine::detail
