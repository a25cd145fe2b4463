// The sweep's results: phase unwrapping, group delay, the summary of the circuits' responses
// (corners, bandwidth, peak, pass band) and the CSV text.

#include "app/measure/SweepResults.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/CircuitResponse.h"

namespace stimresp::app::measure {
namespace {

using test::Circuit;

// Rows of a response on the log grid from `from` to `to`, gain and phase of h.
template <typename Response>
std::vector<SweepRow> Rows(double from, double to, int points, Response h) {
    std::vector<SweepRow> rows;
    for (const double f : LogFrequencyGrid({from, to, GridSpacing::Points, points})) {
        const std::complex<double> g = h(f);
        SweepRow row;
        row.frequencyHz = static_cast<float>(f);
        row.gain = std::abs(g);
        row.gainDb = test::Decibels(g);
        row.dftPhaseDegrees = test::Degrees(g);
        rows.push_back(row);
    }
    return rows;
}

std::vector<SweepRow> CircuitRows(Circuit circuit, double from, double to, int points) {
    return Rows(from, to, points, [&](double f) { return test::AnalogResponse(circuit, f); });
}

TEST(SweepResultsTest, UnwrappingFollowsThePhaseThroughEveryTurn) {
    struct Case {
        const char* name;
        std::vector<double> wrapped;
        std::vector<double> unwrapped;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"no_wrap", {10, -50, -170}, {10, -50, -170}},
        {"through_minus_180", {-170, 175, 100, 10}, {-170, -185, -260, -350}},
        {"two_turns_down", {0, -120, 120, 0, -120, 120}, {0, -120, -240, -360, -480, -600}},
        {"upward", {170, -175}, {170, 185}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnwrapPhase(c.wrapped), c.unwrapped);
    }
}

TEST(SweepResultsTest, GroupDelayOfTheRcIsItsTimeConstantBelowTheCorner) {
    // phi = -atan(f / fc): -d(phi)/d(omega) = (1 / omega_c) / (1 + (f / fc)^2).
    const std::vector<SweepRow> rows = CircuitRows(Circuit::RcLowPass, 10, 20000, 61);
    std::vector<double> f;
    std::vector<double> phase;
    for (const SweepRow& row : rows) {
        f.push_back(row.frequencyHz);
        phase.push_back(row.dftPhaseDegrees);
    }
    const std::vector<std::optional<double>> delay = GroupDelay(f, UnwrapPhase(phase));
    ASSERT_EQ(delay.size(), rows.size());
    const double tau = 1.0 / (2.0 * std::numbers::pi * 1000.0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const double x = f[i] / 1000.0;
        const double expected = tau / (1.0 + x * x);
        ASSERT_TRUE(delay[i].has_value());
        // Three-point differences inside (error below 1 % at 20 points a decade); the ends
        // are first-order.
        const double tolerance = (i == 0 || i + 1 == rows.size()) ? 0.12 : 0.01;
        EXPECT_NEAR(*delay[i], expected, tolerance * expected) << "at " << f[i] << " Hz";
    }
    EXPECT_FALSE(GroupDelay(std::vector<double>{100.0}, std::vector<double>{-5.0})[0]);
}

struct SummaryCase {
    const char* name;
    std::vector<SweepRow> rows;
    PassBandAt passBandAt;
    double passBandDb;
    std::vector<double> corners;
    std::optional<double> bandwidth;
    double peakDb;
    double peakHz;
};

TEST(SweepResultsTest, SummaryReadsTheCircuitsCornersBandwidthAndPeak) {
    // A band-pass: the 100 Hz high-pass times a 10 kHz low-pass, both ends sloping, so the
    // peak is the reference.
    const auto bandPass = [](double f) {
        return test::AnalogResponse(Circuit::HighPass, f) /
               (1.0 + std::complex<double>(0.0, f / 10000.0));
    };
    // True corners, bandwidths and peaks; the linear interpolation between grid points
    // reads the corners within 0.5 % on 10 points a decade.
    const SummaryCase cases[] = {
        {"rc",
         CircuitRows(Circuit::RcLowPass, 10, 20000, 31),
         PassBandAt::LowEnd,
         -0.0004,
         {1000.0},
         1000.0,
         -0.0004,
         10.0},
        {"highpass",
         CircuitRows(Circuit::HighPass, 10, 20000, 31),
         PassBandAt::HighEnd,
         0.0,
         {100.0},
         std::nullopt,
         0.0,
         20000.0},
        {"wire",
         CircuitRows(Circuit::Wire, 10, 20000, 31),
         PassBandAt::LowEnd,
         0.0,
         {},
         std::nullopt,
         0.0,
         10.0},
        // The resonance on 100 points a decade: its maximum lies at f0 sqrt(1 - 1 / (2 Q^2))
        // = 1979.9 Hz, Q / sqrt(1 - 1 / (4 Q^2)) = 14.023 dB; the one corner, where the gain
        // falls 3 dB below the pass band at 10 Hz, is at 1.5428 f0 = 3085.6 Hz.
        {"resonance",
         CircuitRows(Circuit::ResonantLowPass, 10, 20000, 331),
         PassBandAt::LowEnd,
         0.0,
         {3085.6},
         3085.6,
         14.023,
         1979.9},
        // Peak at 1 kHz of 2 * 10 log10(100 / 101) dB; corners 3.01 dB below it.
        {"band_pass",
         Rows(1, 1000000, 61, bandPass),
         PassBandAt::Peak,
         -0.0864,
         {98.058, 10198.06},
         10100.0,
         -0.0864,
         1000.0},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SweepSummary s = Summarise(c.rows);
        EXPECT_EQ(s.pointsUsed, c.rows.size());
        EXPECT_EQ(s.passBandAt, c.passBandAt);
        ASSERT_TRUE(s.passBandGainDb.has_value());
        EXPECT_NEAR(*s.passBandGainDb, c.passBandDb, 0.001);
        ASSERT_EQ(s.corners.size(), c.corners.size());
        for (size_t i = 0; i < c.corners.size(); ++i) {
            EXPECT_NEAR(s.corners[i].frequencyHz, c.corners[i], 0.005 * c.corners[i]);
        }
        EXPECT_EQ(s.bandwidthHz.has_value(), c.bandwidth.has_value());
        if (s.bandwidthHz && c.bandwidth) {
            EXPECT_NEAR(*s.bandwidthHz, *c.bandwidth, 0.005 * *c.bandwidth);
        }
        EXPECT_NEAR(*s.peakGainDb, c.peakDb, 0.01);
        EXPECT_NEAR(*s.peakFrequencyHz, c.peakHz, 0.005 * c.peakHz);
    }
}

TEST(SweepResultsTest, SummaryLeavesOutFlaggedPointsButNotFewSamplesPerCycle) {
    std::vector<SweepRow> rows = CircuitRows(Circuit::RcLowPass, 10, 20000, 31);
    // A clipped point that reads far too high where the corner is would put a false peak
    // and two false corners there.
    rows[19].gainDb = 10.0;
    rows[19].flags.clipped = true;
    rows[30].flags.fewSamplesPerCycle = true;
    const SweepSummary s = Summarise(rows);
    EXPECT_EQ(s.pointsUsed, 30U);
    EXPECT_EQ(s.pointsLeftOut, 1U);
    ASSERT_EQ(s.corners.size(), 1U);
    EXPECT_NEAR(s.corners[0].frequencyHz, 1000.0, 10.0);
    EXPECT_TRUE(s.corners[0].falling);
    EXPECT_EQ(*s.peakFrequencyHz, 10.0);
    EXPECT_EQ(Summarise({}).pointsUsed, 0U);
    EXPECT_EQ(SummaryText(Summarise({})), "No point to summarise.\n");
}

TEST(SweepResultsTest, SummaryTextSaysWhatWasFound) {
    // The corners interpolated linearly in dB against log frequency between the grid
    // points on either side (computed apart from the code: 995.82 Hz and 100.283 Hz).
    std::vector<SweepRow> rows = CircuitRows(Circuit::RcLowPass, 10, 20000, 31);
    rows[3].flags.notSettled = true;
    EXPECT_EQ(SummaryText(Summarise(rows)),
              "1 flagged points left out of the summary, 30 used.\n"
              "Pass-band gain: -0.00 dB, at the lowest frequency.\n"
              "-3 dB corner: 995.82 Hz, falling.\n"
              "Bandwidth: 995.82 Hz.\n"
              "Peak gain: -0.00 dB at 10 Hz.\n");
    EXPECT_EQ(SummaryText(Summarise(CircuitRows(Circuit::HighPass, 10, 20000, 31))),
              "Pass-band gain: -0.00 dB, at the highest frequency.\n"
              "-3 dB corner: 100.283 Hz, rising.\n"
              "Bandwidth: the band runs past the end of the sweep.\n"
              "Peak gain: -0.00 dB at 20000 Hz.\n");
}

TEST(SweepResultsTest, CsvHasOneLinePerPointWithTheDerivedColumns) {
    SweepRow a;
    a.frequencyHz = 100.0F;
    a.samples = 1024;
    a.samplingFrequency = 6400.0;
    a.cycles = 16.0F;
    a.gain = 0.5;
    a.gainDb = -6.0205999132796242;
    a.crestPhaseDegrees = -170.0;
    a.dftPhaseDegrees = -175.0;
    SweepRow b = a;
    b.frequencyHz = 200.0F;
    b.crestPhaseDegrees.reset();
    b.dftPhaseDegrees = 175.0;  // 10 degrees further behind: unwrapped -185
    b.flags.clipped = true;
    b.flags.lowSignal = true;
    const std::vector<SweepRow> rows = {a, b};
    std::ostringstream out;
    WriteSweepCsv(out, rows);
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream fieldStream(line);
        for (std::string field; std::getline(fieldStream, field, ',');) {
            fields.push_back(field);
        }
        if (!line.empty() && line.back() == ',') {
            fields.emplace_back();
        }
        lines.push_back(fields);
    }
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0],
              (std::vector<std::string>{"frequency_hz", "samples", "rate_hz", "cycles", "gain",
                                        "gain_db", "crest_phase_deg_lag_positive",
                                        "dft_phase_deg_lag_negative", "crest_error_deg",
                                        "dft_unwrapped_phase_deg", "group_delay_s", "flags"}));
    // Group delay of 10 degrees more lag over one octave: (10 pi / 180) / ln 2 / (2 pi f).
    const double slope = (10.0 * std::numbers::pi / 180.0) / std::log(2.0);
    const double delays[] = {slope / (2.0 * std::numbers::pi * 100.0),
                             slope / (2.0 * std::numbers::pi * 200.0)};
    // The crest error of the first row: a crest lag of -170 against a transform lag of 175,
    // -345 degrees, which is 15 within a turn; the second row has no crest phase.
    const std::vector<std::string> first = {
        "100", "1024", "6400", "16", "0.5", "-6.020599913279624", "-170", "-175", "15", "-175"};
    const std::vector<std::string> second = {
        "200", "1024", "6400", "16", "0.5", "-6.020599913279624", "", "175", "", "-185"};
    for (size_t row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(lines[row].size(), 12U);
        EXPECT_EQ(std::vector<std::string>(lines[row].begin(), lines[row].begin() + 10),
                  row == 1 ? first : second);
        EXPECT_NEAR(std::stod(lines[row][10]), delays[row - 1], 1e-12);
    }
    EXPECT_EQ(lines[1][11], "");
    EXPECT_EQ(lines[2][11], "clipped;low-signal");
    EXPECT_EQ(out.str().back(), '\n');
    const std::vector<BodePoint> points = BodePointsOf(rows);
    ASSERT_EQ(points.size(), 2U);
    EXPECT_EQ(points[1].phaseDegrees, -185.0);
    EXPECT_TRUE(points[1].flagged);
    EXPECT_FALSE(points[0].flagged);
}

}  // namespace
}  // namespace stimresp::app::measure
