#pragma once
// The default layout workbook that the analysis updates: "Sheet1", the analysis sheet,
// and "Sheet2", the frequency-response log, each with its headings and two charts.
//
// Sheet1: a heading in row 1 over every analysis column (A to N, and V, W where the
// windowed update pads with zeros); labels for the result cells N2 to N20 in column U,
// which no update writes or clears (updates clear A to T below the data and write V and
// W), right beside N as O to T are narrow; chart object 1, the time-domain chart
// (stimulus and response against the sample number), and chart object 2, the
// frequency-domain chart (both magnitudes in dB against the frequency, logarithmic
// frequency axis), both set up for 1000 samples, one above the other right of the
// results.
// Sheet2: headings over the five log columns; chart object 1, gain in dB, and chart
// object 2, phase in degrees, both against a logarithmic frequency axis, at the top
// beside the table.
// Both sheets keep their heading row in view (frozen) and print landscape with every
// chart whole on one page; the analysis sheet prints its results and charts on the
// first page.

#include <filesystem>
#include <memory>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

namespace stimresp::spreadsheet::xlsx {

// The layout as a model, with the presentation (axis titles, number formats, chart
// places, column widths) that goes into options for writing.
std::unique_ptr<engine::Workbook> MakeLayoutWorkbook(WriteOptions& options);

// Writes the layout workbook to path (safely; see WriteWorkbook).
void WriteLayoutWorkbook(const std::filesystem::path& path);

}  // namespace stimresp::spreadsheet::xlsx
