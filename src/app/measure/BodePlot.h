#pragma once
// The Bode plot of a sweep as a PNG image: the gain in dB above, the phase in degrees below,
// both over a log frequency axis, drawn with Qt Charts. Points whose flags spoil the
// transform are drawn as red squares (legend "flagged"), the others as blue dots, all joined
// by one line.
//
// Threading: the program's main thread only (Qt's widgets rule). When no QApplication
// exists, one is made for the call on the offscreen platform (QT_QPA_PLATFORM=offscreen
// unless the environment names another), so the command line needs no display. A
// QCoreApplication that is not a QApplication cannot draw charts: std::logic_error.

#include <cstdint>
#include <filesystem>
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

// The PNG bytes. Throws std::invalid_argument without points, for a frequency that is not
// positive or a size below the least, std::runtime_error when the image cannot be encoded.
std::vector<uint8_t> BodePlotPng(std::span<const BodePoint> points,
                                 const BodePlotOptions& options = {});

// Saves BodePlotPng safely (common::SaveFileSafely: the old file stays on failure).
// Throws common::FileError when it cannot be saved.
void RenderBodePlot(std::span<const BodePoint> points, const std::filesystem::path& path,
                    const BodePlotOptions& options = {});

}  // namespace stimresp::app::measure
