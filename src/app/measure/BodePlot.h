#pragma once
// The Bode plot of a sweep as a PNG image, an SVG drawing or a PDF page: the gain in dB above, the
// phase in degrees below, both over a log frequency axis, drawn with Qt Charts; in a sweep
// with distortion (points with a THD), the THD in dB in a third chart below them. Points whose
// flags spoil the transform are drawn as red squares (legend "flagged"), refined points as orange
// triangles (legend "refined"), the others as blue dots, all joined by one line in ascending
// frequency (whatever order the points are given in).
//
// Threading: the program's main thread only (Qt's widgets rule). When no QApplication
// exists, one is made for the call on the offscreen platform (QT_QPA_PLATFORM=offscreen
// unless the environment names another), so the command line needs no display. A
// QCoreApplication that is not a QApplication cannot draw charts: std::logic_error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/measure/SweepResults.h"

namespace stimresp::app::measure {

struct BodePlotOptions {
    std::string title;  // above the gain chart; empty for "Bode plot"
    int width = 1000;   // pixels, at least 400
    int height = 800;   // pixels, at least 300
};

enum class PlotFormat { Png, Svg, Pdf };

// The format a file name asks for by its extension (.png, .svg, .pdf in any case); nothing
// for any other, for which PlotFormatProblem is the message.
std::optional<PlotFormat> PlotFormatOf(const std::filesystem::path& path);
std::string PlotFormatProblem(const std::filesystem::path& path);

// The file's bytes: a PNG image of width by height pixels, an SVG drawing of that size, or
// a PDF page of width by height points. Throws std::invalid_argument without points, for a
// frequency that is not positive or a size below the least, std::runtime_error when the
// plot cannot be encoded.
std::vector<uint8_t> BodePlotBytes(std::span<const BodePoint> points, PlotFormat format,
                                   const BodePlotOptions& options = {});
std::vector<uint8_t> BodePlotPng(std::span<const BodePoint> points,
                                 const BodePlotOptions& options = {});

// Saves the plot safely (common::SaveFileSafely: the old file stays on failure) in the
// format of the path's extension. Throws std::invalid_argument for another extension
// (PlotFormatProblem) and common::FileError when it cannot be saved.
void RenderBodePlot(std::span<const BodePoint> points, const std::filesystem::path& path,
                    const BodePlotOptions& options = {});

}  // namespace stimresp::app::measure
