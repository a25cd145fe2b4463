// Opening drivers by name, the driver objects' property tables and their behaviour without a
// driver.

#include "daq/DriverRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "daq/BuiltInDrivers.h"
#include "daq/QualvexLDD.h"
#include "daq/QualvexLibrary.h"
#include "daq/QualvexSR.h"
#include "daq/ResultCodes.h"
#include "daq/sim/SimDriver.h"
#include "support/daq/EventQueue.h"

namespace stimresp::daq {
namespace {

using testing::EventQueue;

class DriverRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv(kDriverEnvironmentVariable)) {
            m_saved = value;
        }
        unsetenv(kDriverEnvironmentVariable);
        sim::RegisterSimDriver(registry);
    }
    void TearDown() override {
        if (m_saved) {
            setenv(kDriverEnvironmentVariable, m_saved->c_str(), 1);
        } else {
            unsetenv(kDriverEnvironmentVariable);
        }
    }

    std::string Open(const std::string& name, bool appendSuffix) {
        QualvexSR request(queue.Poster(), registry);
        return OpenDriver(request, name, appendSuffix);
    }

    DriverRegistry registry;
    EventQueue queue;

private:
    std::optional<std::string> m_saved;
};

TEST_F(DriverRegistryTest, NamesThatOpenTheSimulatedBoardAndNamesThatOpenNothing) {
    struct Case {
        const char* name;
        const char* driverName;
        bool appendSuffix;
        const char* reported;
    };
    const Case cases[] = {
        {"the pattern of an empty name", "", false, "qualvex-sim"},
        {"its own name", "qualvex-sim", false, "qualvex-sim"},
        {"any case", "QUALVEX-SIM", false, "qualvex-sim"},
        {"with the suffix", "qualvex-sim", true, ""},
        {"an unknown name", "nosuch.dll", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.driverName, c.appendSuffix), c.reported);
    }
}

TEST_F(DriverRegistryTest, EnvironmentVariableNamesTheDriverOfThePattern) {
    setenv(kDriverEnvironmentVariable, "Qualvex-Sim", 1);
    EXPECT_EQ(Open("", false), "qualvex-sim");
    setenv(kDriverEnvironmentVariable, "nosuch", 1);
    EXPECT_EQ(Open("", false), "");
    setenv(kDriverEnvironmentVariable, "", 1);
    EXPECT_EQ(Open("", false), "qualvex-sim");
}

// An opening that finds no driver says which name was asked for and which drivers there
// are; the default naming no driver is the program's own set-up, with no reason.
TEST_F(DriverRegistryTest, AnUnknownNameIsNamedWithTheDriversThereAre) {
    registry.Register("second", [] { return std::shared_ptr<Driver>(); });
    struct Case {
        const char* name;
        const char* environment;  // nullptr: unset
        const char* opened;
        std::string failure;
    };
    const Case cases[] = {
        {"bogus", "bogus", "*.DLL",
         "There is no driver \"bogus\" (STIMRESP_DAQ_DRIVER); the drivers are qualvex-sim and "
         "second"},
        {"a name asked for", nullptr, "nosuch.dll",
         "There is no driver \"nosuch.dll\"; the drivers are qualvex-sim and second"},
        {"a known name", nullptr, "QUALVEX-SIM", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.environment != nullptr) {
            setenv(kDriverEnvironmentVariable, c.environment, 1);
        } else {
            unsetenv(kDriverEnvironmentVariable);
        }
        registry.Open(c.opened);
        EXPECT_EQ(registry.OpenFailure(), c.failure);
    }
    unsetenv(kDriverEnvironmentVariable);
    registry.SetDefault("nothing registered");
    EXPECT_EQ(registry.Open("*.DLL"), nullptr);
    EXPECT_EQ(registry.OpenFailure(), "");
    EXPECT_EQ(registry.ChosenName(), "nothing registered");
    setenv(kDriverEnvironmentVariable, "jack", 1);
    EXPECT_EQ(registry.ChosenName(), "jack");
    EXPECT_EQ(DriverRegistry().UnknownDriverText("x"),
              "There is no driver \"x\"; no driver is installed");
}

