// The Sweep window on the panel itself, over the simulated board on its virtual clock: the
// points it draws are those of the command line's sweep (the same plan through SweepRun) on
// every device, the panel's boxes and grid follow the points, the event loop runs meanwhile,
// Cancel stops the run under way and keeps the points measured, and the panel is usable
// after; the settings are kept; the log goes into the panel's layout workbook.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../BoardForTests.h"
#include "app/measure/BoardClock.h"
#include "app/measure/SweepPlan.h"
#include "app/measure/SweepRun.h"
#include "common/Dialogs.h"
#include "frontpanel/window/Acquire.h"
#include "frontpanel/window/WindowSettings.h"
#include "frontpanel/window/sweep/BodePlotView.h"
#include "frontpanel/window/sweep/SweepSettingsForm.h"
#include "frontpanel/window/sweep/SweepWindow.h"

namespace stimresp::frontpanel {
namespace {

namespace measure = app::measure;
using testing::TemporaryFolder;
using testing::TestBoard;

constexpr double kPi = 3.141592653589793;

class SweepWindowTest : public ::testing::Test {
protected:
    // The panel on device, loaded and shown, and the Sweep window on it.
    void Open(int16_t device) {
        FrontPanelOptions options;
        options.registry = &board.registry;
        options.programFolder = folder.Path();
        options.firstDevice = device;
        options.bufferRead = [this](int16_t, std::span<const float>) {
            ++buffersRead;
            if (onBuffer) {
                onBuffer();
            }
        };
        sweep.reset();
        panel = std::make_unique<Acquire>(dialogs, options);
        panel->SetEndFunction([](int) {});
        panel->Load();
        ASSERT_FALSE(panel->Ended());
        panel->show();
        sweep = std::make_unique<SweepWindow>(*panel);
        sweep->show();
    }

    void Set(const char* from, const char* to, const char* points, bool inAll = false) {
        SweepSettingsForm& form = sweep->Form();
        form.FromBox()->setText(from);
        form.ToBox()->setText(to);
        form.PointsBox()->setText(points);
        form.SpacingBox()->setCurrentIndex(inAll ? 1 : 0);
    }

    void StartAndWait() {
        QTest::mouseClick(sweep->StartButton(), Qt::LeftButton);
        ASSERT_TRUE(sweep->Running()) << sweep->StatusText().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sweep->Running(); }, 120000));
    }

    // A one-shot run from the panel's own Start, to its end.
    void RunThePanel() {
        ASSERT_TRUE(panel->IsEnabled(Control::cmdStart));
        QTest::mouseClick(panel->Widget(Control::cmdStart), Qt::LeftButton);
        ASSERT_TRUE(panel->RunEventsUntil(
            [&] {
                return panel->IsEnabled(Control::cmdStart) &&
                       panel->Text(Control::StatusLabel) == "Stopped.";
            },
            std::chrono::seconds(20)))
            << panel->Text(Control::StatusLabel);
    }

    // The same sweep as the command line runs it (its own panel on the same board).
    measure::SweepOutcome CommandLineSweep(const measure::GridRequest& grid, int16_t device) {
        measure::SweepSetup setup;
        setup.planOptions = measure::OnSimulatedBoard();
        setup.plan = measure::PlanSweep(grid, setup.planOptions);
        setup.amplitudeText = "1";
        setup.session.device = device;
        setup.session.registry = &board.registry;
        measure::SweepRun direct(std::move(setup), {});
        direct.Prepare();
        return direct.Run();
    }

    TestBoard board;
    TemporaryFolder folder;
    common::ScriptedDialogs dialogs;
    int buffersRead = 0;
    std::function<void()> onBuffer;
    std::unique_ptr<Acquire> panel;
    std::unique_ptr<SweepWindow> sweep;  // last: gone before the panel
};

