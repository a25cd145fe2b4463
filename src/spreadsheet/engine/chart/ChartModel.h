#pragma once
// The model of a chart of a worksheet (engine::Chart), as plain data: its kind, its series (each
// pointing at ranges of a sheet by name and 1-based area), and its two primary axes. Nothing here
// reads cells; the host resolves series ranges to numbers and hands them to the axis scale rules.
// The automation face is host::Chart (host/ChartAutomation.h).

#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/engine/chart/Axis.h"
#include "spreadsheet/engine/chart/ChartConstants.h"

namespace stimresp::spreadsheet::engine {

enum class ChartKind { Scatter, Line };

// A rectangular area of one sheet, rows and columns 1-based and inclusive.
struct SheetArea {
    std::string sheet;
    int firstRow = 1;
    int firstColumn = 1;
    int lastRow = 1;
    int lastColumn = 1;

    friend bool operator==(const SheetArea&, const SheetArea&) = default;
};

struct ChartSeries {
    std::string name = {};
    std::optional<SheetArea> xValues = std::nullopt;
    std::optional<SheetArea> values = std::nullopt;
    // Points as last stored in a file, kept so that a file layer can write them back
    // unchanged; the host does not read them for scaling.
    std::vector<double> cachedXValues = {};
    std::vector<double> cachedValues = {};
};

struct Chart {
    ChartKind kind = ChartKind::Scatter;
    std::string title;
    std::vector<ChartSeries> series;
    Axis categoryAxis;
    Axis valueAxis;

    // Axes(type, group) for the primary group: kAxisCategory or kAxisValue, otherwise
    // nullptr.
    Axis* AxisOfType(int type);
    const Axis* AxisOfType(int type) const;
};

inline Axis* Chart::AxisOfType(int type) {
    return type == kAxisCategory ? &categoryAxis : type == kAxisValue ? &valueAxis : nullptr;
}

inline const Axis* Chart::AxisOfType(int type) const {
    return type == kAxisCategory ? &categoryAxis : type == kAxisValue ? &valueAxis : nullptr;
}

}  // namespace stimresp::spreadsheet::engine
