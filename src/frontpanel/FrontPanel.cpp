#include "frontpanel/FrontPanel.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "common/NumberReading.h"
#include "common/NumberText.h"
#include "daq/QualvexLibrary.h"
#include "frontpanel/DefaultFiles.h"
#include "frontpanel/ValueText.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::frontpanel {
namespace {

using common::DialogAnswer;
using common::DialogButtons;
using daq::SrProperty;

constexpr int32_t kMaxDeviceNumber = 32767;

// An integer with the place of its sign: " 1", "-1".
std::string SignPlaceText(int value) {
    return (value >= 0 ? " " : "") + std::to_string(value);
}

std::string ReturnedText(int16_t result) {
    return "Qualvex returned " + SignPlaceText(result) + ".";
}

// A device-number answer: the lenient reading rounded half to even; nothing when it lies
// outside 0 to 32767, however far.
std::optional<int16_t> ReadDeviceAnswer(const std::string& answer) {
    const std::optional<int16_t> device =
        common::RoundHalfEvenToInt16(common::ReadLenientNumber(answer));
    if (!device || *device < 0 || *device > kMaxDeviceNumber) {
        return std::nullopt;
    }
    return device;
}

}  // namespace

std::string NoDriverMessage(const std::string& reason) {
    std::string text(kNoDriverOpened);
    if (!reason.empty()) {
        text += "\r" + reason;
    }
    return text;
}

std::filesystem::path RunningProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && program.has_parent_path()) {
        return program.parent_path();
    }
    return std::filesystem::current_path(error);
}

FrontPanel::FrontPanel(Panel& panel, common::Dialogs& dialogs, FrontPanelOptions options)
    : m_panel(panel),
      m_messages(dialogs),
      m_options(std::move(options)),
      m_saves(panel, m_state, m_messages),
      m_spreadsheet(panel, m_state, m_messages, m_options.workbookFiles,
                    m_options.spreadsheetObserver) {
    if (m_options.programFolder.empty()) {
        m_options.programFolder = RunningProgramFolder();
    }
    daq::DriverRegistry& registry = *m_options.registry;
    const daq::PostFunction post = [&panel](std::function<void()> call) {
        panel.Post(std::move(call));
    };
    m_sr1 = std::make_unique<daq::QualvexSR>(post, registry);
    m_sr2 = std::make_unique<daq::QualvexSR>(post, registry);
    m_ldd = std::make_unique<daq::QualvexLDD>(registry);

    daq::SrEventHandlers input;
    input.taskStarted = [this] { Guarded([this] { return TaskStarted(); }); };
    input.bufferFilled = [this](int16_t& bufferIndex) {
        const int16_t index = bufferIndex;
        Guarded([this, index] { return BufferFilled(index); });
    };
    input.taskDone = [this] { Guarded([this] { return TaskDone(); }); };
    input.dataLost = [this] { Guarded([this] { return DataLost(); }); };
    input.criticalError = [this] { Guarded([this] { return CriticalError(); }); };
    m_sr1->SetEventHandlers(std::move(input));
    daq::SrEventHandlers output;
    output.dataLost = [this] { Guarded([this] { return DataLost(); }); };
    m_sr2->SetEventHandlers(std::move(output));
}

FrontPanel::~FrontPanel() = default;

Control FrontPanel::BoxControl(ParameterBox box) {
    switch (box) {
        case ParameterBox::Amplitude:
            return Control::AmplitudeTextBox;
        case ParameterBox::Offset:
            return Control::OffsetTextBox;
        case ParameterBox::Cycles:
            return Control::CyclesTextBox;
        case ParameterBox::NumberOfSamples:
            return Control::NumberOfSamplesTextBox;
        case ParameterBox::SamplingFrequency:
            break;
    }
    return Control::SamplingFrequencyTextBox;
}

std::optional<ParameterBox> FrontPanel::BoxOf(Control control) {
    for (const ParameterBox box :
         {ParameterBox::Amplitude, ParameterBox::Offset, ParameterBox::Cycles,
          ParameterBox::NumberOfSamples, ParameterBox::SamplingFrequency}) {
        if (BoxControl(box) == control) {
            return box;
        }
    }
    return std::nullopt;
}