// 250 Hz to 16 kHz at 5 points a decade, without the refinement: the window's points are the
// command line's sweep of the same plan on the same device: the same frequencies and
// settings, and gain and phase within the board's input noise, which differs from one run to
// the next (four times the sum of the two points' noise, from their transform's noise floor,
// and 1e-4 dB / 0.01 degrees); every point is on the plot; a timer of the window's thread
// fires meanwhile; the panel ends showing the last point's settings, its grid the last
// buffer, and it runs again from its own Start.
TEST_F(SweepWindowTest, ASweepOnEachDeviceDrawsTheCommandLinesPointsThroughThePanel) {
    for (const int16_t device : {0, 1, 2, 3}) {
        SCOPED_TRACE("device " + std::to_string(device));
        Open(device);
        Set("250", "16000", "5");
        sweep->Form().RefineBox()->setChecked(false);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(1);
        int drawn = 0;
        int ticksAtFirstPoint = -1;
        int ticksAtSecondPoint = -1;
        QObject::connect(sweep.get(), &SweepWindow::pointAdded, [&](int count) {
            drawn = count;
            if (count == 1) {
                ticksAtFirstPoint = ticks;
            } else if (count == 2) {
                ticksAtSecondPoint = ticks;
            }
        });
        StartAndWait();
        // Between the first point and the second only the second's run lets events through.
        EXPECT_GT(ticksAtSecondPoint, ticksAtFirstPoint)
            << "the event loop did not run during the second point";

        const measure::GridRequest grid{250, 16000, measure::GridSpacing::PerDecade, 5};
        const std::vector<measure::PlannedPoint> plan =
            measure::PlanSweep(grid, measure::OnSimulatedBoard());
        const measure::SweepOutcome expected = CommandLineSweep(grid, device);
        ASSERT_TRUE(sweep->Outcome());
        EXPECT_FALSE(sweep->Outcome()->interrupted);
        EXPECT_EQ(sweep->PlannedPoints(), plan.size());
        EXPECT_EQ(drawn, static_cast<int>(plan.size())) << "points not drawn as they came";
        EXPECT_EQ(sweep->Plot().GainSeries()->count(), static_cast<int>(plan.size()));
        EXPECT_EQ(sweep->Plot().PhaseSeries()->count(), static_cast<int>(plan.size()));
        ASSERT_EQ(sweep->Rows().size(), expected.rows.size());
        for (size_t i = 0; i < expected.rows.size(); ++i) {
            const measure::SweepRow& shown = sweep->Rows()[i];
            const measure::SweepRow& run = expected.rows[i];
            EXPECT_EQ(shown.frequencyHz, run.frequencyHz) << i;
            EXPECT_EQ(shown.samples, run.samples) << i;
            EXPECT_EQ(shown.boardRate, run.boardRate) << i;
            EXPECT_NEAR(shown.gainDb, run.gainDb,
                        4.0 * (shown.GainNoiseDb() + run.GainNoiseDb()) + 1e-4)
                << i;
            EXPECT_NEAR(
                shown.dftPhaseDegrees, run.dftPhaseDegrees,
                4.0 * (shown.PhaseNoiseRadians() + run.PhaseNoiseRadians()) * 180.0 / kPi + 0.01)
                << i;
            EXPECT_EQ(shown.flags, run.flags) << i;
        }
        EXPECT_EQ(sweep->StatusText().toStdString(),
                  "Swept " + std::to_string(plan.size()) + " points.");
        EXPECT_GT(sweep->SummaryTable()->rowCount(), 1);

        // The panel shows the last point: its boxes, its state and its grid.
        const measure::PlannedPoint& last = plan.back();
        EXPECT_EQ(panel->Text(Control::NumberOfSamplesTextBox),
                  std::to_string(last.numberOfSamples));
        EXPECT_EQ(panel->Core().State().NumberOfSamples(), last.numberOfSamples);
        EXPECT_EQ(panel->Core().State().StimulusParameters.ActualFrequency, last.actualFrequency);
        EXPECT_EQ(panel->Grid().Rows(), last.numberOfSamples + 1);
        EXPECT_EQ(panel->Core().State().DeviceNumber, device);
        EXPECT_TRUE(panel->Widget(Control::NumberOfSamplesTextBox)->isEnabled());
        EXPECT_EQ(panel->Value(Control::chkContinuous), 0);
        RunThePanel();
    }
}

