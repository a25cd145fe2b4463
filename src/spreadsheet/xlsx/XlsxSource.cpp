#include "spreadsheet/xlsx/XlsxSource.h"

#include <bit>
#include <cstring>
#include <unordered_map>

#include "spreadsheet/engine/Sheet.h"

namespace stimresp::spreadsheet::xlsx::detail {

uint64_t SheetFingerprint(const engine::Sheet& sheet) {
    uint64_t hash = 14695981039346656037ull;
    auto word = [&hash](uint64_t value) {
        hash = (hash ^ value) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    };
    auto bytes = [&word](std::string_view text) {
        word(text.size());
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, text.data() + i, 8);
            word(chunk);
        }
        uint64_t rest = 0;
        std::memcpy(&rest, text.data() + i, text.size() - i);
        word(rest);
    };
    std::unordered_map<const void*, engine::CellAddress> firstUse;
    sheet.ForEachCell([&](const engine::CellView& cell) {
        const engine::CellAddress address = cell.Address();
        const engine::Value& value = cell.CachedValue();
        word((static_cast<uint64_t>(address.row) << 24 | static_cast<uint64_t>(address.column))
                 << 4 |
             static_cast<uint64_t>(value.Kind()));
        word(cell.Style());
        switch (value.Kind()) {
            case engine::ValueKind::Number:
                word(std::bit_cast<uint64_t>(value.AsNumber()));
                break;
            case engine::ValueKind::Text:
                bytes(value.AsText());
                break;
            case engine::ValueKind::Boolean:
                word(value.AsBoolean() ? 1 : 0);
                break;
            case engine::ValueKind::Error:
                word(static_cast<uint64_t>(value.AsError()));
                break;
            case engine::ValueKind::Empty:
                break;
        }
        if (!cell.HasFormula()) {
            return;
        }
        // A shared tree is rendered once, where it is first used; the other cells of the
        // group add that cell's address, which fixes their text as well.
        const void* id = cell.SharedFormulaId();
        auto it = firstUse.find(id);
        if (it == firstUse.end()) {
            firstUse.emplace(id, address);
            bytes(cell.FormulaText());
        } else {
            word(static_cast<uint64_t>(it->second.row) << 24 |
                 static_cast<uint64_t>(it->second.column));
        }
    });
    return hash;
}

}  // namespace stimresp::spreadsheet::xlsx::detail
