// The front panel's logic without a window: measurements on the simulated board and the
// faults that the window's tests do not reach (refused starts, failing transfers, files that
// fail during a run, the bounded wait of Stop).

#include "frontpanel/FrontPanel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessFixture.h"
#include "common/NumberText.h"
#include "daq/sim/SimDriver.h"

namespace stimresp::frontpanel {
namespace {

using testing::HeadlessFixture;
using testing::ReadFile;

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

double HalfPeakToPeak(std::span<const float> x) {
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    return (*high - *low) / 2.0;
}

using FrontPanelTest = HeadlessFixture;

// The RC low-pass of device 0 (corner 1 kHz) seen through the whole path: at 50 Hz the gain
// is 1 / sqrt(1 + 0.05^2) = 0.99875, at 1 kHz 1 / sqrt(2) = 0.70711 (less 0.07 % for the
// output's hold at 50 kHz). The tolerance covers the noise and the 16-bit steps.
TEST_F(FrontPanelTest, AOneShotRunMeasuresTheBoardsCircuit) {
    Load();
    struct Case {
        const char* name;
        const char* cycles;
        double gain;
    };
    for (const Case& c : {Case{"50 Hz", "1", 0.99875}, Case{"1 kHz", "20", 0.70711}}) {
        SCOPED_TRACE(c.name);
        Enter(Control::CyclesTextBox, c.cycles);
        core->Click(Control::cmdStart);
        RunToStopped();
        const MeasurementState& state = core->State();
        EXPECT_NEAR(HalfPeakToPeak(state.InputData()) / HalfPeakToPeak(state.OutputData()), c.gain,
                    1e-3);
    }
    EXPECT_TRUE(dialogs.Calls().empty());
}

// An error raised by a driver routine ends the program from the event that met it: the
// message names the error, the driver is released and nothing queued runs any more.
TEST_F(FrontPanelTest, ADriverRoutineErrorIsReportedAndEndsTheProgram) {
    Load();
    board.faults.failTransfer = true;
    core->Click(Control::cmdStart);
    ASSERT_TRUE(RunUntil([this] { return panel.Ended(); }));
    EXPECT_EQ(panel.ExitCode(), kExitUnhandledError);
    ASSERT_EQ(dialogs.Calls().size(), 1U);
    EXPECT_EQ(dialogs.Calls()[0].text,
              "Error 65001: VBArrayBufferConvert Failure error occurred in the Qualvex API "
              "Library Function GetQualvexAIBuffer. Can't convert data!");
    EXPECT_EQ(dialogs.Calls()[0].title, common::kApplicationTitle);
    const size_t shown = statuses.size();
    panel.Queue().RunPending();
    core->Click(Control::cmdStart);
    EXPECT_EQ(statuses.size(), shown) << "a handler ran after the end";
    EXPECT_TRUE(core->Ended());
}

TEST_F(FrontPanelTest, AStartTheBoardRefusesLeavesThePanelReadyToStartAgain) {
    Load();
    board.faults.refuseStart = 106;
    core->Click(Control::cmdStart);
    EXPECT_EQ(panel.Text(Control::StatusLabel), "Qualvex returned  106.");
    EXPECT_TRUE(panel.IsEnabled(Control::cmdStart));
    EXPECT_FALSE(panel.IsEnabled(Control::cmdStop));
    board.faults.refuseStart = 0;
    core->Click(Control::cmdStart);
    RunToStopped();
    EXPECT_EQ(panel.Text(Control::StatusLabel), "Stopped.");
}

TEST_F(FrontPanelTest, AContinuousFileThatCannotBeCreatedLetsTheRunGoOnUnsaved) {
    Load();
    const std::string file = folder.File("missing/aiao.txt");
    SetContinuousSave(file);
    int buffers = 0;
    onStatus = [&](std::string_view text) {
        if (text.starts_with("Reading buffer") && ++buffers == 3) {
            panel.Post([this] { core->Click(Control::cmdStop); });
        }
    };
    core->Click(Control::cmdStart);
    RunToStopped();
    ASSERT_EQ(dialogs.Calls().size(), 1U);
    EXPECT_NE(dialogs.Calls()[0].text.find(file), std::string::npos) << dialogs.Calls()[0].text;
    EXPECT_EQ(dialogs.Calls()[0].title, "Error");
    const auto running = std::find(statuses.begin(), statuses.end(), "Running. . .");
    ASSERT_NE(running, statuses.end());
    EXPECT_EQ(*(running + 1), kStatusRunningUnsaved);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Reading buffer 0 (not saved)"),
              statuses.end());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A simulator setting that the board refuses: start-up opens no driver and says why in the
// box, then ends the program; no run starts on a board unlike the one asked for.
TEST(FrontPanelStartUp, ABadBoardSettingEndsStartUpNamingIt) {
    setenv(daq::sim::kSimSettingsVariable, "clock=virtual, zzz", 1);
    daq::DriverRegistry registry;
    daq::sim::RegisterSimDriver(registry);
    HeadlessPanel panel;
    common::ScriptedDialogs dialogs;
    FrontPanelOptions options;
    options.registry = &registry;
    const testing::TemporaryFolder folder;
    options.programFolder = folder.Path();
    FrontPanel core(panel, dialogs, options);
    ::testing::internal::CaptureStderr();
    core.Load();
    ::testing::internal::GetCapturedStderr();
    unsetenv(daq::sim::kSimSettingsVariable);
    ASSERT_EQ(dialogs.Calls().size(), 1U);
    EXPECT_EQ(dialogs.Calls()[0].text,
              "No driver opened.\rSTIMRESP_SIM_SETTINGS: bad simulated-board setting \"zzz\"; "
              "the simulated board is not opened");
    EXPECT_EQ(dialogs.Calls()[0].title, kTitleOpeningDriver);
    EXPECT_TRUE(panel.Ended());
    EXPECT_EQ(panel.ExitCode(), kExitStartupAbandoned);
}

// A stop asked for from another thread (as a thread waiting for SIGINT or SIGTERM would) in
// the middle of a continuous run with the continuous save: the run ends as after Stop, the
// panel keeps the last whole buffer it read, and the file holds every buffer read, each block
// whole up to its last line's CR LF.
TEST_F(FrontPanelTest, AStopRunFromAnotherThreadEndsTheRunKeepingWholeBuffers) {
    std::vector<float> lastRead;
    int buffers = 0;
    bufferRead = [&](int16_t, std::span<const float> samples) {
        lastRead.assign(samples.begin(), samples.end());
        if (++buffers == 3) {
            std::thread signalWatcher([this] { core->PostStopRun(); });
            signalWatcher.join();
        }
    };
    Load();
    const std::string file = folder.File("aiao.txt");
    SetContinuousSave(file);
    core->Click(Control::cmdStart);
    RunToStopped();
    EXPECT_FALSE(panel.IsEnabled(Control::cmdStop));
    EXPECT_EQ(panel.Text(Control::StatusLabel), "Qualvex returned  0.");
    EXPECT_TRUE(dialogs.Calls().empty());
    // The buffers already filled when the stop came are read and saved too.
    ASSERT_GE(buffers, 3);
    EXPECT_EQ(core->ContinuousBlocksWritten(), static_cast<uint64_t>(buffers));
    const std::string text = ReadFile(file);
    EXPECT_EQ(Lines(text), static_cast<size_t>(buffers) * 1000U);
    EXPECT_TRUE(text.ends_with("\r\n"));
    const std::span<const float> input = core->State().InputData();
    EXPECT_TRUE(std::equal(input.begin(), input.end(), lastRead.begin(), lastRead.end()));

    // Nothing runs now: a further request changes nothing.
    const size_t shown = statuses.size();
    core->StopRun();
    core->PostStopRun();
    panel.Queue().RunPending();
    EXPECT_EQ(statuses.size(), shown);
}

// A stop queued for a front panel that is gone before it runs does nothing.
TEST_F(FrontPanelTest, AStopRunQueuedForAFrontPanelGoneDoesNothing) {
    Load();
    core->PostStopRun();
    core.reset();
    EXPECT_EQ(panel.Queue().RunPending(), 1U);
}

// The file system refuses to let the file grow during the run: the append fails, the blocks
// written before stay whole, the user is told once, and the run goes on without the save.
TEST_F(FrontPanelTest, AnAppendThatFailsDuringTheRunKeepsTheBlocksWrittenBefore) {
    Load();
    const std::string file = folder.File("aiao.txt");
    SetContinuousSave(file);
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // Each block's append follows the status "Writing to" the file.
    int blocks = 0;
    onStatus = [&](std::string_view text) {
        if (!text.starts_with("Writing to")) {
            return;
        }
        ++blocks;
        if (blocks == 3) {
            // No more than the two blocks already there.
            const rlimit limit{static_cast<rlim_t>(std::filesystem::file_size(file)),
                               unlimited.rlim_max};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (blocks == 5) {
            setrlimit(RLIMIT_FSIZE, &unlimited);
            panel.Post([this] { core->Click(Control::cmdStop); });
        }
    };
    core->Click(Control::cmdStart);
    RunToStopped();
    setrlimit(RLIMIT_FSIZE, &unlimited);
    ASSERT_EQ(dialogs.Calls().size(), 1U);
    EXPECT_NE(dialogs.Calls()[0].text.find(file), std::string::npos) << dialogs.Calls()[0].text;
    EXPECT_NE(dialogs.Calls()[0].text.find("File too large"), std::string::npos)
        << dialogs.Calls()[0].text;
    EXPECT_EQ(Lines(ReadFile(file)), 2U * 1000U);
    EXPECT_EQ(core->ContinuousBlocksWritten(), 2U);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Reading buffer 1 (not saved)"),
              statuses.end());
}

// The run-mode box reconfigures both requests on every click (each configuration writes the
// stop event of both); greyed, set by the program, it becomes unticked and runs its handler
// again, so the tasks are configured twice.
TEST_F(FrontPanelTest, TheRunModeBoxClearsTheSaveBoxAndReconfiguresEveryTime) {
    Load();
    int& stopEventWrites = board.faults.writes[daq::SrProperty::StopEvent];
    struct Step {
        int value;
        bool saveEnabled;
        int configurations;
    };
    for (const Step& step :
         {Step{1, true, 1}, Step{0, false, 1}, Step{1, true, 1}, Step{2, false, 2}}) {
        SCOPED_TRACE(step.value);
        panel.SetValue(Control::chkSaveContinuous, 1);
        const int before = stopEventWrites;
        Tick(Control::chkContinuous, step.value);
        EXPECT_EQ(panel.Value(Control::chkSaveContinuous), 0);
        EXPECT_EQ(panel.IsEnabled(Control::chkSaveContinuous), step.saveEnabled);
        EXPECT_EQ(stopEventWrites - before, 2 * step.configurations);
    }
    EXPECT_EQ(panel.Value(Control::chkContinuous), 0);
}

// A stop that the board does not carry out: the input keeps running, so the task-done event
// never comes; Stop waits its limit, says so and goes on. Exit then stops for real. The
// panel's clock passes the whole limit between two readings, so no wall time is spent.
TEST_F(FrontPanelTest, StopWaitsForTheTaskDoneEventOnlyUpToItsLimit) {
    constexpr std::chrono::seconds kStopLimit{10};
    std::chrono::steady_clock::time_point now;
    clock = [&now, kStopLimit] { return now += kStopLimit; };
    Load(kStopLimit);
    Tick(Control::chkContinuous, 1);
    board.settings.nextStopResult = 114;
    board.ApplySettings();
    core->Click(Control::cmdStart);
    ASSERT_TRUE(
        RunUntil([this] { return panel.Text(Control::StatusLabel) == "Reading buffer 1"; }));
    core->Click(Control::cmdStop);
    EXPECT_EQ(panel.Text(Control::StatusLabel), kStatusStopNotConfirmed);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Qualvex returned  114."),
              statuses.end());
    // The run goes on: Stop stays enabled to try again, Start stays disabled.
    EXPECT_TRUE(panel.IsEnabled(Control::cmdStop));
    EXPECT_FALSE(panel.IsEnabled(Control::cmdStart));
    core->Click(Control::cmdExit);
    EXPECT_TRUE(panel.Ended());
    EXPECT_EQ(panel.ExitCode(), kExitNormal);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Stopped."), statuses.end());
}

// The board refuses the first stop of a continuous run and carries out the next: the user's
// second click of Stop ends the run, and the panel is Stopped as after any stop.
TEST_F(FrontPanelTest, AStopTheBoardRefusesCanBeTriedAgain) {
    constexpr std::chrono::seconds kStopLimit{10};
    std::chrono::steady_clock::time_point now;
    bool moving = true;  // each reading passes the whole limit
    clock = [&now, &moving, kStopLimit] { return moving ? now += kStopLimit : now; };
    Load(kStopLimit);
    Tick(Control::chkContinuous, 1);
    board.settings.nextStopResult = 114;
    board.ApplySettings();
    core->Click(Control::cmdStart);
    ASSERT_TRUE(
        RunUntil([this] { return panel.Text(Control::StatusLabel) == "Reading buffer 1"; }));
    core->Click(Control::cmdStop);
    ASSERT_TRUE(panel.IsEnabled(Control::cmdStop));
    ASSERT_FALSE(panel.IsEnabled(Control::cmdStart));

    moving = false;  // this stop is confirmed well within its limit
    const size_t first = statuses.size();
    core->Click(Control::cmdStop);
    // The input's stop succeeds; the output had stopped at the first click, so its second
    // stop is refused (the final status), which no longer matters: the run has ended.
    ASSERT_LT(first, statuses.size());
    EXPECT_EQ(statuses[first], "Qualvex returned  0.");
    EXPECT_TRUE(panel.IsEnabled(Control::cmdStart));
    EXPECT_FALSE(panel.IsEnabled(Control::cmdStop));
    EXPECT_TRUE(panel.IsEnabled(Control::NumberOfSamplesTextBox));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Stopped."), statuses.end());
    EXPECT_FALSE(panel.Ended());
}

TEST_F(FrontPanelTest, TextSavesOverwriteOrAppendWithTheirStatusTexts) {
    Load();
    const std::string ai = folder.File("ai.txt");
    const std::string ao = folder.File("ao.txt");
    EXPECT_EQ(panel.Text(Control::FileBoxIn), ai);
    EXPECT_EQ(panel.Text(Control::FileBoxOut), ao);
    panel.SetValue(Control::optAppendIn, 1);
    panel.SetValue(Control::optAppendOut, 1);
    EXPECT_EQ(panel.Value(Control::optOverwriteIn), 0);
    for (int i = 0; i < 2; ++i) {
        core->Click(Control::cmdSaveIn);
        core->Click(Control::cmdSaveOut);
    }
    EXPECT_EQ(Lines(ReadFile(ai)), 2000U);
    EXPECT_EQ(Lines(ReadFile(ao)), 2000U);
    const std::vector<std::string> expected = {"Appending to " + ai, "Stopped.", "Writing to " + ao,
                                               "Stopped."};
    EXPECT_EQ(std::vector<std::string>(statuses.end() - 4, statuses.end()), expected);
    panel.SetValue(Control::optOverwriteIn, 1);
    core->Click(Control::cmdSaveIn);
    EXPECT_EQ(Lines(ReadFile(ai)), 1000U);
    // The stimulus file starts with sample 0 of the sine.
    const std::string text = ReadFile(ao);
    EXPECT_EQ(text.substr(0, 3), "0\r\n");
    EXPECT_EQ(statuses.back(), "Stopped.");
    EXPECT_TRUE(dialogs.Calls().empty());
}

// Each save in each mode: the status it shows while it writes, then the one it found; the
// lines it leaves (1000 samples a save, so overwrite keeps 1000 and append adds them).
TEST_F(FrontPanelTest, EachSaveShowsItsStatusAndWritesInEachMode) {
    Load();
    struct Case {
        const char* name;
        Control button;
        Control fileBox;
        Control option;
        const char* status;
        size_t linesAfterTwo;
    };
    const Case cases[] = {
        {"AI overwrite", Control::cmdSaveIn, Control::FileBoxIn, Control::optOverwriteIn,
         "Writing to ", 1000},
        {"AI append", Control::cmdSaveIn, Control::FileBoxIn, Control::optAppendIn, "Appending to ",
         2000},
        {"AO overwrite", Control::cmdSaveOut, Control::FileBoxOut, Control::optOverwriteOut,
         "Writing to ", 1000},
        {"AO append", Control::cmdSaveOut, Control::FileBoxOut, Control::optAppendOut,
         "Writing to ", 2000},
        {"both overwrite", Control::cmdSaveBoth, Control::FileBoxBoth, Control::optOverwriteBoth,
         "Writing to ", 1000},
        {"both append", Control::cmdSaveBoth, Control::FileBoxBoth, Control::OptAppendBoth,
         "Writing to ", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File(std::string(c.name) + ".txt");
        panel.SetText(c.fileBox, file);
        panel.SetValue(c.option, 1);
        statuses.clear();
        core->Click(c.button);
        core->Click(c.button);
        const std::vector<std::string> expected = {c.status + file, "Stopped.", c.status + file,
                                                   "Stopped."};
        EXPECT_EQ(statuses, expected);
        EXPECT_EQ(Lines(ReadFile(file)), c.linesAfterTwo);
    }
    EXPECT_TRUE(dialogs.Calls().empty());
}

// While the continuous save is ticked the combined file belongs to it: the button writes
// nothing, also after the run, until the run-mode box clears the tick.
TEST_F(FrontPanelTest, TheCombinedButtonLeavesTheContinuousFileAlone) {
    Load();
    const std::string file = folder.File("aiao.txt");
    SetContinuousSave(file);
    onStatus = [&](std::string_view text) {
        if (text == "Reading buffer 1") {
            panel.Post([this] { core->Click(Control::cmdStop); });
        }
    };
    core->Click(Control::cmdStart);
    RunToStopped();
    onStatus = nullptr;
    const std::string saved = ReadFile(file);
    EXPECT_EQ(Lines(saved) % 1000, 0U);
    core->Click(Control::cmdSaveBoth);
    EXPECT_EQ(ReadFile(file), saved);
    Tick(Control::chkContinuous, 0);
    core->Click(Control::cmdSaveBoth);
    EXPECT_EQ(Lines(ReadFile(file)), 1000U);
}

TEST_F(FrontPanelTest, TheGridKeepsOldDataUntilUpdatedAndUsesTheLocaleSeparator) {
    panel.decimalSeparator = ',';
    Load();
    core->Click(Control::cmdUpdateGridWindow);
    GridTextStore& grid = panel.Grid();
    const std::string row10 = grid.Text(GridCellIndex(grid, 10, 1));
    EXPECT_EQ(row10, common::GridDataText(core->State().OutputData()[9], ','));
    EXPECT_NE(row10.find(','), std::string::npos);
    Enter(Control::NumberOfSamplesTextBox, "10");
    EXPECT_EQ(grid.Rows(), 11);
    EXPECT_EQ(grid.Text(GridCellIndex(grid, 10, 1)), row10);
    EXPECT_EQ(grid.Text(GridCellIndex(grid, 10, 0)), "10");
    // Plain texts follow the locale as well: 50001 Hz over 1000 samples is 50.001 Hz.
    Enter(Control::NumberOfSamplesTextBox, "1000");
    Enter(Control::SamplingFrequencyTextBox, "50001");
    EXPECT_EQ(panel.Text(Control::ActualFrequencyTextBox), "50,001");
    const std::vector<std::string> expected = {"Updating Window. . .", "Stopped."};
    EXPECT_EQ(std::vector<std::string>(statuses.begin() + 2, statuses.begin() + 4), expected);
}

}  // namespace
}  // namespace stimresp::frontpanel