// Distortion ticked on device 4 (a soft clip of 1 % third harmonic at 1 V, then the RC):
// every point carries its THD, 1.03 % (-39.7 dB) where the RC passes the third harmonic as
// it passes the fundamental, falling with frequency.
TEST_F(SweepWindowTest, DistortionGivesEveryPointItsThd) {
    Open(4);
    Set("20", "2000", "2");
    sweep->Form().DistortionBox()->setChecked(true);
    StartAndWait();
    ASSERT_GE(sweep->Rows().size(), 5U);
    for (const measure::SweepRow& row : sweep->Rows()) {
        ASSERT_TRUE(row.distortion) << row.frequencyHz;
    }
    EXPECT_NEAR(sweep->Rows().front().distortion->thdDb, -39.75, 0.1);
    EXPECT_LT(sweep->Rows().back().distortion->thdDb, -45.0);
}

// Every setting of the form is kept from one window to the next in the settings' store,
// written at Start; an older store's "points a decade" is still read.
TEST_F(SweepWindowTest, TheSettingsAreKeptForTheNextRun) {
    const std::string ini = folder.File("sweep-window-settings.ini");
    Open(1);
    {
        WindowSettings settings(
            std::make_unique<QSettings>(QString::fromStdString(ini), QSettings::IniFormat));
        SweepWindow window(*panel);
        window.KeepSettingsIn(&settings);
        SweepSettingsForm& form = window.Form();
        EXPECT_EQ(form.FromBox()->text(), "10");
        form.FromBox()->setText("1000");
        form.ToBox()->setText("2000");
        form.PointsBox()->setText("3");
        form.SpacingBox()->setCurrentIndex(1);
        form.AmplitudeBox()->setText("0.5");
        form.SettleBox()->setText("32");
        form.AverageBox()->setText("2");
        form.DistortionBox()->setChecked(true);
        form.RefineBox()->setChecked(false);
        form.LogBox()->setChecked(true);
        form.ResetLogBox()->setChecked(true);
        QTest::mouseClick(window.StartButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Running(); }, 60000));
    }
    WindowSettings settings(
        std::make_unique<QSettings>(QString::fromStdString(ini), QSettings::IniFormat));
    SweepWindow window(*panel);
    window.KeepSettingsIn(&settings);
    const SweepSettingsForm& form = window.Form();
    EXPECT_EQ(form.FromBox()->text(), "1000");
    EXPECT_EQ(form.ToBox()->text(), "2000");
    EXPECT_EQ(form.PointsBox()->text(), "3");
    EXPECT_EQ(form.SpacingBox()->currentIndex(), 1);
    EXPECT_EQ(form.AmplitudeBox()->text(), "0.5");
    EXPECT_EQ(form.SettleBox()->text(), "32");
    EXPECT_EQ(form.AverageBox()->text(), "2");
    EXPECT_TRUE(form.DistortionBox()->isChecked());
    EXPECT_FALSE(form.RefineBox()->isChecked());
    EXPECT_TRUE(form.LogBox()->isChecked());
    EXPECT_TRUE(form.ResetLogBox()->isChecked());

    const std::string older = folder.File("older-settings.ini");
    {
        QSettings store(QString::fromStdString(older), QSettings::IniFormat);
        store.setValue("sweep/perDecade", "7");
    }
    WindowSettings olderSettings(
        std::make_unique<QSettings>(QString::fromStdString(older), QSettings::IniFormat));
    SweepWindow third(*panel);
    third.KeepSettingsIn(&olderSettings);
    EXPECT_EQ(third.Form().PointsBox()->text(), "7");
}

