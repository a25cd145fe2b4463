#pragma once
// A simulated board with the two requests and the descriptor of the front panel, driven the
// way the front panel drives them, events recorded in the order they are handled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "daq/ConfigureTasks.h"
#include "daq/QualvexLDD.h"
#include "daq/QualvexLibrary.h"
#include "daq/QualvexSR.h"
#include "daq/sim/SimDriver.h"
#include "support/daq/EventQueue.h"

namespace stimresp::daq::testing {

// The sampled sine that the front panel plays: amplitude * sin(2 pi cycles i / n).
inline std::vector<float> Sine(int n, double cycles, double amplitude) {
    std::vector<float> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        samples[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(cycles * (2.0 * std::numbers::pi / n) * i));
    }
    return samples;
}

// The Fourier coefficient of a signal at a whole number of cycles in its length.
inline std::complex<double> Coefficient(const std::vector<float>& x, double cycles) {
    std::complex<double> sum;
    const double n = static_cast<double>(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * cycles * static_cast<double>(i) / n);
    }
    return sum;
}

// The board's input sees its output one sample period late. In a buffer after the first one
// of a run that plays the same stimulus into every output buffer, sample i therefore sees
// stimulus sample i - 1, and sample 0 the last stimulus sample: the stimulus rotated by one.
inline std::vector<float> OneSampleLate(const std::vector<float>& stimulus) {
    std::vector<float> late(stimulus.size());
    if (!stimulus.empty()) {
        late[0] = stimulus.back();
        std::copy(stimulus.begin(), stimulus.end() - 1, late.begin() + 1);
    }
    return late;
}

struct Response {
    double gainDb;
    double phaseDegrees;
};

// Gain and phase of a settled response buffer at the stimulus frequency (whole cycles in the
// buffer), the board's one-sample latency taken out.
inline Response Measure(const std::vector<float>& stimulus, const std::vector<float>& response,
                        double cycles) {
    const std::complex<double> ratio =
        Coefficient(response, cycles) / Coefficient(OneSampleLate(stimulus), cycles);
    return {20.0 * std::log10(std::abs(ratio)), std::arg(ratio) * 180.0 / std::numbers::pi};
}

class BoardFixture : public ::testing::Test {
public:
    void SetUp() override {
        sim::RegisterSimDriver(registry);
        driver = std::dynamic_pointer_cast<sim::SimDriver>(registry.Open("*.DLL"));
        ASSERT_TRUE(driver);
        settings.clock = sim::SimClock::Virtual;
        driver->SetSettings(settings);
        sr1 = std::make_unique<QualvexSR>(queue.Poster(), registry);
        sr2 = std::make_unique<QualvexSR>(queue.Poster(), registry);
        SrEventHandlers in;
        in.taskStarted = [this] { events.push_back("in started"); };
        in.bufferFilled = [this](int16_t& index) {
            ++filled;
            if (readBuffers) {
                GetQualvexAIBuffer(*sr1, index, input);
            }
            events.push_back("in filled " + std::to_string(index));
            if (onFilled) {
                onFilled(index);
            }
        };
        in.taskDone = [this] {
            events.push_back("in done");
            inputDone = true;
        };
        in.dataLost = [this] { events.push_back("in lost"); };
        in.criticalError = [this] {
            events.push_back("in critical");
            inputDone = true;
        };
        sr1->SetEventHandlers(in);
        SrEventHandlers out;
        out.taskStarted = [this] { outputEvents.push_back("out started"); };
        out.taskDone = [this] {
            outputEvents.push_back("out done");
            outputDone = true;
        };
        out.dataLost = [this] { outputEvents.push_back("out lost"); };
        sr2->SetEventHandlers(out);
    }

    void ApplySettings() { driver->SetSettings(settings); }

    void OpenAndInitialize(int16_t device) {
        ASSERT_EQ(OpenDriver(*sr1, "", false), "qualvex-sim");
        sr2->SetString(SrProperty::ReqDllName, sr1->GetString(SrProperty::ReqDllName));
        ASSERT_EQ(InitializeDevice(*sr1, device), 0);
        ASSERT_EQ(InitializeDevice(*sr2, device), 0);
    }

    // The front panel's ConfigureTasks.
    void Configure(bool continuous, int16_t device, int16_t samples, double frequency,
                   float gain = -4.0F) {
        ConfigureTasks(*sr1, *sr2, ldd,
                       {continuous, device, samples, static_cast<float>(frequency), gain});
        input.assign(static_cast<size_t>(samples), 0.0F);
    }

    // Start: the stimulus into both output buffers, then the output and the input executed.
    void Start(std::vector<float> stimulus) {
        const auto n = static_cast<int16_t>(stimulus.size());
        PutQualvexAIBuffer(*sr2, 0, n, stimulus);
        PutQualvexAIBuffer(*sr2, 1, n, stimulus);
        sr2->Refresh();
        ASSERT_EQ(sr2->GetInt32(SrProperty::ResultCode), 0);
        sr1->Refresh();
        ASSERT_EQ(sr1->GetInt32(SrProperty::ResultCode), 0);
    }

    void RunToEnd() {
        ASSERT_TRUE(queue.RunUntil([this] { return inputDone; })) << "the run did not end";
    }

    // A whole one-shot measurement on a device; input holds buffer 1 afterwards.
    void MeasureOneShot(int16_t device, const std::vector<float>& stimulus, double frequency) {
        OpenAndInitialize(device);
        Configure(false, device, static_cast<int16_t>(stimulus.size()), frequency);
        Start(stimulus);
        RunToEnd();
    }

    DriverRegistry registry;
    std::shared_ptr<sim::SimDriver> driver;
    sim::SimSettings settings;
    EventQueue queue;
    std::unique_ptr<QualvexSR> sr1;
    std::unique_ptr<QualvexSR> sr2;
    QualvexLDD ldd{registry};

    std::vector<std::string> events;
    std::vector<std::string> outputEvents;
    std::vector<float> input;
    std::function<void(int16_t)> onFilled;
    bool readBuffers = true;
    int filled = 0;
    bool inputDone = false;
    bool outputDone = false;
};

}  // namespace stimresp::daq::testing
