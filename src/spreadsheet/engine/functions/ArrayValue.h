#pragma once
// A rectangular array of values, as array evaluation makes them ({=A1:A3*2} is a 3 x 1
// array): row by row, at least one row and one column. Internal to the engine.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "spreadsheet/engine/Value.h"

namespace stimresp::spreadsheet::engine::detail {

// The largest array an evaluation builds (about 64 MiB of values); a formula that would
// build a larger one keeps its value.
inline constexpr int64_t kMaxArrayValues = int64_t{1} << 22;

struct ArrayValue {
    int32_t rows = 1;
    int32_t columns = 1;
    std::vector<Value> values;  // rows * columns, row by row

    const Value& At(int32_t row, int32_t column) const {
        return values[static_cast<size_t>(row) * static_cast<size_t>(columns) +
                      static_cast<size_t>(column)];
    }
};

}  // namespace stimresp::spreadsheet::engine::detail