// Cancel clicked while the third point's run is under way (at its first buffer): the run
// stops there, within the buffer being filled, instead of reading its remaining buffers;
// the sweep keeps the two points measured, and the panel takes clicks again and runs.
TEST_F(SweepWindowTest, CancelStopsTheRunUnderWayKeepsThePointsSoFarAndLeavesThePanelUsable) {
    Open(2);
    Set("100", "20000", "10");
    sweep->Form().RefineBox()->setChecked(false);
    const std::vector<measure::PlannedPoint> plan = measure::PlanSweep(
        {100, 20000, measure::GridSpacing::PerDecade, 10}, measure::OnSimulatedBoard());
    ASSERT_GT(plan[2].buffers, 3) << "the third point's run needs buffers to cancel among";
    int points = 0;
    int buffersAtCancel = -1;
    QObject::connect(sweep.get(), &SweepWindow::pointAdded, [&](int count) { points = count; });
    onBuffer = [&] {
        if (points == 2 && buffersAtCancel < 0) {
            buffersAtCancel = buffersRead;
            // As a click arrives: between the run's events.
            QMetaObject::invokeMethod(
                sweep.get(), [&] { QTest::mouseClick(sweep->CancelButton(), Qt::LeftButton); },
                Qt::QueuedConnection);
        }
    };
    StartAndWait();
    ASSERT_TRUE(sweep->Outcome());
    EXPECT_TRUE(sweep->Outcome()->interrupted);
    EXPECT_EQ(sweep->Rows().size(), 2U);
    EXPECT_EQ(sweep->Plot().GainSeries()->count(), 2);
    ASSERT_GE(buffersAtCancel, 0);
    EXPECT_LT(buffersRead - buffersAtCancel, plan[2].buffers - 1) << "the run read on after Cancel";
    EXPECT_EQ(sweep->StatusText().toStdString(),
              "Cancelled after 2 of " + std::to_string(plan.size()) + " points.");
    EXPECT_TRUE(sweep->StartButton()->isEnabled());
    EXPECT_TRUE(sweep->ExportCsvButton()->isEnabled());
    const std::string csv = folder.File("cancelled.csv");
    ASSERT_TRUE(sweep->ExportCsv(QString::fromStdString(csv)));
    std::ifstream written(csv);
    const std::string heading =
        std::string(measure::kSweepCsvHeading) + "," + std::string(measure::kSweepCrestCsvHeading);
    std::string line;
    ASSERT_TRUE(std::getline(written, line));
    EXPECT_EQ(line, heading);
    int lines = 0;
    while (std::getline(written, line)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2);
    EXPECT_FALSE(sweep->ExportCsv(QString::fromStdString(folder.File("no/such/folder/x.csv"))));
    EXPECT_TRUE(sweep->StatusText().startsWith("Could not write the CSV"))
        << sweep->StatusText().toStdString();

    RunThePanel();
    onBuffer = nullptr;
    Set("1000", "2000", "5");
    StartAndWait();
    EXPECT_FALSE(sweep->Outcome()->interrupted);
    EXPECT_GE(sweep->Rows().size(), sweep->PlannedPoints());
}

