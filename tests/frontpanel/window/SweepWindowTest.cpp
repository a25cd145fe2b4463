// The Sweep window on the simulated board's virtual clock: the points it draws are those of
// the command line's sweep (the same plan through SweepRun) on every device, the window's
// event loop runs meanwhile, and Cancel keeps the points measured and leaves it usable.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "app/measure/BoardClock.h"
#include "app/measure/SweepPlan.h"
#include "app/measure/SweepRun.h"
#include "daq/Driver.h"
#include "daq/DriverRegistry.h"
#include "daq/sim/SimDriver.h"
#include "frontpanel/window/WindowSettings.h"
#include "frontpanel/window/sweep/SweepWindow.h"

namespace stimresp::frontpanel {
namespace {

namespace measure = app::measure;

// The simulated board with a gate on the start of its input runs: once `open` starts have
// passed, the next waits (on the sweep's thread) until the test lets it go, so that the test,
// not the machine's load, decides how far a sweep has got when it is cancelled.
class Gate {
public:
    explicit Gate(int open) : m_open(open) {}
    void Pass() {
        std::unique_lock lock(m_mutex);
        if (m_starts++ == m_open) {
            m_changed.wait(lock, [this] { return m_released; });
        }
    }
    void Release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_open;
    int m_starts = 0;
    bool m_released = false;
};

class GatedRequest final : public daq::DriverRequest {
public:
    GatedRequest(std::unique_ptr<daq::DriverRequest> inner, Gate& gate)
        : m_inner(std::move(inner)), m_gate(gate) {}
    int16_t Execute(const daq::RequestSettings& settings) override {
        if (settings.operation == 0 && settings.subsystem == 1) {
            m_gate.Pass();
        }
        return m_inner->Execute(settings);
    }
    int32_t TransferBuffer(const daq::RequestSettings& settings, int16_t bufferIndex,
                           int32_t firstSample, int32_t& count, std::span<float> samples,
                           int32_t conversion, float scale, float offset) override {
        return m_inner->TransferBuffer(settings, bufferIndex, firstSample, count, samples,
                                       conversion, scale, offset);
    }
    void PropertyWritten(daq::SrProperty id, const daq::RequestSettings& settings) override {
        m_inner->PropertyWritten(id, settings);
    }
    void EventDelivered(daq::SrEvent event, int16_t bufferIndex, uint64_t tag) override {
        m_inner->EventDelivered(event, bufferIndex, tag);
    }

private:
    std::unique_ptr<daq::DriverRequest> m_inner;
    Gate& m_gate;
};

class GatedDriver final : public daq::Driver {
public:
    GatedDriver(std::shared_ptr<daq::sim::SimDriver> board, Gate& gate)
        : m_board(std::move(board)), m_gate(gate) {}
    std::string Name() const override { return m_board->Name(); }
    std::unique_ptr<daq::DriverRequest> CreateRequest(
        std::shared_ptr<daq::EventSink> events) override {
        return std::make_unique<GatedRequest>(m_board->CreateRequest(std::move(events)), m_gate);
    }
    int16_t GainCode(float& gain) override { return m_board->GainCode(gain); }
    int32_t ClockTics(int16_t clockChannel, float seconds) override {
        return m_board->ClockTics(clockChannel, seconds);
    }
    int32_t DescribeDevice(int16_t device, daq::LddProperty id) override {
        return m_board->DescribeDevice(device, id);
    }

private:
    std::shared_ptr<daq::sim::SimDriver> m_board;
    Gate& m_gate;
};

class SweepWindowTest : public ::testing::Test {
protected:
    SweepWindowTest() {
        daq::sim::SimSettings settings;
        settings.clock = daq::sim::SimClock::Virtual;
        registry.Register(std::string(daq::sim::kSimDriverName),
                          [settings] { return std::make_shared<daq::sim::SimDriver>(settings); });
    }

    void Set(SweepWindow& window, const char* from, const char* to, const char* perDecade) {
        window.FromBox()->setText(from);
        window.ToBox()->setText(to);
        window.PerDecadeBox()->setText(perDecade);
    }

    bool RunToTheEnd(SweepWindow& window) {
        return QTest::qWaitFor([&] { return !window.Running(); }, 60000);
    }

