#include "spreadsheet/host/FourierTool.h"

#include <complex>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/ComplexText.h"
#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/host/FourierTransform.h"
#include "spreadsheet/host/HostError.h"
#include "spreadsheet/host/Range.h"
#include "spreadsheet/host/Worksheet.h"

namespace stimresp::spreadsheet::host {

namespace {

[[noreturn]] void Refuse(const std::string& why) {
    throw HostError("Fourier Analysis: " + why);
}

bool IsLine(const Range& range) {
    return range.RowCount() == 1 || range.ColumnCount() == 1;
}

}  // namespace

void RunFourierTool(const Range& input, const Range& output, bool inverse, bool labels) {
    engine::Sheet& inSheet = input.Parent().Engine();
    engine::Sheet& outSheet = output.Parent().Engine();
    if (!IsLine(input)) {
        Refuse("the input range " + input.Address() + " must be a single column or row");
    }
    if (!IsLine(output)) {
        Refuse("the output range " + output.Address() + " must be a single column or row");
    }

    const engine::RangeAddress& area = input.Area();
    const bool column = area.ColumnCount() == 1;
    const size_t cells = static_cast<size_t>(column ? area.RowCount() : area.ColumnCount());
    const size_t skip = labels ? 1 : 0;
    const size_t count = cells - std::min(cells, skip);
    if (!IsFourierLength(count)) {
        Refuse("the input range " + input.Address() + " holds " + std::to_string(count) +
               " values; the number of values must be a power of 2 from 1 to " +
               std::to_string(kFourierMaxLength));
    }
    const size_t outCells =
        static_cast<size_t>(output.RowCount()) * static_cast<size_t>(output.ColumnCount());
    if (outCells != count) {
        Refuse("the output range " + output.Address() + " has " + std::to_string(outCells) +
               " cells; it must have one cell for each of the " + std::to_string(count) +
               " input values");
    }

    // The values after the label, current as GetValue gives them; the same vector then
    // carries the texts to the output.
    engine::RangeAddress values = area;
    if (column) {
        values.first.row += static_cast<int32_t>(skip);
    } else {
        values.first.column += static_cast<int32_t>(skip);
    }
    std::vector<engine::Value> cellValues(count);
    inSheet.GetValues(values, cellValues);
    std::vector<std::complex<double>> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const engine::Value& value = cellValues[i];
        if (value.IsNumber()) {
            samples[i] = value.AsNumber();
            continue;
        }
        std::optional<std::complex<double>> number;
        if (value.IsText()) {
            number = engine::ParseComplex(value.AsText());
        }
        if (!number) {
            const int32_t offset = static_cast<int32_t>(i + skip);
            const engine::CellAddress cell =
                column ? engine::CellAddress{area.first.row + offset, area.first.column}
                       : engine::CellAddress{area.first.row, area.first.column + offset};
            Refuse("the input range contains non-numeric data: " +
                   engine::FormatCellAddress(cell, true) + " holds " +
                   engine::DescribeValue(value));
        }
        samples[i] = *number;
    }

    FourierTransformInPlace(samples, inverse);  // the samples become the bins

    // A line of cells in row-major order is the line in order, whichever way it runs.
    char text[engine::kComplexTextRoom];
    for (size_t k = 0; k < count; ++k) {
        const char* end = engine::FormatComplexInto(samples[k], 'i', text);
        cellValues[k] = engine::Value::Text(std::string_view(text, end));
    }
    outSheet.SetValues(output.Area(), cellValues);
}

}  // namespace stimresp::spreadsheet::host