// ---- Entry points and the end of the program ---------------------------------------------

template <typename Body>
void FrontPanel::Guarded(Body&& body) noexcept {
    if (m_ending) {
        return;
    }
    try {
        // Ended or not, the handler is over.
        static_cast<void>(body());
    } catch (const daq::QualvexLibraryError& error) {
        ReportUnhandled("Error " + std::to_string(error.Number()) + ": " + error.Description(),
                        error.Source());
    } catch (const std::exception& error) {
        ReportUnhandled(std::string("Unexpected error: ") + error.what(),
                        std::string(common::kApplicationTitle));
    }
}

void FrontPanel::ReportUnhandled(const std::string& text, const std::string& title) noexcept {
    if (m_messages.Ended()) {
        return;
    }
    m_ending = true;  // events that arrive while the box is open are not handled
    try {
        m_messages.Dialogs().Message(text, DialogButtons::Ok, title);
    } catch (...) {
        // Ending the program matters more than the box.
    }
    try {
        CloseDrivers();
    } catch (...) {
        // The requests are destroyed with the front panel in any case.
    }
    m_saves.CloseContinuous();
    m_messages.SetEnded();
    m_exitCode = kExitUnhandledError;
    m_panel.EndProgram(m_exitCode);
}

Flow FrontPanel::End(int exitCode) {
    m_ending = true;
    m_messages.SetEnded();
    m_exitCode = exitCode;
    m_panel.EndProgram(exitCode);
    return Flow::Ended;
}

void FrontPanel::SetStatus(std::string_view text) {
    m_panel.SetText(Control::StatusLabel, text);
}

void FrontPanel::CloseDrivers() {
    daq::CloseDriver(*m_sr2);
    daq::CloseDriver(*m_sr1);
}

void FrontPanel::Load() {
    Guarded([this] {
        if (InitializeFrontPanel() == Flow::Ended) {
            return Flow::Ended;
        }
        GenerateStimulus();
        ConfigureTasks();
        return Flow::GoOn;
    });
}

void FrontPanel::LostFocus(ParameterBox box) {
    Guarded([this, box] {
        if (!m_panel.IsEnabled(BoxControl(box))) {
            return Flow::GoOn;
        }
        return ApplyBox(box);
    });
}

void FrontPanel::Click(Control control) {
    Guarded([this, control] {
        if (!m_panel.IsEnabled(control)) {
            return Flow::GoOn;
        }
        return RunClick(control);
    });
}

void FrontPanel::StopRun() {
    Guarded([this] {
        if (m_stopping || !m_panel.IsEnabled(Control::cmdStop)) {
            return Flow::GoOn;
        }
        return Stop();
    });
}

void FrontPanel::PostStopRun() {
    m_panel.Post([self = std::weak_ptr<FrontPanel*>(m_self)] {
        if (const std::shared_ptr<FrontPanel*> panel = self.lock()) {
            (*panel)->StopRun();
        }
    });
}

Flow FrontPanel::RunClick(Control control) {
    switch (control) {
        case Control::cmdStart:
            Start();
            return Flow::GoOn;
        case Control::cmdStop:
            return Stop();
        case Control::cmdExit:
            return Exit(kExitNormal);
        case Control::chkContinuous:
            ContinuousClick();
            return Flow::GoOn;
        case Control::cmdUpdateGridWindow:
            UpdateGridWindow();
            return Flow::GoOn;
        case Control::cmdSaveIn:
            return m_saves.Save(kInputSave);
        case Control::cmdSaveOut:
            return m_saves.Save(kOutputSave);
        case Control::cmdSaveBoth:
            return m_saves.Save(kCombinedSave);
        case Control::cmdUpdateExcelWindow:
            return m_spreadsheet.UpdateExcelWindow();
        case Control::cmdSave:
            return m_spreadsheet.SaveAsExcelData();
        default:
            // The other controls have no click handler.
            return Flow::GoOn;
    }
}

// ---- Start-up ---------------------------------------------------------------------------