// Closing a window during the sweep: the Sweep window cancels it (the points so far kept);
// the panel ends the program, and the sweep stops with the failure and no crash.
TEST_F(SweepWindowTest, ClosingAWindowDuringTheSweepStopsIt) {
    const struct {
        bool panel;
        bool interrupted;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel ? "the panel closed" : "the Sweep window closed");
        Open(2);
        int ended = 0;
        panel->SetEndFunction([&](int) { ++ended; });
        Set("100", "20000", "10");
        sweep->Form().RefineBox()->setChecked(false);
        QObject::connect(sweep.get(), &SweepWindow::pointAdded, [&](int count) {
            if (count == 1) {
                QMetaObject::invokeMethod(
                    sweep.get(),
                    [&] {
                        if (c.panel) {
                            panel->close();
                        } else {
                            sweep->close();
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
        StartAndWait();
        ASSERT_TRUE(sweep->Outcome());
        EXPECT_EQ(sweep->Outcome()->interrupted, c.interrupted);
        EXPECT_EQ(sweep->StatusText().startsWith("The sweep failed"), !c.interrupted)
            << sweep->StatusText().toStdString();
        EXPECT_GE(sweep->Rows().size(), 1U);
        EXPECT_LT(sweep->Rows().size(), sweep->PlannedPoints());
        EXPECT_EQ(ended, c.panel ? 1 : 0);
    }
}

// While the sweep drives the panel, a click on the panel's Start (between two points, when
// it is enabled) starts nothing; the sweep goes on to its end.
TEST_F(SweepWindowTest, ThePanelTakesNoClicksWhileTheSweepDrivesIt) {
    Open(0);
    Set("500", "2000", "3", true);
    sweep->Form().RefineBox()->setChecked(false);
    std::string statusAfterClick;
    QObject::connect(sweep.get(), &SweepWindow::pointAdded, [&](int count) {
        if (count == 1) {
            ASSERT_TRUE(panel->IsEnabled(Control::cmdStart));
            QTest::mouseClick(panel->Widget(Control::cmdStart), Qt::LeftButton);
            statusAfterClick = panel->Text(Control::StatusLabel);
            EXPECT_TRUE(panel->IsEnabled(Control::cmdStart)) << "the click started a run";
        }
    });
    StartAndWait();
    EXPECT_NE(statusAfterClick, "Running. . .");
    EXPECT_FALSE(sweep->Outcome()->interrupted);
    EXPECT_FALSE(sweep->Outcome()->failure);
    EXPECT_EQ(sweep->Rows().size(), 3U);
    RunThePanel();
}

// Settings that cannot be swept are said in the window, and nothing runs: a plan the board
// refuses, a count that is no whole number, a panel that is running.
TEST_F(SweepWindowTest, RefusedSettingsAreShownAndNothingRuns) {
    Open(0);
    const struct {
        const char* from;
        const char* to;
        const char* points;
        const char* said;
    } cases[] = {
        {"2000", "1000", "10", ""},
        {"10", "1000", "2.5", "Points must be a whole number"},
        {"abc", "1000", "10", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to + " " + c.points);
        Set(c.from, c.to, c.points);
        QTest::mouseClick(sweep->StartButton(), Qt::LeftButton);
        EXPECT_FALSE(sweep->Running());
        EXPECT_FALSE(sweep->Outcome());
        EXPECT_FALSE(sweep->StatusText().isEmpty());
        EXPECT_TRUE(sweep->StatusText().toStdString().starts_with(c.said))
            << sweep->StatusText().toStdString();
        EXPECT_TRUE(sweep->StartButton()->isEnabled());
    }
    // A continuous run of the panel's own.
    QTest::mouseClick(panel->Widget(Control::chkContinuous), Qt::LeftButton);
    QTest::mouseClick(panel->Widget(Control::cmdStart), Qt::LeftButton);
    ASSERT_FALSE(panel->IsEnabled(Control::cmdStart));
    Set("1000", "2000", "3");
    QTest::mouseClick(sweep->StartButton(), Qt::LeftButton);
    EXPECT_FALSE(sweep->Running());
    EXPECT_EQ(sweep->StatusText().toStdString(), "The panel is running: stop it first.");
    QTest::mouseClick(panel->Widget(Control::cmdStop), Qt::LeftButton);
}

// With the log on, the points go into the panel's layout workbook (made from the default
// layout where none is), which "Open in spreadsheet program" hands to the desktop as the
// file's URL; a log of another device is refused unless reset.
TEST_F(SweepWindowTest, TheLogGoesIntoThePanelsLayoutWorkbook) {
    Open(2);
    const std::string layout = folder.File("sweep-layout.xlsx");
    panel->SetText(Control::FileBoxExcelLink, layout);
    std::vector<QUrl> opened;
    sweep->SetUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // The panel's own update at the end of a run stays off while the sweep logs, and comes back.
    QTest::mouseClick(panel->Widget(Control::chkUpdateExcelOnEnd), Qt::LeftButton);
    ASSERT_EQ(panel->Value(Control::chkUpdateExcelOnEnd), 1);
    Set("1000", "3000", "3", true);
    sweep->Form().RefineBox()->setChecked(false);
    sweep->Form().LogBox()->setChecked(true);
    EXPECT_FALSE(sweep->OpenSpreadsheetButton()->isEnabled());
    StartAndWait();
    ASSERT_TRUE(sweep->Outcome());
    EXPECT_TRUE(sweep->Outcome()->workbookSaved) << sweep->StatusText().toStdString();
    EXPECT_TRUE(std::filesystem::exists(layout));
    ASSERT_TRUE(sweep->OpenSpreadsheetButton()->isEnabled());
    QTest::mouseClick(sweep->OpenSpreadsheetButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(layout)));
    EXPECT_EQ(panel->Value(Control::chkUpdateExcelOnEnd), 1) << "the panel's box not restored";

    // The same layout from a panel on device 1.
    Open(1);
    panel->SetText(Control::FileBoxExcelLink, layout);
    Set("1000", "3000", "3", true);
    sweep->Form().RefineBox()->setChecked(false);
    sweep->Form().LogBox()->setChecked(true);
    const auto before = std::filesystem::last_write_time(layout);
    StartAndWait();
    EXPECT_TRUE(sweep->StatusText().contains("of device 2")) << sweep->StatusText().toStdString();
    EXPECT_TRUE(sweep->Rows().empty());
    EXPECT_EQ(std::filesystem::last_write_time(layout), before);
    sweep->Form().ResetLogBox()->setChecked(true);
    StartAndWait();
    EXPECT_TRUE(sweep->Outcome()->workbookSaved) << sweep->StatusText().toStdString();
    EXPECT_EQ(sweep->Rows().size(), 3U);
}

// A second sweep keeps the first on the plot as an overlay named by its device and time,
// Clear removes it; the plot exports by the file's extension, and refuses another.
TEST_F(SweepWindowTest, TheSweepBeforeStaysAsAnOverlayUntilCleared) {
    Open(2);
    Set("1000", "3000", "3", true);
    sweep->Form().RefineBox()->setChecked(false);
    StartAndWait();
    EXPECT_FALSE(sweep->ClearButton()->isEnabled());
    StartAndWait();
    ASSERT_EQ(sweep->Plot().Overlays(), 1);
    EXPECT_TRUE(sweep->Plot().OverlayName(0).startsWith("device 2 at "))
        << sweep->Plot().OverlayName(0).toStdString();
    ASSERT_TRUE(sweep->ClearButton()->isEnabled());
    QTest::mouseClick(sweep->ClearButton(), Qt::LeftButton);
    EXPECT_EQ(sweep->Plot().Overlays(), 0);
    EXPECT_EQ(sweep->Plot().GainSeries()->count(), 3);

    const std::string picture = folder.File("bode.svg");
    EXPECT_TRUE(sweep->ExportPlot(QString::fromStdString(picture)));
    EXPECT_TRUE(std::filesystem::file_size(picture) > 0);
    EXPECT_FALSE(sweep->ExportPlot(QString::fromStdString(folder.File("bode.gif"))));
    EXPECT_TRUE(sweep->StatusText().startsWith("Could not save the plot"));
    EXPECT_FALSE(std::filesystem::exists(folder.File("bode.gif")));
}

}  // namespace
}  // namespace stimresp::frontpanel
