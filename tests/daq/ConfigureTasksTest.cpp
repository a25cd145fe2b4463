// The front panel's task configuration, one-shot and continuous, checked property by property
// against the resulting requests: on recording objects (value and written type) and on the
// simulated board (values as the board reports them).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RecordingObjects.h"
#include "daq/ConfigureTasks.h"
#include "daq/QualvexLDD.h"
#include "daq/QualvexLibrary.h"
#include "daq/QualvexSR.h"
#include "daq/sim/SimDriver.h"
#include "support/daq/EventQueue.h"

namespace stimresp::daq {
namespace {

using testing::Describe;
using testing::RecordingDescriptor;
using testing::RecordingRequest;

constexpr int16_t kDevice = 2;
constexpr int16_t kSamples = 1000;
constexpr float kFrequency = 50000.0F;

// Expected value of every property a task configuration writes. "mode1"/"mode2" stand for
// the mode chosen for subsystem 1 and 2, "clock1" for subsystem 1's clock channel, "tics" for
// the tic count of 1/f and "gain" for the code of -4.0; the recording and the board tests
// give them their values.
struct Row {
    SrProperty id;
    const char* input;
    const char* output;
    ValueType inputType;
    ValueType outputType;
};

constexpr ValueType I16 = ValueType::Int16;
constexpr ValueType I32 = ValueType::Int32;
constexpr ValueType F32 = ValueType::Single;

std::vector<Row> ExpectedRows(bool continuous) {
    return {
        {SrProperty::DeviceNumber, "d", "d", I16, I16},
        {SrProperty::Subsystem, "1", "2", I16, I16},
        {SrProperty::RequestMode, "mode1", "mode2", I16, I16},
        {SrProperty::Operation, "0", "0", I16, I16},
        {SrProperty::TimingEvent, "8", "8", I16, I16},
        {SrProperty::ClockChannel, "253", "clock1", I16, I16},
        {SrProperty::RateDelayTics, "0", "0", I16, I16},
        {SrProperty::RateGateMode, "0", "0", I16, I16},
        {SrProperty::RateDivider, "1", "1", I16, I16},
        {SrProperty::Period, "tics", "0", I32, I16},
        {SrProperty::StartEvent, "1", "1", I16, I16},
        {SrProperty::StopEvent, continuous ? "1" : "5", continuous ? "1" : "5", I16, I16},
        {SrProperty::ChannelListOffset, "0", "0", I16, I16},
        {SrProperty::ChannelSetup, "1", "1", I16, I16},
        {SrProperty::FirstChannel, "0", "0", I16, I16},
        {SrProperty::LastChannel, "0", "0", I16, I16},
        {SrProperty::GainCode, "gain", "gain", I16, I16},
        {SrProperty::SamplesPerBuffer, "N", "N", F32, F32},
        {SrProperty::BufferCount, "2", "2", I16, I16},
        {SrProperty::BufferEventSwitch, "1", "1", I16, I16},
        {SrProperty::Flags, "0", "0", I16, I16},
    };
}

double Resolve(const std::string& symbol, const std::map<std::string, double>& symbols) {
    auto it = symbols.find(symbol);
    return it != symbols.end() ? it->second : std::stod(symbol);
}

class ConfigureTasksTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConfigureTasksTest, RecordedRequestsMatchTheTableWithTheirTypes) {
    const bool continuous = GetParam();
    RecordingRequest sr1;
    RecordingRequest sr2;
    sr1.values[SrProperty::ReqDllName] = std::string("drv");
    sr2.values[SrProperty::ReqDllName] = std::string("drv");
    sr1.tics = 200;
    sr2.tics = 201;  // the one-shot output's own period is replaced by 0
    sr1.gainCode = 9;
    sr2.gainCode = 9;
    RecordingDescriptor ldd;
    ldd.answers = {{LddProperty::AiMode2Capability, 1},  {LddProperty::AiMode3Capability, 1},
                   {LddProperty::AoMode2Capability, -1}, {LddProperty::AoMode3Capability, 1},
                   {LddProperty::AiClockChannel, 10},    {LddProperty::AoClockChannel, 11}};

    ConfigureTasks(sr1, sr2, ldd, {continuous, kDevice, kSamples, kFrequency});

