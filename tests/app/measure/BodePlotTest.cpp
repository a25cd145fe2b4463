// The Bode plot PNG: drawn offscreen from a synthetic device-0-like sweep into the build
// folder (to be looked at), its size, and the refusals.

#include "app/measure/BodePlot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/measure/BoardClock.h"
#include "app/measure/SweepPlan.h"
#include "app/measure/SweepResults.h"
#include "common/SafeSave.h"
#include "support/CircuitResponse.h"
#include "support/TestFolders.h"

namespace stimresp::app::measure {
namespace {

// Width and height from the PNG's header chunk (big-endian at bytes 16 and 20).
std::pair<uint32_t, uint32_t> PngSize(const std::vector<uint8_t>& png) {
    auto word = [&](size_t at) {
        return (uint32_t{png.at(at)} << 24) | (uint32_t{png.at(at + 1)} << 16) |
               (uint32_t{png.at(at + 2)} << 8) | uint32_t{png.at(at + 3)};
    };
    return {word(16), word(20)};
}

bool IsPng(const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() > 24 && std::equal(signature.begin(), signature.end(), bytes.begin());
}

// The RC's sampled response on the 31-point plan, two points flagged as a sweep would
// flag a point that did not settle and one that clipped.
std::vector<BodePoint> SyntheticDevice0() {
    std::vector<SweepRow> rows;
    for (const PlannedPoint& p :
         PlanSweep({10, 20000, GridSpacing::Points, 31}, OnSimulatedBoard())) {
        const std::complex<double> g =
            test::SampledResponse(test::Circuit::RcLowPass, p.boardFrequency, p.boardRate);
        SweepRow row;
        row.frequencyHz = p.actualFrequency;
        row.gainDb = test::Decibels(g);
        row.dftPhaseDegrees = test::Degrees(g);
        rows.push_back(row);
    }
    rows[5].flags.notSettled = true;
    rows[5].gainDb += 1.5;
    rows[24].flags.clipped = true;
    rows[24].dftPhaseDegrees -= 20.0;
    return BodePointsOf(rows);
}

TEST(BodePlotTest, DrawsTheSweepIntoAPngOfTheRequestedSize) {
    const std::filesystem::path path =
        stimresp::testing::BuildFolder() / "bode-synthetic-device0.png";
    RenderBodePlot(SyntheticDevice0(), path, {.title = "Synthetic device 0 (RC 1 kHz)"});
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    ASSERT_TRUE(IsPng(png)) << path;
    EXPECT_EQ(PngSize(png), std::make_pair(1000U, 800U));

    const std::vector<uint8_t> small =
        BodePlotPng(SyntheticDevice0(), {.title = "", .width = 640, .height = 480});
    ASSERT_TRUE(IsPng(small));
    EXPECT_EQ(PngSize(small), std::make_pair(640U, 480U));
}

// The extension chooses the format: an SVG drawing and a PDF page of the same plot; any
// other extension is refused before anything is written.
TEST(BodePlotTest, WritesSvgAndPdfByTheExtensionAndRefusesOthers) {
    struct Case {
        const char* name;
        std::optional<PlotFormat> format;
        std::string start;  // the file's first bytes
    };
    const Case cases[] = {{"bode-synthetic-device0.svg", PlotFormat::Svg, "<?xml"},
                          {"bode-synthetic-device0.PDF", PlotFormat::Pdf, "%PDF-"},
                          {"bode.Png", PlotFormat::Png, "\x89PNG"},
                          {"bode.jpg", std::nullopt, ""},
                          {"bode", std::nullopt, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = stimresp::testing::BuildFolder() / c.name;
        std::filesystem::remove(path);
        EXPECT_EQ(PlotFormatOf(path), c.format);
        if (!c.format) {
            try {
                RenderBodePlot(SyntheticDevice0(), path);
                ADD_FAILURE() << "wrote " << path;
            } catch (const std::invalid_argument& error) {
                EXPECT_EQ(error.what(), PlotFormatProblem(path));
                EXPECT_NE(std::string(error.what()).find("PNG, SVG or PDF"), std::string::npos);
            }
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        RenderBodePlot(SyntheticDevice0(), path, {.title = "Synthetic device 0 (RC 1 kHz)"});
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_TRUE(bytes.starts_with(c.start)) << bytes.substr(0, 16);
        if (c.format == PlotFormat::Svg) {
            EXPECT_NE(bytes.find("width=\"1000"), std::string::npos);
            EXPECT_NE(bytes.find("frequency (Hz)"), std::string::npos);
        }
    }
}

TEST(BodePlotTest, RefusesNoPointsAndReportsAFolderThatIsNotThere) {
    EXPECT_THROW(BodePlotPng({}), std::invalid_argument);
    const std::vector<BodePoint> zero = {{0.0, 0.0, 0.0, false, false, std::nullopt}};
    EXPECT_THROW(BodePlotPng(zero), std::invalid_argument);
    const std::filesystem::path missing =
        stimresp::testing::BuildFolder() / "no-such-folder" / "bode.png";
    try {
        RenderBodePlot(SyntheticDevice0(), missing);
        ADD_FAILURE() << "saved into a folder that does not exist";
    } catch (const common::FileError& error) {
        EXPECT_EQ(error.File(), missing.string());
    }
}

}  // namespace
}  // namespace stimresp::app::measure