Flow FrontPanel::InitializeFrontPanel() {
    m_panel.SetEnabled(Control::cmdStop, false);
    m_panel.SetValue(Control::optOverwriteIn, 1);
    m_panel.SetValue(Control::optOverwriteOut, 1);
    m_panel.SetValue(Control::optOverwriteBoth, 1);

    const std::filesystem::path folder = DefaultFileFolder(m_options.programFolder);
    m_panel.SetText(Control::FileBoxIn, (folder / kDefaultInputFile).string());
    m_panel.SetText(Control::FileBoxOut, (folder / kDefaultOutputFile).string());
    m_panel.SetText(Control::FileBoxBoth, (folder / kDefaultCombinedFile).string());
    m_panel.SetText(Control::FileBoxExcelLink, (folder / kDefaultLayoutWorkbook).string());
    m_panel.SetText(Control::FileBoxSaveAsExcel, (folder / kDefaultRawDataWorkbook).string());

    ParameterBoxTexts texts;
    texts.amplitude = m_panel.Text(Control::AmplitudeTextBox);
    texts.cycles = m_panel.Text(Control::CyclesTextBox);
    texts.offset = m_panel.Text(Control::OffsetTextBox);
    texts.numberOfSamples = m_panel.Text(Control::NumberOfSamplesTextBox);
    texts.samplingFrequency = m_panel.Text(Control::SamplingFrequencyTextBox);
    m_state = ReadInitialState(texts);
    m_state.DeviceNumber = m_options.firstDevice;
    m_panel.SetText(Control::ActualFrequencyTextBox,
                    common::DisplayText(m_state.StimulusParameters.ActualFrequency));

    ResetGridTexts();
    GridTextStore& grid = m_panel.Grid();
    grid.SetColumnWidthTwips(0, 650);
    grid.SetColumnWidthTwips(1, 1132);
    grid.SetColumnWidthTwips(2, 1132);
    m_panel.GridChanged();

    SetStatus(kStatusInitializing);
    const std::string driverName = daq::OpenDriver(*m_sr1, "", false);
    if (driverName.empty()) {
        // The program ends at once; the requests hold nothing to release.
        m_ending = true;
        m_messages.Dialogs().Message(NoDriverMessage(m_options.registry->OpenFailure()),
                                     DialogButtons::Ok, kTitleOpeningDriver);
        return End(kExitStartupAbandoned);
    }
    m_sr2->SetString(SrProperty::ReqDllName, m_sr1->GetString(SrProperty::ReqDllName));
    if (SelectDevice(driverName) == Flow::Ended) {
        return Flow::Ended;
    }
    SetStatus(kStatusStopped);
    return Flow::GoOn;
}

Flow FrontPanel::SelectDevice(const std::string& driverName) {
    while (true) {
        const int16_t inputResult = daq::InitializeDevice(*m_sr1, m_state.DeviceNumber);
        const int16_t outputResult = daq::InitializeDevice(*m_sr2, m_state.DeviceNumber);
        if (inputResult == 0 && outputResult == 0) {
            return Flow::GoOn;
        }
        const std::string question = "Error initializing " + driverName + " (device " +
                                     std::to_string(m_state.DeviceNumber) + ")." + "\r" +
                                     "Do you want to select a different device?";
        const std::optional<DialogAnswer> answer =
            m_messages.Ask(question, DialogButtons::YesNo, kTitleInitialization);
        if (!answer) {
            return Flow::Ended;
        }
        if (*answer != DialogAnswer::Yes) {
            return Exit(kExitStartupAbandoned);
        }
        std::optional<std::string> text =
            m_messages.AskText(kFirstDevicePrompt, kTitleNewDevice, "0");
        if (!text) {
            return Flow::Ended;
        }
        std::optional<int16_t> device = ReadDeviceAnswer(*text);
        while (!device) {
            if (m_messages.Tell(kInvalidDevice, kTitleError) == Flow::Ended) {
                return Flow::Ended;
            }
            text = m_messages.AskText(kNextDevicePrompt, kTitleNewDevice, "0");
            if (!text) {
                return Flow::Ended;
            }
            device = ReadDeviceAnswer(*text);
        }
        m_state.DeviceNumber = *device;
    }
}

