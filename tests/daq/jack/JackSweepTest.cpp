// `stimresp sweep` on the JACK driver through the circuit clients: every point against the
// client's exact discrete response at the server's rate, the -3 dB corner, and the latency
// the driver measured on the reference against the delay the clients add.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "JackTestGraph.h"
#include "daq/sim/TestCircuit.h"

namespace stimresp::test::jack {
namespace {

using daq::sim::CircuitKind;
using daq::sim::TestCircuit;

constexpr double kServerRate = 48000.0;
constexpr int kHiddenDelay = 2 * 256 + 37;

// The client's response at f: its TestCircuit driven by cos and sin at the server's rate to
// steady state; (y_cos + j y_sin) e^(-j w n) is H(e^(j w)) (the circuits are linear).
std::complex<double> DiscreteResponse(CircuitKind kind, double frequencyHz) {
    TestCircuit c(kind, 1.0 / kServerRate);
    TestCircuit s(kind, 1.0 / kServerRate);
    const double w = 2.0 * std::numbers::pi * frequencyHz / kServerRate;
    constexpr int kSteps = 96000;  // 2 s: every circuit has settled to rounding
    double yc = 0.0;
    double ys = 0.0;
    for (int n = 0; n <= kSteps; ++n) {
        yc = c.Step(std::cos(w * n));
        ys = s.Step(std::sin(w * n));
    }
    return std::complex<double>(yc, ys) * std::polar(1.0, -w * kSteps);
}

double Db(std::complex<double> h) {
    return 20.0 * std::log10(std::abs(h));
}

// The frequency between lowHz and highHz where the response in dB crosses `level`.
double Crossing(CircuitKind kind, double level, double lowHz, double highHz) {
    const bool fallingUp = Db(DiscreteResponse(kind, lowHz)) > level;
    for (int i = 0; i < 60; ++i) {
        const double mid = std::sqrt(lowHz * highHz);
        if ((Db(DiscreteResponse(kind, mid)) > level) == fallingUp) {
            lowHz = mid;
        } else {
            highHz = mid;
        }
    }
    return std::sqrt(lowHz * highHz);
}

struct Row {
    double frequencyHz;  // what the board played: rate * cycles / samples
    double gainDb;
    double phaseDegrees;  // the transform's, a lag negative
};

std::vector<Row> ReadCsv(const std::filesystem::path& path) {
    std::vector<Row> rows;
    std::istringstream in(ReadText(path));
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string field;
        while (std::getline(cells, field, ',')) {
            fields.push_back(field);
        }
        const double samples = std::stod(fields.at(1));
        const double rate = std::stod(fields.at(2));
        const double cycles = std::stod(fields.at(3));
        rows.push_back({rate * cycles / samples, std::stod(fields.at(5)), std::stod(fields.at(7))});
    }
    return rows;
}

// The corners the summary prints: "-3 dB corner: 1002.3 Hz, falling."
std::vector<double> Corners(const std::string& text) {
    std::vector<double> corners;
    const std::string key = "-3 dB corner: ";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        corners.push_back(std::stod(text.substr(at + key.size())));
    }
    return corners;
}

struct SweepCase {
    const char* name;
    CircuitKind kind;
    const char* circuit;
    bool reference;
    int hiddenDelay;
    const char* from;
    const char* to;
    const char* perDecade;
    double gainToleranceDb;
    double phaseToleranceDegrees;
    bool checkCorner;
    // Both paths through an interface of this gain and half a sample of delay (0: none),
    // which the division by the reference must take out.
    double interfaceGain = 0.0;
};

class JackSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(JackSweep, EveryPointMatchesTheClientsDiscreteResponse) {
    const SweepCase& c = GetParam();
    JackTestGraph graph(c.name);
    std::vector<ClientOptions> clients{{.name = "dut",
                                        .circuit = c.circuit,
                                        .delay = c.hiddenDelay,
                                        .interfaceGain = c.interfaceGain}};
    std::string settings = "d0.output=dut:in,d0.input=dut:out";
    if (c.reference) {
        clients.push_back({.name = "ref",
                           .circuit = "wire",
                           .delay = c.hiddenDelay,
                           .interfaceGain = c.interfaceGain});
        settings = "d0.output=dut:in+ref:in,d0.input=dut:out,d0.reference=ref:out";
    }
    graph.AddClients(clients);
    const std::filesystem::path csv = graph.Folder() / "sweep.csv";
    int xruns = 0;
    const ProgramRun run = graph.RunProgramThroughXruns(
        {"sweep", "--device", "0", "--from", c.from, "--to", c.to, "--per-decade", c.perDecade,
         "--settle", "16", "--csv", csv.string()},
        settings, std::chrono::seconds(90), &xruns);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    RecordProperty("seconds", std::to_string(run.seconds));
    RecordProperty("xruns", xruns);

