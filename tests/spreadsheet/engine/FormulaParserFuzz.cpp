// Fuzz target of the formula parser: any text is parsed as a formula in a small sheet;
// what parses is evaluated, filled down and rendered, and the rendered text must parse
// again and render the same (the text a file writer stores reads back unchanged), and so
// must the text a file stores (newer functions with their "_xlfn." prefix); it is
// evaluated as an array formula, as the definition of a name, and beside cells that the
// functions treat apart (a subtotal, an error, a text, a blank in a range) too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "spreadsheet/engine/WorkbookModel.h"

using namespace stimresp::spreadsheet::engine;

namespace {

std::string FileTextOf(const Sheet& sheet, CellAddress cell) {
    std::string text;
    sheet.ForEachCell([&](const CellView& view) {
        if (view.Address() == cell) {
            text = view.FileFormulaText();
        }
    });
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Workbook book;
    Sheet& sheet = book.AddSheet("Sheet1");
    Sheet& other = book.AddSheet("Data 2");
    sheet.SetValue({1, 1}, Value::Number(2));
    sheet.SetValue({2, 1}, Value::Text("3+4i"));
    sheet.SetValue({3, 1}, Value::Boolean(true));
    sheet.SetValue({1, 2}, Value::Number(-0.5));
    sheet.SetValue({2, 2}, Value::Error(ErrorCode::NA));
    sheet.SetFormula({3, 2}, "=SUBTOTAL(9,A1:A3)");
    other.SetValue({1, 1}, Value::Number(-1));
    other.SetValue({2, 1}, Value::Text("x"));
    const CellAddress cell{3, 3};
    if (sheet.SetFormula(cell, text)) {
        sheet.SetFormulaWithCachedValue(cell, text, Value::Number(0));
        return 0;
    }
    sheet.GetValue(cell);
    const std::string rendered = sheet.FormulaText(cell);
    if (sheet.SetFormula({4, 4}, rendered) || sheet.FormulaText({4, 4}) != rendered) {
        std::abort();
    }
    const std::string stored = FileTextOf(sheet, cell);
    if (sheet.SetFormula({5, 5}, stored) || FileTextOf(sheet, {5, 5}) != stored) {
        std::abort();
    }
    // The same text as an array formula, and as the definition of a name in use.
    if (sheet.SetArrayFormula({{8, 8}, {8, 8}}, rendered)) {
        std::abort();
    }
    sheet.GetValue({8, 8});
    book.DefineName("fuzz", rendered);
    sheet.SetFormula({7, 7}, "=fuzz+SUM(fuzz)+SUBTOTAL(9,fuzz)");
    sheet.GetValue({7, 7});
    sheet.FillDown({{3, 3}, {6, 3}});
    sheet.GetValue({6, 3});
    book.Calculate();
    sheet.Sort({{1, 1}, {6, 4}}, {3, SortOrder::Descending, false, false});
    sheet.GetValue({5, 3});
    return 0;
}