// ---- Parameters --------------------------------------------------------------------------

Flow FrontPanel::ApplyBox(ParameterBox box) {
    const Control control = BoxControl(box);
    const std::string text = m_panel.Text(control);
    const char separator = m_panel.DecimalSeparator();
    BoxDecision decision;
    switch (box) {
        case ParameterBox::Amplitude:
            decision = DecideAmplitudeBox(text, m_state);
            break;
        case ParameterBox::Offset:
            decision = DecideOffsetBox(text, m_state);
            break;
        case ParameterBox::Cycles:
            decision = DecideCyclesBox(text, m_state);
            break;
        case ParameterBox::NumberOfSamples:
            decision = DecideNumberOfSamplesBox(text, m_state, separator);
            break;
        case ParameterBox::SamplingFrequency:
            decision = DecideSamplingFrequencyBox(text, m_state, separator);
            break;
    }
    if (decision.replacementText) {
        m_panel.SetText(control, *decision.replacementText);
    }
    if (decision.refused) {
        return m_messages.Tell(kValueOutOfRange, common::kApplicationTitle);
    }
    if (decision.aliasingWarning &&
        m_messages.Tell(kAliasingWarning, common::kApplicationTitle) == Flow::Ended) {
        return Flow::Ended;
    }
    ApplyDecision(decision, m_state);
    if (decision.actualFrequencyText) {
        m_panel.SetText(Control::ActualFrequencyTextBox, *decision.actualFrequencyText);
    }
    for (const FollowUp followUp : decision.followUps) {
        switch (followUp) {
            case FollowUp::ConfigureTasks:
                ConfigureTasks();
                break;
            case FollowUp::GenerateStimulus:
                GenerateStimulus();
                break;
            case FollowUp::ResetGrid:
                ResetGrid();
                break;
        }
    }
    return Flow::GoOn;
}

void FrontPanel::GenerateStimulus() {
    wave::GenerateStimulus(m_state.StimulusParameters, m_state.OutputData(),
                           m_state.NumberOfSamples());
}

// ---- Task control ------------------------------------------------------------------------

void FrontPanel::ConfigureTasks() {
    daq::TaskConfiguration configuration;
    configuration.continuous = m_panel.Value(Control::chkContinuous) != 0;
    configuration.device = m_state.DeviceNumber;
    configuration.samplesPerBuffer = m_state.NumberOfSamples();
    configuration.frequency = static_cast<float>(m_state.SamplingFrequency);
    daq::ConfigureTasks(*m_sr1, *m_sr2, *m_ldd, configuration);
}

void FrontPanel::Start() {
    m_panel.SetEnabled(Control::cmdStart, false);
    m_panel.SetEnabled(Control::cmdStop, true);
    const int16_t samples = m_state.NumberOfSamples();
    daq::PutQualvexAIBuffer(*m_sr2, 0, samples, m_state.OutputData());
    daq::PutQualvexAIBuffer(*m_sr2, 1, samples, m_state.OutputData());
    // The output is armed first; the input's start then starts both on its clock.
    m_sr2->Refresh();
    const int16_t outputResult = m_sr2->GetInt16(SrProperty::ResultCode);
    if (outputResult != 0) {
        StartRefused(outputResult);
        return;
    }
    m_sr1->Refresh();
    const int16_t inputResult = m_sr1->GetInt16(SrProperty::ResultCode);
    if (inputResult != 0) {
        daq::StopTask(*m_sr2);  // disarms the output that waits for the input
        StartRefused(inputResult);
    }
}

// A start that the board refused raises no event: without this the panel would stay in the
// Starting state, Start disabled, with no run to end it.
void FrontPanel::StartRefused(int16_t resultCode) {
    SetStatus(ReturnedText(resultCode));
    m_panel.SetEnabled(Control::cmdStop, false);
    m_panel.SetEnabled(Control::cmdStart, true);
}

Flow FrontPanel::Stop() {
    m_stopping = true;
    const Flow flow = StopRequests();
    m_stopping = false;
    return flow;
}