    const std::map<std::string, double> symbols = {{"d", kDevice}, {"N", kSamples}, {"mode1", 2},
                                                   {"mode2", 3},   {"clock1", 10},  {"tics", 200},
                                                   {"gain", 9}};
    for (const Row& row : ExpectedRows(continuous)) {
        SCOPED_TRACE("property " + std::to_string(static_cast<int>(row.id)));
        ASSERT_TRUE(sr1.values.count(row.id));
        ASSERT_TRUE(sr2.values.count(row.id));
        EXPECT_EQ(TypeOf(sr1.values[row.id]), row.inputType) << Describe(sr1.values[row.id]);
        EXPECT_EQ(TypeOf(sr2.values[row.id]), row.outputType) << Describe(sr2.values[row.id]);
        EXPECT_EQ(AsSingle(sr1.values[row.id]), Resolve(row.input, symbols));
        EXPECT_EQ(AsSingle(sr2.values[row.id]), Resolve(row.output, symbols));
    }
    EXPECT_EQ(ldd.name, "");
    // Every query sets the name from the request and empties it again.
    int open = 0;
    for (const std::string& entry : ldd.log) {
        if (entry == "set 2 str \"drv\"") {
            EXPECT_EQ(open, 0);
            ++open;
        } else if (entry == "set 2 str \"\"") {
            EXPECT_EQ(open, 1);
            --open;
        }
    }
    EXPECT_EQ(open, 0);
    // The one-shot output still asks for its own period before the clock source replaces it.
    EXPECT_EQ(sr2.lastSeconds.size(), continuous ? 0U : 1U);
}

TEST_P(ConfigureTasksTest, SimulatedBoardRequestsMatchTheTableAndRun) {
    const bool continuous = GetParam();
    DriverRegistry registry;
    sim::RegisterSimDriver(registry);
    auto driver = std::dynamic_pointer_cast<sim::SimDriver>(registry.Open("*.DLL"));
    sim::SimSettings settings;
    settings.clock = sim::SimClock::Virtual;
    driver->SetSettings(settings);
    testing::EventQueue queue;
    QualvexSR sr1(queue.Poster(), registry);
    QualvexSR sr2(queue.Poster(), registry);
    QualvexLDD ldd(registry);
    ASSERT_EQ(OpenDriver(sr1, "", false), "qualvex-sim");
    sr2.SetString(SrProperty::ReqDllName, sr1.GetString(SrProperty::ReqDllName));
    ASSERT_EQ(InitializeDevice(sr1, kDevice), 0);
    ASSERT_EQ(InitializeDevice(sr2, kDevice), 0);

    ConfigureTasks(sr1, sr2, ldd, {continuous, kDevice, kSamples, kFrequency});

    // 1 / 50000 s is 200 tics of 100 ns; the default range (-4.0) has gain code 1; the
    // board's analog input reports modes 2 and 3 (mode 2 chosen), its output only mode 3.
    const std::map<std::string, double> symbols = {{"d", kDevice},
                                                   {"N", kSamples},
                                                   {"mode1", 2},
                                                   {"mode2", 3},
                                                   {"clock1", sim::kAiClockChannel},
                                                   {"tics", 200},
                                                   {"gain", sim::kGainCode2}};
    for (const Row& row : ExpectedRows(continuous)) {
        SCOPED_TRACE("property " + std::to_string(static_cast<int>(row.id)));
        EXPECT_EQ(sr1.GetSingle(row.id), Resolve(row.input, symbols));
        EXPECT_EQ(sr2.GetSingle(row.id), Resolve(row.output, symbols));
    }
    EXPECT_EQ(ldd.GetString(LddProperty::ReqDllName), "");

    std::vector<float> stimulus(kSamples, 0.5F);
    PutQualvexAIBuffer(sr2, 0, kSamples, stimulus);
    PutQualvexAIBuffer(sr2, 1, kSamples, stimulus);
    sr2.Refresh();
    EXPECT_EQ(sr2.GetInt32(SrProperty::ResultCode), 0);
    sr1.Refresh();
    EXPECT_EQ(sr1.GetInt32(SrProperty::ResultCode), 0);
    if (continuous) {
        EXPECT_EQ(StopTask(sr1), 0);
        EXPECT_EQ(StopTask(sr2), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ConfigureTasksTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Continuous" : "OneShot";
                         });

}  // namespace
}  // namespace stimresp::daq
