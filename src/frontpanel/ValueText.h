#pragma once
// The number texts of the text data files and of the grid's data cells, written straight
// into a caller's buffer: the same bytes as common::ListOutputText and common::GridDataText
// (seven significant digits, exponent form "1.5E-05" below 1e-4 and from 1e7 on), without a
// string per value. The continuous save and the grid fill write tens of thousands of values
// per call, so these are the forms they use. Values in fixed notation are rounded in integer
// arithmetic, the others by std::to_chars; bench/frontpanel/ValueTextExhaustive.cpp checks
// all 2^32 bit patterns against the shared texts.
//
// Any thread; no state.

#include <cstddef>

namespace stimresp::frontpanel {

// The longest text either writer produces ("-1.175494E-38" is 13 characters).
inline constexpr size_t kMaxValueTextChars = 16;

// Writes the list-output text of value at out, which must have kMaxValueTextChars free;
// returns the end of the text.
char* WriteListOutputText(char* out, float value);

// As WriteListOutputText with decimalSeparator in place of ".".
char* WriteGridDataText(char* out, float value, char decimalSeparator);

}  // namespace stimresp::frontpanel