Flow FrontPanel::StopRequests() {
    // One bound for the whole Stop: a driver that never confirms costs the limit once.
    const auto deadline = Now() + m_options.stopConfirmLimit;
    bool confirmed = true;
    const int16_t inputResult = daq::StopTask(*m_sr1);
    SetStatus(ReturnedText(inputResult));
    if (inputResult == 0) {
        confirmed = WaitForTaskDone(deadline);
        if (m_messages.Ended()) {
            return Flow::Ended;
        }
    }
    const int16_t outputResult = daq::StopTask(*m_sr2);
    SetStatus(ReturnedText(outputResult));
    if (outputResult == 0) {
        confirmed = WaitForTaskDone(deadline) && confirmed;
        if (m_messages.Ended()) {
            return Flow::Ended;
        }
    }
    if (!confirmed) {
        SetStatus(kStatusStopNotConfirmed);
    }
    // A stop that the board refused or did not confirm leaves the run going (no task-done
    // event has enabled Start): Stop stays enabled so that the user can try again.
    m_panel.SetEnabled(Control::cmdStop, !m_panel.IsEnabled(Control::cmdStart));
    for (const Control box : kParameterBoxes) {
        m_panel.SetEnabled(box, true);
    }
    return Flow::GoOn;
}

std::chrono::steady_clock::time_point FrontPanel::Now() const {
    return m_options.clock ? m_options.clock() : std::chrono::steady_clock::now();
}

// Lets the event loop run until the task-done event has been handled (it enables cmdStart),
// or until the deadline has passed: asked after every event, so buffers that keep arriving
// from a board that goes on running do not hold Stop beyond it.
bool FrontPanel::WaitForTaskDone(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now());
    m_panel.RunEventsUntil(
        [this, deadline] {
            return m_messages.Ended() || m_panel.IsEnabled(Control::cmdStart) || Now() >= deadline;
        },
        std::max(left, std::chrono::milliseconds(0)));
    if (m_messages.Ended()) {
        return false;
    }
    const bool done = m_panel.IsEnabled(Control::cmdStart);
    if (!done) {
        SetStatus(kStatusStopNotConfirmed);
    }
    return done;
}

Flow FrontPanel::Exit(int exitCode) {
    if (Stop() == Flow::Ended) {
        return Flow::Ended;
    }
    m_ending = true;
    CloseDrivers();
    m_saves.CloseContinuous();
    return End(exitCode);
}

void FrontPanel::ContinuousClick() {
    switch (m_panel.Value(Control::chkContinuous)) {
        case 0:
            m_panel.SetEnabled(Control::chkSaveContinuous, false);
            m_panel.SetValue(Control::chkSaveContinuous, 0);
            break;
        case 1:
            m_panel.SetEnabled(Control::chkSaveContinuous, true);
            m_panel.SetValue(Control::chkSaveContinuous, 0);
            break;
        case 2:
            // Greyed (set by program only): unticked, which runs this handler for 0.
            m_panel.SetValue(Control::chkContinuous, 0);
            ContinuousClick();
            break;
        default:
            break;
    }
    ConfigureTasks();
}

// ---- Driver events -----------------------------------------------------------------------

std::string FrontPanel::DriverName() const {
    return m_sr1->GetString(SrProperty::ReqDllName);
}

Flow FrontPanel::TaskStarted() {
    m_panel.SetEnabled(Control::cmdStart, false);
    m_panel.SetEnabled(Control::cmdStop, true);
    for (const Control box : kParameterBoxes) {
        m_panel.SetEnabled(box, false);
    }
    m_panel.SetEnabled(Control::chkSaveContinuous, false);
    m_panel.SetEnabled(Control::chkContinuous, false);
    SetStatus(kStatusRunning);
    m_panel.SetFocus(Control::cmdStop);
    if (m_options.taskStarted) {
        m_options.taskStarted();
    }
    return m_saves.StartContinuous();
}