TEST(BuiltInDriversTest, TheDevicesOfADriverAreListedForItsMessages) {
    EXPECT_EQ(InstalledDevicesText("qualvex-sim"),
              "the simulated board's devices are 0 (RC low-pass, corner 1 kHz), 1 (wire), 2 "
              "(resonant low-pass, 2 kHz, Q = 5), 3 (high-pass, corner 100 Hz) and 4 (soft clip, "
              "then the RC low-pass)");
    EXPECT_EQ(InstalledDevicesText(""), InstalledDevicesText("QUALVEX-SIM"));
    EXPECT_EQ(SimulatedCircuitText(sim::kInstalledDevices), "");
    setenv("STIMRESP_JACK_SETTINGS",
           "d0.output=a:out,d0.input=a:in,d2.output=b:out,d2.input=b:in,d7.output=c:o,d7.input=c:i",
           1);
    EXPECT_EQ(InstalledDevicesText("jack"),
              "the devices of the driver jack are 0, 2 and 7 (STIMRESP_JACK_SETTINGS)");
    unsetenv("STIMRESP_JACK_SETTINGS");
    EXPECT_EQ(InstalledDevicesText("some other"), "");
}

TEST_F(DriverRegistryTest, EveryNameOfOneDriverReachesTheSameInstance) {
    EXPECT_EQ(registry.Open("*.DLL"), registry.Open("qualvex-sim"));
    EXPECT_EQ(registry.Open(""), nullptr);
}

// A bad setting opens no board at all, rather than one with the defaults (a real-time clock
// where the virtual one was asked for): the opening finds no driver, and standard error names
// every bad item.
TEST(SimSettingsVariableTest, ABadSettingOpensNoBoardAndNamesEveryBadItem) {
    setenv(sim::kSimSettingsVariable, "clock=virtual, zzz, seed=-1", 1);
    DriverRegistry registry;
    sim::RegisterSimDriver(registry);
    ::testing::internal::CaptureStderr();
    const std::shared_ptr<Driver> driver = registry.Open("*.DLL");
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv(sim::kSimSettingsVariable);
    EXPECT_EQ(driver, nullptr);
    const std::string reason =
        "STIMRESP_SIM_SETTINGS: bad simulated-board settings \"zzz\", \"seed=-1\"; the "
        "simulated board is not opened";
    EXPECT_EQ(err, reason + "\n");
    EXPECT_EQ(registry.OpenFailure(), reason);
    // Asked again at the next opening, which succeeds once the setting is mended.
    setenv(sim::kSimSettingsVariable, "clock=virtual", 1);
    EXPECT_NE(registry.Open("*.DLL"), nullptr);
    unsetenv(sim::kSimSettingsVariable);
    EXPECT_EQ(registry.OpenFailure(), "");
}

TEST(SimSettingsVariableTest, DriverTakesItsSettingsFromTheEnvironmentWhenLoaded) {
    setenv(sim::kSimSettingsVariable, "clock=virtual, seed=5, fail-init=3", 1);
    DriverRegistry registry;
    sim::RegisterSimDriver(registry);
    auto driver = std::dynamic_pointer_cast<sim::SimDriver>(registry.Open("qualvex-sim"));
    unsetenv(sim::kSimSettingsVariable);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->Settings().clock, sim::SimClock::Virtual);
    EXPECT_EQ(driver->Settings().seed, 5U);
    EXPECT_EQ(driver->Settings().failInitialization, 3);
}

TEST(BuiltInDriversTest, SimulatedBoardIsBuiltInAndTheDefault) {
    EXPECT_EQ(BuiltInDriverRegistry().Names(), (std::vector<std::string>{"qualvex-sim", "jack"}));
    if (std::getenv(kDriverEnvironmentVariable) == nullptr) {
        ASSERT_TRUE(BuiltInDriverRegistry().Open("*.DLL"));
        EXPECT_EQ(BuiltInDriverRegistry().Open("*.DLL")->Name(), "qualvex-sim");
    }
}

TEST_F(DriverRegistryTest, RequestWithoutDriverRefusesEverything) {
    QualvexSR request(queue.Poster(), registry);
    float gain = -4.0F;
    EXPECT_EQ(request.GainCode(gain), QualvexSR::kNoGainCode);
    EXPECT_EQ(request.ClockTics(253, 0.001F), 0);
    std::vector<float> data(4);
    int16_t index = 0;
    int32_t count = 4;
    EXPECT_NE(request.TransferBuffer(index, 0, count, data, 4, 0.0F, 0.0F), kTransferSuccess);
    request.Refresh();
    EXPECT_EQ(request.GetInt32(SrProperty::ResultCode), ToInt16(SrResult::NoDriver));
    // CloseDriver gives the driver up: the name reads back empty.
    OpenDriver(request, "", false);
    CloseDriver(request);
    EXPECT_EQ(request.GetString(SrProperty::ReqDllName), "");
    request.Refresh();
    EXPECT_EQ(request.GetInt32(SrProperty::ResultCode), ToInt16(SrResult::NoDriver));
}

