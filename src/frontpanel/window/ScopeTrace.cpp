#include "frontpanel/window/ScopeTrace.h"

#include <algorithm>
#include <cstdint>

namespace stimresp::frontpanel {

void MinMaxColumns(std::span<const float> samples, std::span<ColumnRange> columns) {
    const auto n = static_cast<int64_t>(samples.size());
    const auto count = static_cast<int64_t>(columns.size());
    if (n == 0 || count == 0) {
        return;
    }
    for (int64_t c = 0; c < count; ++c) {
        const int64_t first = c * n / count;
        const int64_t last = (c + 1) * n / count;
        if (last <= first) {
            const float middle =
                samples[static_cast<size_t>(std::min(n - 1, (2 * c + 1) * n / (2 * count)))];
            columns[static_cast<size_t>(c)] = {middle, middle};
            continue;
        }
        const auto [low, high] =
            std::minmax_element(samples.begin() + first, samples.begin() + last);
        columns[static_cast<size_t>(c)] = {*low, *high};
    }
}

}  // namespace stimresp::frontpanel
