#include "spreadsheet/engine/functions/LookupSupport.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <tuple>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/detail/SheetStore.h"
#include "spreadsheet/engine/functions/Coercion.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The indexes of the current values, by area; dropped as a whole when the values change.
struct IndexCache {
    uint64_t epoch = 0;
    std::map<std::tuple<const SheetStore*, int32_t, int32_t, int32_t, int32_t, bool>,
             std::shared_ptr<const LookupIndex>>
        byArea;
};

constexpr int kIndexCacheSlot = 0;
// Areas of fewer cells are read directly: an index would cost more than it saves.
constexpr int32_t kIndexedCells = 32;

}  // namespace

bool HasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?~") != std::string_view::npos;
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    // Greedy matching with one point to return to, the last "*" met: linear in practice.
    size_t p = 0;
    size_t t = 0;
    size_t starP = std::string_view::npos;
    size_t starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            bool plain = false;
            char c = pattern[p];
            size_t width = 1;
            if (c == '~' && p + 1 < pattern.size()) {
                c = pattern[p + 1];
                width = 2;
                plain = true;
            }
            if ((!plain && c == '?') || Upper(c) == Upper(text[t])) {
                p += width;
                ++t;
                continue;
            }
        }
        if (starP == std::string_view::npos) {
            return false;
        }
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

int CompareSameKind(const Value& a, const Value& b) {
    switch (a.Kind()) {
        case ValueKind::Number:
            return a.AsNumber() < b.AsNumber() ? -1 : (a.AsNumber() > b.AsNumber() ? 1 : 0);
        case ValueKind::Text:
            return CompareTextsIgnoringCase(a.AsText(), b.AsText());
        case ValueKind::Boolean:
            return static_cast<int>(a.AsBoolean()) - static_cast<int>(b.AsBoolean());
        default:
            return 0;
    }
}

std::string LookupIndex::KeyOf(const Value& value) {
    std::string key;
    switch (value.Kind()) {
        case ValueKind::Number: {
            const double number = value.AsNumber() == 0.0 ? 0.0 : value.AsNumber();
            const auto bits = std::bit_cast<uint64_t>(number);
            key = "n";
            key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
            break;
        }
        case ValueKind::Text:
            key = "t" + common::ToAsciiUpper(value.AsText());
            break;
        case ValueKind::Boolean:
            key = value.AsBoolean() ? "b1" : "b0";
            break;
        case ValueKind::Error:
            key = "e" + std::to_string(static_cast<int>(value.AsError()));
            break;
        case ValueKind::Empty:
            key = "z";
            break;
    }
    return key;
}

int32_t LookupIndex::Find(const Value& value) const {
    const auto it = firstPosition.find(KeyOf(value));
    return it == firstPosition.end() ? -1 : it->second;
}

bool TrimToStored(const AreaReference& reference, RangeAddress& trimmed) {
    const SheetStore& store = *reference.sheet;
    trimmed = reference.area;
    trimmed.last.column = std::min(trimmed.last.column, static_cast<int32_t>(store.columns.size()));
    int32_t lastRow = 0;
    for (int32_t c = trimmed.first.column; c <= trimmed.last.column; ++c) {
        lastRow = std::max(
            lastRow, static_cast<int32_t>(store.columns[c - 1].blocks.size()) * kStoreBlockRows);
    }
    trimmed.last.row = std::min(trimmed.last.row, lastRow);
    return trimmed.first.row <= trimmed.last.row && trimmed.first.column <= trimmed.last.column;
}

std::shared_ptr<const LookupIndex> IndexOf(const CallContext& context,
                                           const AreaReference& reference, bool allPositions) {
    const RangeAddress& area = reference.area;
    std::shared_ptr<void>& slot = context.CacheSlot(kIndexCacheSlot);
    if (!slot) {
        slot = std::make_shared<IndexCache>();
    }
    auto& cache = *static_cast<IndexCache*>(slot.get());
    if (cache.epoch != context.ValuesEpoch()) {
        cache.byArea.clear();
        cache.epoch = context.ValuesEpoch();
    }
    const auto key = std::make_tuple(reference.sheet, area.first.row, area.first.column,
                                     area.last.row, area.last.column, allPositions);
    if (const auto it = cache.byArea.find(key); it != cache.byArea.end()) {
        if (it->second->kept != 0) {
            context.Keep(it->second->kept);
        }
        return it->second;
    }
    auto index = std::make_shared<LookupIndex>();
    index->withAllPositions = allPositions;
    RangeAddress stored;
    const size_t readsBefore = context.OutOfDateReadCount();
    const bool cycleBefore = context.MetCycleSoFar();
    const uint16_t keptBefore = context.KeptSoFar();
    if (TrimToStored(reference, stored)) {
        const bool column = area.ColumnCount() == 1;
        const int32_t count = column ? stored.last.row - area.first.row + 1
                                     : stored.last.column - area.first.column + 1;
        index->values.reserve(static_cast<size_t>(std::max(count, 0)));
        for (int32_t i = 0; i < count; ++i) {
            const Value& value =
                column ? context.Cell(*reference.sheet, area.first.row + i, area.first.column)
                       : context.Cell(*reference.sheet, area.first.row, area.first.column + i);
            index->values.push_back(value);
            switch (value.Kind()) {
                case ValueKind::Number:
                    index->numbers.push_back(i);
                    break;
                case ValueKind::Text:
                    index->texts.push_back(i);
                    break;
                case ValueKind::Boolean:
                    index->booleans.push_back(i);
                    break;
                default:
                    break;
            }
            std::string valueKey = LookupIndex::KeyOf(value);
            if (allPositions) {
                index->allPositions[valueKey].push_back(i);
            }
            index->firstPosition.try_emplace(std::move(valueKey), i);
        }
    }
    if (context.OutOfDateReadCount() != readsBefore || context.MetCycleSoFar() != cycleBefore) {
        return index;  // read again once those cells are current; not kept
    }
    if (context.KeptSoFar() != keptBefore) {
        index->kept = context.KeptSoFar();
    }
    if (static_cast<int64_t>(area.RowCount()) * area.ColumnCount() >= kIndexedCells) {
        cache.byArea.emplace(key, index);
    }
    return index;
}

}  // namespace stimresp::spreadsheet::engine::detail
