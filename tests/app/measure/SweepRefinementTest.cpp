// The refinement of the readouts on the circuits' analog responses (noise-free rows): on
// any grid of 5 or more points a decade, the refined peak and corners stay within their
// targets, the refined points stay few, and the flat and monotonic circuits show no peak.

#include "app/measure/SweepRefinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "support/CircuitResponse.h"

namespace stimresp::app::measure {
namespace {

using test::Circuit;

SweepRow RowAt(Circuit circuit, double f, bool refined) {
    const std::complex<double> h = test::AnalogResponse(circuit, f);
    SweepRow row;
    row.frequencyHz = static_cast<float>(f);
    row.gain = std::abs(h);
    row.gainDb = test::Decibels(h);
    row.dftPhaseDegrees = test::Degrees(h);
    // A response of 1 V over a noise floor of 1 microvolt: well below the readouts' steps.
    row.responseAmplitude = 1.0;
    row.noiseFloor = 1e-6;
    row.refined = refined;
    return row;
}

// The grid and its refinement, as the sweep runs them.
std::vector<SweepRow> RefinedSweep(Circuit circuit, double from, double to, int perDecade) {
    std::vector<SweepRow> rows;
    for (const double f : LogFrequencyGrid({from, to, GridSpacing::PerDecade, perDecade})) {
        rows.push_back(RowAt(circuit, f, false));
    }
    while (const std::optional<double> f = NextRefinement(rows)) {
        InsertByFrequency(rows, RowAt(circuit, *f, true));
    }
    return rows;
}

size_t RefinedCount(const std::vector<SweepRow>& rows) {
    return static_cast<size_t>(
        std::count_if(rows.begin(), rows.end(), [](const SweepRow& r) { return r.refined; }));
}

// Grids from 5 to 100 points a decade, starting at three places so that the grid points
// fall differently around the peak and the corners.
const int kDensities[] = {5, 6, 7, 8, 10, 13, 20, 31, 50, 100};
const double kStarts[] = {10.0, 11.7, 13.9};

TEST(SweepRefinementTest, ResonancePeakHoldsOnAnyGrid) {
    // A Q of 5 peaks at f0 sqrt(1 - 1 / (2 Q^2)) = 1979.899 Hz with
    // Q / sqrt(1 - 1 / (4 Q^2)) = 5.0252, 14.0229 dB.
    const double peakHz = 2000.0 * std::sqrt(1.0 - 1.0 / 50.0);
    const double peakDb = 20.0 * std::log10(5.0 / std::sqrt(1.0 - 1.0 / 100.0));
    for (const int density : kDensities) {
        for (const double start : kStarts) {
            SCOPED_TRACE(std::to_string(density) + " a decade from " + std::to_string(start));
            const std::vector<SweepRow> rows =
                RefinedSweep(Circuit::ResonantLowPass, start, 20000.0, density);
            const SweepSummary s = Summarise(rows);
            ASSERT_TRUE(s.peak.has_value());
            EXPECT_NEAR(s.peak->frequencyHz, peakHz, 0.001 * peakHz);
            EXPECT_NEAR(s.peak->gainDb, peakDb, 0.02);
            // A measured point at the peak: the readout does not rest on the parabola alone.
            EXPECT_NEAR(s.peak->pointHz, peakHz, 0.001 * peakHz);
            // The falling corner at 1.5428 f0 (3.01 dB below the 0 dB pass band).
            ASSERT_EQ(s.corners.size(), 1U);
            EXPECT_NEAR(s.corners[0].frequencyHz, 3085.6, 0.001 * 3085.6);
            EXPECT_LE(RefinedCount(rows), 16U);
        }
    }
}

TEST(SweepRefinementTest, CornersHoldOnAnyGrid) {
    struct Case {
        const char* name;
        Circuit circuit;
        double cornerHz;
    };
    const Case cases[] = {{"rc", Circuit::RcLowPass, 1000.0},
                          {"high_pass", Circuit::HighPass, 100.0}};
    for (const Case& c : cases) {
        for (const int density : kDensities) {
            for (const double start : kStarts) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(density) +
                             " a decade from " + std::to_string(start));
                const std::vector<SweepRow> rows = RefinedSweep(c.circuit, start, 20000.0, density);
                const SweepSummary s = Summarise(rows);
                // The pass band ends 0.0004 dB (RC at 10 Hz) or less from 0 dB: its corner
                // lies within a few parts in a million of the circuit's.
                ASSERT_EQ(s.corners.size(), 1U);
                EXPECT_NEAR(s.corners[0].frequencyHz, c.cornerHz, 0.001 * c.cornerHz);
                EXPECT_FALSE(s.peak.has_value());
                EXPECT_LE(RefinedCount(rows), 4U);
            }
        }
    }
}

TEST(SweepRefinementTest, FlatAndRisingResponsesHaveNoPeak) {
    // The wire with gains that wander by the noise: no maximum stands out.
    std::vector<SweepRow> wire;
    int i = 0;
    for (const double f : LogFrequencyGrid({10, 20000, GridSpacing::PerDecade, 10})) {
        SweepRow row = RowAt(Circuit::Wire, f, false);
        row.gainDb = (i++ % 3 == 1) ? 0.004 : -0.001;
        wire.push_back(row);
    }
    EXPECT_FALSE(Summarise(wire).peak.has_value());
    EXPECT_FALSE(NextRefinement(wire).has_value());
    EXPECT_NE(SummaryText(Summarise(wire)).find("Peak gain: none"), std::string::npos);
    const std::vector<SweepRow> highPass = RefinedSweep(Circuit::HighPass, 10, 20000, 10);
    EXPECT_FALSE(Summarise(highPass).peak.has_value());
}

TEST(SweepRefinementTest, StopsWhereTheBoardGivesNoBetterPoint) {
    // A refined point that comes back clipped is left out of the readouts; the same
    // frequency is not asked for again, so the refinement ends.
    std::vector<SweepRow> rows;
    for (const double f : LogFrequencyGrid({100, 20000, GridSpacing::PerDecade, 5})) {
        rows.push_back(RowAt(Circuit::ResonantLowPass, f, false));
    }
    size_t asked = 0;
    while (const std::optional<double> f = NextRefinement(rows)) {
        SweepRow row = RowAt(Circuit::ResonantLowPass, *f, true);
        row.flags.clipped = row.gainDb > 13.0;
        InsertByFrequency(rows, row);
        ASSERT_LT(++asked, kMostRefinedPoints + 1);
    }
    EXPECT_LE(asked, kMostRefinedPoints);
}

}  // namespace
}  // namespace stimresp::app::measure
