#pragma once
// The shortest text that reads back as the same number, written into a buffer: the
// characters std::to_chars(first, last, value) writes (the shorter of the fixed and the
// scientific form, fixed on a tie; "-0", "inf", "nan"), with a third fewer instructions. The
// shortest digits come from Dragonbox; the few values whose fixed form std::to_chars
// spells with digits beyond the shortest (integers from 2^53 on, 2^24 for a float) are
// left to std::to_chars. The saved workbooks write every number cell this way.

#include <cstddef>

namespace stimresp::common {

// The room ShortestChars needs at out: its texts take at most 24 characters
// ("-2.2250738585072014e-308"), and it writes its digits 20 at a time.
inline constexpr size_t kShortestCharsRoom = 48;

// Writes the text at out, which has kShortestCharsRoom characters of room; returns the
// end of the text (no terminating NUL).
char* ShortestChars(char* out, double value);
char* ShortestChars(char* out, float value);

}  // namespace stimresp::common