    // The loop through the clients: their delay and the period of the feedback crossing.
    auto latency = [&c](int frames) {
        return "latency " + std::to_string(frames) + " samples, " +
               (c.reference ? "measured from the reference" : "the ports report 0 + 256");
    };
    const int loop = 256 + c.hiddenDelay;
    // The interface's half a sample more is found as either whole number beside it.
    EXPECT_TRUE(run.err.find(latency(loop)) != std::string::npos ||
                (c.interfaceGain != 0.0 && run.err.find(latency(loop + 1)) != std::string::npos))
        << run.err;
    if (c.reference) {
        EXPECT_NE(run.err.find("the response is divided by the reference"), std::string::npos)
            << run.err;
    }

    const std::vector<Row> rows = ReadCsv(csv);
    ASSERT_GE(rows.size(), 7U);
    double worstGain = 0.0;
    double worstPhase = 0.0;
    std::cout << c.name << ": frequency Hz, gain dB, exact dB, phase degrees, exact degrees\n";
    for (const Row& row : rows) {
        const std::complex<double> h = DiscreteResponse(c.kind, row.frequencyHz);
        const double exactPhase = std::arg(h) * 180.0 / std::numbers::pi;
        const double gainError = row.gainDb - Db(h);
        double phaseError = row.phaseDegrees - exactPhase;
        phaseError -= 360.0 * std::round(phaseError / 360.0);
        std::cout << c.name << ": " << row.frequencyHz << ", " << row.gainDb << ", " << Db(h)
                  << ", " << row.phaseDegrees << ", " << exactPhase << '\n';
        worstGain = std::max(worstGain, std::abs(gainError));
        worstPhase = std::max(worstPhase, std::abs(phaseError));
        EXPECT_LE(std::abs(gainError), c.gainToleranceDb) << row.frequencyHz << " Hz";
        EXPECT_LE(std::abs(phaseError), c.phaseToleranceDegrees) << row.frequencyHz << " Hz";
    }
    if (HasFailure()) {
        std::cout << ReadText(csv) << run.err;
    }
    std::cout << c.name << ": " << rows.size() << " points in " << run.seconds
              << " s (runs lost to xruns: " << xruns << "), worst gain error " << worstGain
              << " dB, worst phase error " << worstPhase << " degrees\n";

    if (c.checkCorner) {
        // The summary's rule: the pass band is the flat end of the sweep, the corner where
        // the gain is 3.01 dB below it.
        const bool lowPass = c.kind != CircuitKind::HighPass;
        const double passBandHz = lowPass ? rows.front().frequencyHz : rows.back().frequencyHz;
        const double level = Db(DiscreteResponse(c.kind, passBandHz)) - 3.0102999566398121;
        const double exact =
            Crossing(c.kind, level, rows.front().frequencyHz, rows.back().frequencyHz);
        const std::vector<double> corners = Corners(run.out);
        ASSERT_EQ(corners.size(), 1U) << run.out;
        EXPECT_NEAR(corners[0], exact, 0.01 * exact) << run.out;
        std::cout << c.name << ": corner " << corners[0] << " Hz against " << exact
                  << " Hz exact\n";
    }
}

// 20 Hz to 20 kHz at 3 points a decade for every point's accuracy; 10 a decade around the
// first-order corners, which the summary interpolates between points.
INSTANTIATE_TEST_SUITE_P(
    Circuits, JackSweep,
    ::testing::Values(SweepCase{"RcWithReference", CircuitKind::RcLowPass, "rc", true, kHiddenDelay,
                                "20", "20000", "3", 0.05, 0.5, false},
                      SweepCase{"ResonantWithReference", CircuitKind::ResonantLowPass, "resonant",
                                true, kHiddenDelay, "20", "20000", "3", 0.05, 0.5, false},
                      SweepCase{"HighPassWithReference", CircuitKind::HighPass, "highpass", true,
                                kHiddenDelay, "20", "20000", "3", 0.05, 0.5, false},
                      SweepCase{"RcCornerWithReference", CircuitKind::RcLowPass, "rc", true,
                                kHiddenDelay, "100", "10000", "10", 0.05, 0.5, true},
                      SweepCase{"HighPassCornerWithReference", CircuitKind::HighPass, "highpass",
                                true, kHiddenDelay, "40", "4000", "10", 0.05, 0.5, true},
                      SweepCase{"RcWithoutReferenceReportedLatencyExact", CircuitKind::RcLowPass,
                                "rc", false, 0, "20", "20000", "3", 0.05, 1.0, false},
                      // Without the division the interface would show as -6 dB, a half turn
                      // and its own roll-off (-11.7 dB and 75 degrees more at 20 kHz).
                      SweepCase{"RcThroughAnInterfaceDividedByTheReference", CircuitKind::RcLowPass,
                                "rc", true, kHiddenDelay, "20", "20000", "3", 0.05, 0.5, false,
                                -0.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stimresp::test::jack