Flow FrontPanel::BufferFilled(int16_t bufferIndex) {
    daq::GetQualvexAIBuffer(*m_sr1, bufferIndex, m_state.InputData());
    if (m_options.bufferRead) {
        m_options.bufferRead(bufferIndex, m_state.InputData());
    }
    std::string status = "Reading buffer" + SignPlaceText(bufferIndex);
    if (m_saves.ContinuousDropped()) {
        status += kNotSavedSuffix;
    }
    SetStatus(status);
    if (m_panel.Value(Control::chkSaveContinuous) != 0) {
        // Further buffer-filled events wait while the buffer is written.
        m_sr1->SetInt16(SrProperty::BufferEventSwitch, 0);
        if (m_saves.AppendContinuous() == Flow::Ended) {
            return Flow::Ended;
        }
        m_sr1->SetInt16(SrProperty::BufferEventSwitch, 1);
    }
    return Flow::GoOn;
}

Flow FrontPanel::TaskDone() {
    m_panel.SetEnabled(Control::cmdStart, true);
    m_panel.SetEnabled(Control::cmdStop, false);
    for (const Control box : kParameterBoxes) {
        m_panel.SetEnabled(box, true);
    }
    m_panel.SetEnabled(Control::chkContinuous, true);
    m_panel.SetFocus(Control::cmdStart);
    if (m_panel.Value(Control::chkContinuous) != 0) {
        m_panel.SetEnabled(Control::chkSaveContinuous, true);
    }
    SetStatus(kStatusStopped);
    m_saves.CloseContinuous();
    if (m_options.taskDone) {
        m_options.taskDone();
    }
    if (m_panel.Value(Control::chkUpdateOnEnd) != 0) {
        UpdateGridWindow();
    }
    if (m_panel.Value(Control::chkUpdateExcelOnEnd) != 0) {
        // The button's own handler, as a click runs it (it may be disabled: then nothing).
        Click(Control::cmdUpdateExcelWindow);
    }
    return m_messages.Now();
}

Flow FrontPanel::DataLost() {
    if (Stop() == Flow::Ended || m_messages.Tell(kDataLost, kTitleError) == Flow::Ended) {
        return Flow::Ended;
    }
    m_panel.SetEnabled(Control::cmdStart, true);
    return Flow::GoOn;
}

Flow FrontPanel::CriticalError() {
    m_ending = true;
    m_messages.Dialogs().Message(kCriticalError, DialogButtons::Ok, kTitleError);
    CloseDrivers();
    m_saves.CloseContinuous();
    return End(kExitCriticalError);
}

// ---- Grid --------------------------------------------------------------------------------

void FrontPanel::ResetGridTexts() {
    GridTextStore& grid = m_panel.Grid();
    const int16_t samples = m_state.NumberOfSamples();
    grid.SetRows(static_cast<int32_t>(samples) + 1);
    grid.SetText(GridCellIndex(grid, 0, 0), "Sample");
    grid.SetText(GridCellIndex(grid, 0, 1), "AO Data");
    grid.SetText(GridCellIndex(grid, 0, 2), "AI Data");
    char text[8];
    for (int16_t row = 1; row <= samples; ++row) {
        const char* end = std::to_chars(text, text + sizeof text, row).ptr;
        grid.SetText(GridCellIndex(grid, row, 0), std::string_view(text, end - text));
    }
}

void FrontPanel::ResetGrid() {
    ResetGridTexts();
    m_panel.GridChanged();
}

void FrontPanel::UpdateGridWindow() {
    const std::string previous = m_panel.Text(Control::StatusLabel);
    SetStatus(kStatusUpdatingWindow);
    ResetGridTexts();
    GridTextStore& grid = m_panel.Grid();
    const char separator = m_panel.DecimalSeparator();
    const int16_t samples = m_state.NumberOfSamples();
    char text[kMaxValueTextChars];
    const auto fill = [&](std::span<const float> values, int16_t column) {
        for (int16_t row = 1; row <= samples; ++row) {
            const char* end =
                WriteGridDataText(text, values[static_cast<size_t>(row - 1)], separator);
            grid.SetText(GridCellIndex(grid, row, column), std::string_view(text, end - text));
        }
    };
    fill(m_state.OutputData(), 1);
    fill(m_state.InputData(), 2);
    m_panel.GridChanged();
    SetStatus(previous);
}

}  // namespace stimresp::frontpanel