TEST_F(DriverRegistryTest, RequestPropertiesKeepTheirDeclaredTypes) {
    QualvexSR request(queue.Poster(), registry);
    request.SetSingle(SrProperty::SamplesPerBuffer, 1000.0F);
    EXPECT_EQ(request.GetInt32(SrProperty::SamplesPerBuffer), 1000);
    request.SetInt16(SrProperty::Period, 0);
    EXPECT_EQ(request.GetInt32(SrProperty::Period), 0);
    request.SetInt32(SrProperty::Period, 100000);
    EXPECT_EQ(request.GetInt32(SrProperty::Period), 100000);
    EXPECT_THROW(request.GetInt16(SrProperty::Period), DispatchError);  // does not fit
    EXPECT_THROW(request.SetInt32(SrProperty::BufferCount, 70000), DispatchError);
    EXPECT_THROW(request.SetInt16(SrProperty::ResultCode, 0), DispatchError);
    EXPECT_THROW(request.SetInt16(static_cast<SrProperty>(999), 0), DispatchError);
    EXPECT_THROW(request.GetInt16(static_cast<SrProperty>(999)), DispatchError);
    EXPECT_THROW(request.SetString(SrProperty::DeviceNumber, "1"), DispatchError);
}

TEST_F(DriverRegistryTest, DescriptorAnswersForTheNamedDriverAndDevice) {
    QualvexLDD ldd(registry);
    EXPECT_EQ(ldd.GetInt32(LddProperty::AiClockChannel), QualvexLDD::kAbsent);
    ldd.SetString(LddProperty::ReqDllName, "qualvex-sim");
    EXPECT_EQ(ldd.GetString(LddProperty::ReqDllName), "qualvex-sim");
    ldd.SetInt16(LddProperty::Device, 3);
    EXPECT_EQ(ldd.GetInt32(LddProperty::AiClockChannel), sim::kAiClockChannel);
    EXPECT_EQ(ldd.GetInt32(LddProperty::AoMode2Capability), sim::kAbsent);
    ldd.SetInt16(LddProperty::Device, 5);
    EXPECT_EQ(ldd.GetInt32(LddProperty::AiClockChannel), QualvexLDD::kAbsent);
    ldd.SetInt16(LddProperty::Device, 0);
    ldd.SetString(LddProperty::ReqDllName, "");
    EXPECT_EQ(ldd.GetString(LddProperty::ReqDllName), "");
    EXPECT_EQ(ldd.GetInt32(LddProperty::AiClockChannel), QualvexLDD::kAbsent);
    EXPECT_THROW(ldd.GetInt32(static_cast<LddProperty>(40)), DispatchError);
}

TEST_F(DriverRegistryTest, EventsQueuedForADestroyedRequestDoNothing) {
    auto driver = std::dynamic_pointer_cast<sim::SimDriver>(registry.Open("*.DLL"));
    sim::SimSettings settings;
    settings.clock = sim::SimClock::Virtual;
    driver->SetSettings(settings);
    QualvexLDD ldd(registry);
    std::vector<std::string> handled;
    {
        QualvexSR request(queue.Poster(), registry);
        SrEventHandlers handlers;
        handlers.taskStarted = [&] { handled.push_back("started"); };
        handlers.bufferFilled = [&](int16_t&) { handled.push_back("filled"); };
        handlers.taskDone = [&] { handled.push_back("done"); };
        request.SetEventHandlers(handlers);
        OpenDriver(request, "", false);
        ASSERT_EQ(InitializeDevice(request, 1), 0);
        SetupContinuousInputTask(request, ldd, 1, 1, 0, -4.0F, 1000.0F, 10, 2, 1);
        request.Refresh();
        ASSERT_EQ(request.GetInt32(SrProperty::ResultCode), 0);
    }
    queue.RunPending();
    EXPECT_TRUE(handled.empty());
}

}  // namespace
}  // namespace stimresp::daq
