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
        // 1 V of response over a noise floor of 1 microvolt.
        row.responseAmplitude = 1.0;
        row.noiseFloor = 1e-6;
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

std::vector<std::optional<double>> DelaysOf(const std::vector<SweepRow>& rows) {
    return GroupDelayOf(rows);
}

// The group delays that are reported lie within 5 % of the circuit's, on grids of 5 to 100
// points a decade; on 10 or more a decade nearly every point of the first-order circuits
// has one.
TEST(SweepResultsTest, GroupDelayIsWithinFivePercentWhereverItIsGiven) {
    struct Case {
        const char* name;
        Circuit circuit;
        double cornerHz;  // of a first-order circuit; 0 for the resonance
    };
    const Case cases[] = {{"rc", Circuit::RcLowPass, 1000.0},
                          {"high_pass", Circuit::HighPass, 100.0},
                          {"resonance", Circuit::ResonantLowPass, 0.0}};
    for (const Case& c : cases) {
        for (const int density : {5, 7, 10, 20, 50, 100}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(density) + " a decade");
            const std::vector<SweepRow> rows =
                Rows(10, 20000, static_cast<int>(std::ceil(density * std::log10(2000.0))) + 1,
                     [&](double f) { return test::AnalogResponse(c.circuit, f); });
            const std::vector<std::optional<double>> delay = DelaysOf(rows);
            ASSERT_EQ(delay.size(), rows.size());
            size_t given = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const double f = rows[i].frequencyHz;
                // phi = -atan(f / fc) (+ 90 degrees for the high-pass): the delay is
                // (1 / omega_c) / (1 + (f / fc)^2); the resonance's from its phase's slope.
                double expected = 0.0;
                if (c.cornerHz > 0.0) {
                    const double x = f / c.cornerHz;
                    expected = 1.0 / (2.0 * std::numbers::pi * c.cornerHz) / (1.0 + x * x);
                } else {
                    const double h = 1e-7;
                    expected = -(std::arg(test::AnalogResponse(c.circuit, f * (1 + h))) -
                                 std::arg(test::AnalogResponse(c.circuit, f * (1 - h)))) /
                               (2.0 * std::numbers::pi * f * 2.0 * h);
                }
                if (delay[i]) {
                    ++given;
                    EXPECT_NEAR(*delay[i], expected, 0.05 * expected) << "at " << f << " Hz";
                }
            }
            // Dense grids leave out a few points where neighbours are too close in phase for
            // a noise of a microvolt in a volt; the resonance needs 7 a decade or more.
            if (c.cornerHz > 0.0 && density >= 10) {
                EXPECT_GE(given, 9 * rows.size() / 10);
            }
            if (density >= 7) {
                EXPECT_GT(given, 0U);
            }
        }
    }
}

TEST(SweepResultsTest, GroupDelayIsLeftEmptyWherePointsAreTooCloseInPhase) {
    // The wire: no phase to speak of, the noise's only.
    std::vector<SweepRow> wire = CircuitRows(Circuit::Wire, 10, 20000, 31);
    for (size_t i = 0; i < wire.size(); ++i) {
        wire[i].dftPhaseDegrees = (i % 2 == 0 ? 1e-4 : -1e-4);
    }
    for (const std::optional<double>& d : DelaysOf(wire)) {
        EXPECT_FALSE(d.has_value());
    }
    // The RC at 10 Hz with a noisy phase: the points 0.1 degrees apart are too close for a
    // noise of 0.01 degrees (1.7e-4 radians) to give the slope to 5 %.
    std::vector<SweepRow> noisy = CircuitRows(Circuit::RcLowPass, 10, 20, 5);
    for (SweepRow& row : noisy) {
        row.noiseFloor = 1.7e-4;
    }
    for (const std::optional<double>& d : DelaysOf(noisy)) {
        EXPECT_FALSE(d.has_value());
    }
    // Fewer than four points give none.
    EXPECT_FALSE(DelaysOf(CircuitRows(Circuit::RcLowPass, 100, 10000, 3))[1].has_value());
}