    daq::DriverRegistry registry;
};

// 250 Hz to 16 kHz at 5 points a decade: the window's points are the command line's sweep of
// the same plan on the same device: the same frequencies and settings, and gain and phase
// within the board's input noise, which differs from one run to the next (four times the sum
// of the two points' noise, from their transform's noise floor, and 1e-4 dB / 0.01 degrees),
// and a timer of the window's thread fires meanwhile.
TEST_F(SweepWindowTest, ASweepOnEachDeviceDrawsTheCommandLinesPoints) {
    for (const int16_t device : {0, 1, 2, 3}) {
        SCOPED_TRACE("device " + std::to_string(device));
        SweepWindow window(registry, [device] { return device; });
        window.show();
        Set(window, "250", "16000", "5");
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(1);
        int drawn = 0;
        QObject::connect(&window, &SweepWindow::pointAdded, [&](int count) { drawn = count; });
        QTest::mouseClick(window.StartButton(), Qt::LeftButton);
        EXPECT_TRUE(window.Running());
        ASSERT_TRUE(RunToTheEnd(window));
        EXPECT_GT(ticks, 0) << "the window's event loop did not run during the sweep";

        measure::GridRequest grid{250, 16000, measure::GridSpacing::PerDecade, 5};
        measure::SweepSetup setup;
        setup.planOptions = measure::OnSimulatedBoard();
        setup.plan = measure::PlanSweep(grid, setup.planOptions);
        setup.amplitudeText = "1";
        setup.session.device = device;
        setup.session.registry = &registry;
        const size_t planned = setup.plan.size();
        measure::SweepRun direct(std::move(setup), {});
        direct.Prepare();
        const measure::SweepOutcome expected = direct.Run();

        ASSERT_TRUE(window.Outcome());
        EXPECT_FALSE(window.Outcome()->interrupted);
        EXPECT_EQ(window.PlannedPoints(), planned);
        EXPECT_EQ(drawn, static_cast<int>(planned)) << "points not drawn as they came";
        ASSERT_EQ(window.Rows().size(), expected.rows.size());
        for (size_t i = 0; i < expected.rows.size(); ++i) {
            EXPECT_EQ(window.Rows()[i].frequencyHz, expected.rows[i].frequencyHz) << i;
            EXPECT_EQ(window.Rows()[i].samples, expected.rows[i].samples) << i;
            EXPECT_EQ(window.Rows()[i].boardRate, expected.rows[i].boardRate) << i;
            const measure::SweepRow& shown = window.Rows()[i];
            const measure::SweepRow& run = expected.rows[i];
            EXPECT_NEAR(shown.gainDb, run.gainDb,
                        4.0 * (shown.GainNoiseDb() + run.GainNoiseDb()) + 1e-4)
                << i;
            EXPECT_NEAR(shown.dftPhaseDegrees, run.dftPhaseDegrees,
                        4.0 * (shown.PhaseNoiseRadians() + run.PhaseNoiseRadians()) * 180.0 /
                                3.141592653589793 +
                            0.01)
                << i;
            EXPECT_EQ(window.Rows()[i].flags, expected.rows[i].flags) << i;
        }
        EXPECT_EQ(window.StatusText().toStdString(),
                  "Swept " + std::to_string(planned) + " points.");
        EXPECT_GT(window.SummaryTable()->rowCount(), 1);
        if (device == 2) {
            const std::string picture =
                std::string(STIMRESP_TEST_BINARY_DIR) + "/sweep-window-device2.png";
            window.resize(1000, 560);
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().save(QString::fromStdString(picture))) << picture;
        }
    }
}

// The settings' boxes are kept from one window to the next in the settings' store, written at
// Start.
// Distortion ticked on device 4 (a soft clip of 1 % third harmonic at 1 V, then the RC):
// every point carries its THD, 1.03 % (-39.7 dB) where the RC passes the third harmonic
// as it passes the fundamental, falling with frequency.
TEST_F(SweepWindowTest, DistortionGivesEveryPointItsThd) {
    SweepWindow window(registry, [] { return int16_t{4}; });
    window.show();
    Set(window, "20", "2000", "2");
    window.DistortionBox()->setChecked(true);
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    ASSERT_TRUE(RunToTheEnd(window));
    ASSERT_GE(window.Rows().size(), 5U);
    for (const measure::SweepRow& row : window.Rows()) {
        ASSERT_TRUE(row.distortion) << row.frequencyHz;
    }
    EXPECT_NEAR(window.Rows().front().distortion->thdDb, -39.75, 0.1);
    EXPECT_LT(window.Rows().back().distortion->thdDb, -45.0);
}

TEST_F(SweepWindowTest, TheSettingsAreKeptForTheNextRun) {
    const std::string ini = std::string(STIMRESP_TEST_BINARY_DIR) + "/sweep-window-settings.ini";
    std::remove(ini.c_str());
    {
        WindowSettings settings(
            std::make_unique<QSettings>(QString::fromStdString(ini), QSettings::IniFormat));
        SweepWindow window(registry, [] { return int16_t{1}; });
        window.KeepSettingsIn(&settings);
        EXPECT_EQ(window.FromBox()->text(), "10");
        Set(window, "1000", "2000", "3");
        window.AmplitudeBox()->setText("0.5");
        QTest::mouseClick(window.StartButton(), Qt::LeftButton);
        ASSERT_TRUE(RunToTheEnd(window));
    }
    WindowSettings settings(
        std::make_unique<QSettings>(QString::fromStdString(ini), QSettings::IniFormat));
    SweepWindow window(registry, [] { return int16_t{1}; });
    window.KeepSettingsIn(&settings);
    EXPECT_EQ(window.FromBox()->text(), "1000");
    EXPECT_EQ(window.ToBox()->text(), "2000");
    EXPECT_EQ(window.PerDecadeBox()->text(), "3");
    EXPECT_EQ(window.AmplitudeBox()->text(), "0.5");
}

// Cancel after the second point, while the third is held at its start: the sweep ends before
// its fourth point, keeps the three it measured, and the window can sweep again.
TEST_F(SweepWindowTest, CancelKeepsThePointsSoFarAndLeavesTheWindowUsable) {
    Gate gate(2);
    daq::sim::SimSettings settings;
    settings.clock = daq::sim::SimClock::Virtual;
    auto board = std::make_shared<daq::sim::SimDriver>(settings);
    daq::DriverRegistry gated;
    gated.Register(std::string(daq::sim::kSimDriverName),
                   [&] { return std::make_shared<GatedDriver>(board, gate); });
    SweepWindow window(gated, [] { return int16_t{2}; });
    // Let go of the gate before the window waits for its sweep, whatever the test found.
    const struct Releaser {
        Gate& gate;
        ~Releaser() { gate.Release(); }
    } releaser{gate};
    window.show();
    Set(window, "100", "20000", "10");
    QObject::connect(&window, &SweepWindow::pointAdded, [&](int count) {
        if (count == 2) {
            QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
            gate.Release();
        }
    });
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    ASSERT_TRUE(RunToTheEnd(window));
    ASSERT_TRUE(window.Outcome());
    EXPECT_TRUE(window.Outcome()->interrupted);
    EXPECT_EQ(window.Rows().size(), 3U);
    EXPECT_GT(window.PlannedPoints(), 3U);
    EXPECT_EQ(window.StatusText().toStdString(),
              "Cancelled after 3 of " + std::to_string(window.PlannedPoints()) + " points.");
    EXPECT_TRUE(window.StartButton()->isEnabled());

    Set(window, "1000", "2000", "5");
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    ASSERT_TRUE(RunToTheEnd(window));
    EXPECT_FALSE(window.Outcome()->interrupted);
    EXPECT_EQ(window.Rows().size(), window.PlannedPoints());
}

// Settings the plan refuses are said in the window, and nothing runs.
TEST_F(SweepWindowTest, ARefusedPlanIsShownAndNothingRuns) {
    SweepWindow window(registry, [] { return int16_t{0}; });
    Set(window, "2000", "1000", "10");
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    EXPECT_FALSE(window.Running());
    EXPECT_FALSE(window.Outcome());
    EXPECT_FALSE(window.StatusText().isEmpty());
    EXPECT_TRUE(window.StartButton()->isEnabled());
}

}  // namespace
}  // namespace stimresp::frontpanel
