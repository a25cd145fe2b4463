#pragma once
// What the lookup and criteria functions share: text patterns with wildcards, the
// comparison of a lookup, and an index of a one-column (or one-row) area built once per
// calculation, so that thousands of lookups into one table cost a hash lookup each
// rather than a scan. Internal to the engine.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

// Whether a pattern holds wildcards: "*" (any characters), "?" (any one character);
// "~" makes the character after it plain ("~*" is a star).
bool HasWildcards(std::string_view pattern);
// Whether the whole text matches the pattern, letters compared without ASCII case.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// Values of one kind in a lookup's order: numbers by value, texts without case, FALSE
// before TRUE; <0, 0, >0. Both values must be of the same kind (not empty).
int CompareSameKind(const Value& a, const Value& b);

// The values of an area of one row or one column, each once (an empty cell empty), with
// the first position of each value and the positions of each kind in order.
struct LookupIndex {
    std::vector<Value> values;
    // Key: the kind and the value, texts in upper case (ASCII), numbers by their bits.
    std::unordered_map<std::string, int32_t> firstPosition;
    std::vector<int32_t> numbers;  // positions of numbers, in order
    std::vector<int32_t> texts;
    std::vector<int32_t> booleans;
    // Positions of all the cells of each value (for criteria).
    std::unordered_map<std::string, std::vector<int32_t>> allPositions;
    bool withAllPositions = false;
    uint16_t kept = 0;  // a reason to keep met while reading the cells

    static std::string KeyOf(const Value& value);
    // The first position of an equal value (texts without case); -1 when none.
    int32_t Find(const Value& value) const;
};

// The values of the area (one row or one column) of a reference, as a formula reads
// them: trimmed to the cells the sheet holds (what lies beyond is empty, count says how
// long the area is). Cached per area while the values stay (CallContext::ValuesEpoch),
// unless reading met a cell that is out of date or being computed; nullptr then, and the
// caller reads the cells itself (the evaluation runs again once they are current).
std::shared_ptr<const LookupIndex> IndexOf(const CallContext& context,
                                           const AreaReference& reference, bool allPositions);

// The cells a reference covers that the sheet holds: the area cut to the rows and
// columns with stored cells; false when none are.
bool TrimToStored(const AreaReference& reference, RangeAddress& trimmed);

}  // namespace stimresp::spreadsheet::engine::detail