struct SummaryCase {
    const char* name;
    std::vector<SweepRow> rows;
    PassBandAt passBandAt;
    double passBandDb;
    std::vector<double> corners;
    std::optional<double> bandwidth;
    std::optional<double> peakDb;  // none: no maximum inside the sweep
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
         std::nullopt,
         0.0},
        {"highpass",
         CircuitRows(Circuit::HighPass, 10, 20000, 31),
         PassBandAt::HighEnd,
         0.0,
         {100.0},
         std::nullopt,
         std::nullopt,
         0.0},
        {"wire",
         CircuitRows(Circuit::Wire, 10, 20000, 31),
         PassBandAt::LowEnd,
         0.0,
         {},
         std::nullopt,
         std::nullopt,
         0.0},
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
        ASSERT_EQ(s.peak.has_value(), c.peakDb.has_value());
        if (c.peakDb) {
            EXPECT_NEAR(*s.peakGainDb, *c.peakDb, 0.01);
            EXPECT_NEAR(*s.peakFrequencyHz, c.peakHz, 0.005 * c.peakHz);
        }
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
    // The RC is highest at its lowest frequency: no peak.
    EXPECT_FALSE(s.peak.has_value());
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
              "Peak gain: none, no gain inside the sweep stands above its neighbours by more "
              "than the noise.\n");
    EXPECT_EQ(SummaryText(Summarise(CircuitRows(Circuit::HighPass, 10, 20000, 31))),
              "Pass-band gain: -0.00 dB, at the highest frequency.\n"
              "-3 dB corner: 100.283 Hz, rising.\n"
              "Bandwidth: the band runs past the end of the sweep.\n"
              "Peak gain: none, no gain inside the sweep stands above its neighbours by more "
              "than the noise.\n");
    // The resonance: its peak, the held-output and refined points counted, the logged ones.
    std::vector<SweepRow> resonance = CircuitRows(Circuit::ResonantLowPass, 100, 20000, 24);
    resonance[23].heldOutput = true;
    resonance[10].refined = true;
    resonance[11].sweepValuesLogged = true;
    const std::string text = SummaryText(Summarise(resonance));
    EXPECT_NE(text.find("1 points flagged held-output (fewer than 16 samples per cycle): they "
                        "show the board's sampled response, not the circuit's.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Peak gain: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("1 refined points measured"), std::string::npos) << text;
    EXPECT_NE(text.find("1 points logged in the workbook with the sweep's DFT gain and phase"),
              std::string::npos)
        << text;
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
    b.heldOutput = true;
    b.refined = true;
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
    EXPECT_EQ(lines[0], (std::vector<std::string>{"frequency_hz", "samples", "rate_hz", "cycles",
                                                  "gain", "gain_db", "crest_phase_deg_lag_positive",
                                                  "dft_phase_deg_lag_negative", "crest_error_deg",
                                                  "dft_unwrapped_phase_deg", "group_delay_s",
                                                  "flags", "crest_phase_deg_lag_negative"}));
    // Two points give no group delay.
    // The crest error of the first row: a crest lag of -170 against a transform lag of 175,
    // -345 degrees, which is 15 within a turn; the second row has no crest phase.
    const std::vector<std::string> first = {
        "100", "1024", "6400", "16", "0.5", "-6.020599913279624", "-170", "-175", "15", "-175"};
    const std::vector<std::string> second = {
        "200", "1024", "6400", "16", "0.5", "-6.020599913279624", "", "175", "", "-185"};
    for (size_t row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        ASSERT_EQ(lines[row].size(), 13U);
        EXPECT_EQ(std::vector<std::string>(lines[row].begin(), lines[row].begin() + 10),
                  row == 1 ? first : second);
        EXPECT_EQ(lines[row][10], "");
    }
    EXPECT_EQ(lines[1][11], "");
    EXPECT_EQ(lines[2][11], "clipped;low-signal;held-output;refined");
    // The crest phase in the readouts' sign, a lag negative; none where there is none.
    EXPECT_EQ(lines[1][12], "170");
    EXPECT_EQ(lines[2][12], "");
    EXPECT_EQ(out.str().back(), '\n');
    const std::vector<BodePoint> points = BodePointsOf(rows);
    ASSERT_EQ(points.size(), 2U);
    EXPECT_EQ(points[1].phaseDegrees, -185.0);
    EXPECT_TRUE(points[1].flagged);
    EXPECT_FALSE(points[0].flagged);
}

// The readouts' phases lie within -180 (exclusive) to 180 with a lag negative; the crest
// phase only where the crest analysis gave one within a turn (4320.72 is the workbook's
// formula pairing crests twelve cycles apart, 378.95 one cycle apart).
TEST(SweepResultsTest, ReadoutPhasesAreWrappedAndAFailedCrestPhaseIsNone) {
    const struct {
        double degrees;
        double wrapped;
    } angles[] = {{0, 0},     {-180, 180}, {180, 180},  {540, 180},      {-540, 180},
                  {-45, -45}, {190, -170}, {-190, 170}, {4320.72, 0.72}, {-359.5, 0.5}};
    for (const auto& a : angles) {
        SCOPED_TRACE(a.degrees);
        EXPECT_NEAR(WrappedDegrees(a.degrees), a.wrapped, 1e-9);
    }
    const struct {
        const char* name;
        std::optional<double> crest;  // the workbook's, a lag positive
        std::optional<double> readout;
    } crests[] = {
        {"#ERR", std::nullopt, std::nullopt},
        {"twelve turns off", 4320.72, std::nullopt},
        {"a turn off", 378.95, std::nullopt},
        {"a lag", 45.0, -45.0},
        {"a lead", -30.0, 30.0},
        {"half a turn", 180.0, 180.0},
        {"half a turn the other way", -180.0, 180.0},
    };
    for (const auto& c : crests) {
        SCOPED_TRACE(c.name);
        SweepRow row;
        row.crestPhaseDegrees = c.crest;
        EXPECT_EQ(CrestPhaseLagNegative(row), c.readout);
    }
    // The DFT phase of a row is wrapped too: an argument of -180 reads 180.
    PlannedPoint point;
    wave::ResponseResult result;
    result.phaseDegrees = -180.0;
    EXPECT_EQ(MakeSweepRow(point, result, std::nullopt).dftPhaseDegrees, 180.0);
}

// The Bode plot's points run in ascending frequency whatever order the rows come in, the
// phase unwrapped along that order: a refined point given last lies between the grid's.
TEST(SweepResultsTest, BodePointsRunInAscendingFrequency) {
    const struct {
        float frequencyHz;
        double phase;
        bool refined;
    } given[] = {{100, -170, false}, {400, 170, false}, {800, 150, false}, {200, -178, true}};
    std::vector<SweepRow> rows;
    for (const auto& g : given) {
        SweepRow row;
        row.frequencyHz = g.frequencyHz;
        row.dftPhaseDegrees = g.phase;
        row.refined = g.refined;
        rows.push_back(row);
    }
    const std::vector<BodePoint> points = BodePointsOf(rows);
    ASSERT_EQ(points.size(), 4U);
    const double frequencies[] = {100, 200, 400, 800};
    // -170, -178, then 170 is 12 degrees further behind (-190), 150 another 20 (-210).
    const double unwrapped[] = {-170, -178, -190, -210};
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].frequencyHz, frequencies[i]);
        EXPECT_EQ(points[i].phaseDegrees, unwrapped[i]);
        EXPECT_EQ(points[i].refined, i == 1);
    }
}

}  // namespace
}  // namespace stimresp::app::measure
