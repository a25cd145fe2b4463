#include "frontpanel/FrontPanel.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "common/NumberReading.h"
#include "common/NumberText.h"
#include "common/SafeSave.h"
#include "daq/QualvexLibrary.h"
#include "frontpanel/DefaultFiles.h"
#include "frontpanel/KeptWorkbookFiles.h"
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

// Why no ordinary file that can be read is at the layout workbook's path: nothing when there
// is one, an empty reason when nothing is there at all (a path through a file included).
std::optional<std::string> LayoutWorkbookProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (path.empty() || status.type() == fs::file_type::not_found) {
        return std::string();
    }
    if (error) {
        return "It cannot be read: " + error.message() + ".";
    }
    if (fs::is_directory(status)) {
        return std::string("It is a folder.");
    }
    if (!fs::is_regular_file(status)) {
        return std::string("It is not an ordinary file.");
    }
    errno = 0;
    const std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        return std::string("It cannot be read: ") + std::strerror(errno) + ".";
    }
    return std::nullopt;
}

}  // namespace

std::string LayoutMissingMessage(const std::string& path, const std::string& reason) {
    std::string text =
        "Please ensure that " + path + "\r" + "is present before attempting to update.";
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
      m_dialogs(dialogs),
      m_options(std::move(options)),
      m_keptFiles(m_options.workbookFiles ? nullptr : std::make_shared<KeptWorkbookFiles>()),
      m_spreadsheet(dialogs, m_options.workbookFiles ? m_options.workbookFiles : m_keptFiles,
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
    input.taskStarted = [this] { Guarded([this] { TaskStarted(); }); };
    input.bufferFilled = [this](int16_t& bufferIndex) {
        const int16_t index = bufferIndex;
        Guarded([this, index] { BufferFilled(index); });
    };
    input.taskDone = [this] { Guarded([this] { TaskDone(); }); };
    input.dataLost = [this] { Guarded([this] { DataLost(); }); };
    input.criticalError = [this] { Guarded([this] { CriticalError(); }); };
    m_sr1->SetEventHandlers(std::move(input));
    daq::SrEventHandlers output;
    output.dataLost = [this] { Guarded([this] { DataLost(); }); };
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
        body();
    } catch (const ProgramEnded&) {
        // The program has ended; the handler stops where it was.
    } catch (const daq::QualvexLibraryError& error) {
        ReportUnhandled("Error " + std::to_string(error.Number()) + ": " + error.Description(),
                        error.Source());
    } catch (const std::exception& error) {
        ReportUnhandled(std::string("Unexpected error: ") + error.what(),
                        std::string(common::kApplicationTitle));
    }
}

void FrontPanel::ReportUnhandled(const std::string& text, const std::string& title) noexcept {
    if (m_ended) {
        return;
    }
    m_ending = true;  // events that arrive while the box is open are not handled
    try {
        m_dialogs.Message(text, DialogButtons::Ok, title);
    } catch (...) {
        // Ending the program matters more than the box.
    }
    try {
        CloseDrivers();
    } catch (...) {
        // The requests are destroyed with the front panel in any case.
    }
    m_continuous.Close();
    m_ended = true;
    m_exitCode = kExitUnhandledError;
    m_panel.EndProgram(m_exitCode);
}

void FrontPanel::CheckEnded() const {
    if (m_ended) {
        throw ProgramEnded{};
    }
}

void FrontPanel::End(int exitCode) {
    m_ending = true;
    m_ended = true;
    m_exitCode = exitCode;
    m_panel.EndProgram(exitCode);
    throw ProgramEnded{};
}

DialogAnswer FrontPanel::Ask(std::string_view text, DialogButtons buttons, std::string_view title) {
    const DialogAnswer answer = m_dialogs.Message(text, buttons, title);
    CheckEnded();  // a handler that ran while the box was open may have ended the program
    return answer;
}

std::string FrontPanel::AskText(std::string_view prompt, std::string_view title,
                                std::string_view defaultText) {
    std::string answer = m_dialogs.Input(prompt, title, defaultText);
    CheckEnded();
    return answer;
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
        InitializeFrontPanel();
        GenerateStimulus();
        ConfigureTasks();
    });
}

void FrontPanel::LostFocus(ParameterBox box) {
    Guarded([this, box] {
        if (m_panel.IsEnabled(BoxControl(box))) {
            ApplyBox(box);
        }
    });
}

void FrontPanel::Click(Control control) {
    Guarded([this, control] {
        if (!m_panel.IsEnabled(control)) {
            return;
        }
        switch (control) {
            case Control::cmdStart:
                Start();
                break;
            case Control::cmdStop:
                Stop();
                break;
            case Control::cmdExit:
                Exit(kExitNormal);
            case Control::chkContinuous:
                ContinuousClick();
                break;
            case Control::cmdUpdateGridWindow:
                UpdateGridWindow();
                break;
            case Control::cmdSaveIn:
                SaveInputData();
                break;
            case Control::cmdSaveOut:
                SaveOutputData();
                break;
            case Control::cmdSaveBoth:
                SaveCombinedData(false);
                break;
            case Control::cmdUpdateExcelWindow:
                UpdateExcelWindow();
                break;
            case Control::cmdSave:
                SaveAsExcelData();
                break;
            default:
                // The other controls have no click handler.
                break;
        }
    });
}

// ---- Start-up ---------------------------------------------------------------------------

void FrontPanel::InitializeFrontPanel() {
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
        m_dialogs.Message(kNoDriverOpened, DialogButtons::Ok, kTitleOpeningDriver);
        End(kExitStartupAbandoned);
    }
    m_sr2->SetString(SrProperty::ReqDllName, m_sr1->GetString(SrProperty::ReqDllName));
    SelectDevice(driverName);
    SetStatus(kStatusStopped);
}

void FrontPanel::SelectDevice(const std::string& driverName) {
    while (true) {
        const int16_t inputResult = daq::InitializeDevice(*m_sr1, m_state.DeviceNumber);
        const int16_t outputResult = daq::InitializeDevice(*m_sr2, m_state.DeviceNumber);
        if (inputResult == 0 && outputResult == 0) {
            return;
        }
        const std::string question = "Error initializing " + driverName + " (device " +
                                     std::to_string(m_state.DeviceNumber) + ")." + "\r" +
                                     "Do you want to select a different device?";
        if (Ask(question, DialogButtons::YesNo, kTitleInitialization) != DialogAnswer::Yes) {
            Exit(kExitStartupAbandoned);
        }
        std::optional<int16_t> device =
            ReadDeviceAnswer(AskText(kFirstDevicePrompt, kTitleNewDevice, "0"));
        while (!device) {
            Ask(kInvalidDevice, DialogButtons::Ok, kTitleError);
            device = ReadDeviceAnswer(AskText(kNextDevicePrompt, kTitleNewDevice, "0"));
        }
        m_state.DeviceNumber = *device;
    }
}

// ---- Parameters --------------------------------------------------------------------------

void FrontPanel::ApplyBox(ParameterBox box) {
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
        Ask(kValueOutOfRange, DialogButtons::Ok, common::kApplicationTitle);
        return;
    }
    if (decision.aliasingWarning) {
        Ask(kAliasingWarning, DialogButtons::Ok, common::kApplicationTitle);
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

void FrontPanel::Stop() {
    // One bound for the whole Stop: a driver that never confirms costs the limit once.
    const auto deadline = Now() + m_options.stopConfirmLimit;
    bool confirmed = true;
    const int16_t inputResult = daq::StopTask(*m_sr1);
    SetStatus(ReturnedText(inputResult));
    if (inputResult == 0) {
        confirmed = WaitForTaskDone(deadline);
    }
    const int16_t outputResult = daq::StopTask(*m_sr2);
    SetStatus(ReturnedText(outputResult));
    if (outputResult == 0) {
        confirmed = WaitForTaskDone(deadline) && confirmed;
    }
    if (!confirmed) {
        SetStatus(kStatusStopNotConfirmed);
    }
    m_panel.SetEnabled(Control::cmdStop, false);
    for (const Control box : kParameterBoxes) {
        m_panel.SetEnabled(box, true);
    }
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
            return m_ended || m_panel.IsEnabled(Control::cmdStart) || Now() >= deadline;
        },
        std::max(left, std::chrono::milliseconds(0)));
    CheckEnded();
    const bool done = m_panel.IsEnabled(Control::cmdStart);
    if (!done) {
        SetStatus(kStatusStopNotConfirmed);
    }
    return done;
}

void FrontPanel::Exit(int exitCode) {
    Stop();
    m_ending = true;
    CloseDrivers();
    m_continuous.Close();
    End(exitCode);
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

void FrontPanel::TaskStarted() {
    m_panel.SetEnabled(Control::cmdStart, false);
    m_panel.SetEnabled(Control::cmdStop, true);
    for (const Control box : kParameterBoxes) {
        m_panel.SetEnabled(box, false);
    }
    m_panel.SetEnabled(Control::chkSaveContinuous, false);
    m_panel.SetEnabled(Control::chkContinuous, false);
    SetStatus(kStatusRunning);
    m_panel.SetFocus(Control::cmdStop);
    m_continuousDropped = false;
    if (m_options.taskStarted) {
        m_options.taskStarted();
    }
    if (m_panel.Value(Control::chkSaveContinuous) != 0) {
        try {
            m_continuous.Open(m_panel.Text(Control::FileBoxBoth));
        } catch (const common::FileError& error) {
            m_continuousDropped = true;
            ReportFileError(error);
            SetStatus(kStatusRunningUnsaved);
        }
    }
}

void FrontPanel::BufferFilled(int16_t bufferIndex) {
    daq::GetQualvexAIBuffer(*m_sr1, bufferIndex, m_state.InputData());
    if (m_options.bufferRead) {
        m_options.bufferRead(bufferIndex, m_state.InputData());
    }
    std::string status = "Reading buffer" + SignPlaceText(bufferIndex);
    if (m_continuousDropped) {
        status += kNotSavedSuffix;
    }
    SetStatus(status);
    if (m_panel.Value(Control::chkSaveContinuous) != 0) {
        // Further buffer-filled events wait while the buffer is written.
        m_sr1->SetInt16(SrProperty::BufferEventSwitch, 0);
        SaveCombinedData(true);
        m_sr1->SetInt16(SrProperty::BufferEventSwitch, 1);
    }
}

void FrontPanel::TaskDone() {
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
    m_continuous.Close();
    if (m_options.taskDone) {
        m_options.taskDone();
    }
    if (m_panel.Value(Control::chkUpdateOnEnd) != 0) {
        UpdateGridWindow();
    }
    if (m_panel.Value(Control::chkUpdateExcelOnEnd) != 0) {
        Click(Control::cmdUpdateExcelWindow);
    }
}

void FrontPanel::DataLost() {
    Stop();
    Ask(kDataLost, DialogButtons::Ok, kTitleError);
    m_panel.SetEnabled(Control::cmdStart, true);
}

void FrontPanel::CriticalError() {
    m_ending = true;
    m_dialogs.Message(kCriticalError, DialogButtons::Ok, kTitleError);
    CloseDrivers();
    m_continuous.Close();
    End(kExitCriticalError);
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

// ---- Text files --------------------------------------------------------------------------

void FrontPanel::ReportFileError(const std::exception& error) {
    Ask(error.what(), DialogButtons::Ok, kTitleError);
}

void FrontPanel::SaveInputData() {
    const std::string previous = m_panel.Text(Control::StatusLabel);
    const std::string file = m_panel.Text(Control::FileBoxIn);
    const bool overwrite = m_panel.Value(Control::optOverwriteIn) != 0;
    SetStatus((overwrite ? "Writing to " : "Appending to ") + file);
    try {
        WriteTextFile(file, overwrite ? common::SaveMode::Replace : common::SaveMode::Append,
                      m_lines.ValueLines(m_state.InputData()));
    } catch (const common::FileError& error) {
        ReportFileError(error);
    }
    SetStatus(previous);
}

void FrontPanel::SaveOutputData() {
    const std::string previous = m_panel.Text(Control::StatusLabel);
    const std::string file = m_panel.Text(Control::FileBoxOut);
    const bool overwrite = m_panel.Value(Control::optOverwriteOut) != 0;
    SetStatus("Writing to " + file);
    try {
        WriteTextFile(file, overwrite ? common::SaveMode::Replace : common::SaveMode::Append,
                      m_lines.ValueLines(m_state.OutputData()));
    } catch (const common::FileError& error) {
        ReportFileError(error);
    }
    SetStatus(previous);
}

void FrontPanel::SaveCombinedData(bool continuous) {
    const std::string previous = m_panel.Text(Control::StatusLabel);
    const std::string file = m_panel.Text(Control::FileBoxBoth);
    SetStatus("Writing to " + file);
    const int continuousSave = m_panel.Value(Control::chkSaveContinuous);
    if (continuousSave == 0) {
        const bool overwrite = m_panel.Value(Control::optOverwriteBoth) != 0;
        try {
            WriteTextFile(file, overwrite ? common::SaveMode::Replace : common::SaveMode::Append,
                          m_lines.PairLines(m_state.OutputData(), m_state.InputData()));
        } catch (const common::FileError& error) {
            ReportFileError(error);
        }
    } else if (continuousSave == 1 && continuous && m_continuous.IsOpen()) {
        try {
            m_continuous.Append(m_lines.PairLines(m_state.OutputData(), m_state.InputData()));
        } catch (const common::FileError& error) {
            // Reported once; the run goes on without the continuous save.
            m_continuous.Close();
            m_continuousDropped = true;
            ReportFileError(error);
        }
    }
    SetStatus(previous);
}

// ---- Spreadsheet commands ----------------------------------------------------------------

void FrontPanel::UpdateExcelWindow() {
    m_panel.CloseLink();
    m_panel.SetEnabled(Control::cmdUpdateExcelWindow, false);
    const std::string layout = m_panel.Text(Control::FileBoxExcelLink);
    if (const std::optional<std::string> problem = LayoutWorkbookProblem(layout)) {
        // The program goes on, the window stays empty: the measurement in memory can still be
        // saved, and the update tried again once the workbook is there.
        Ask(LayoutMissingMessage(layout, *problem), DialogButtons::Ok, common::kApplicationTitle);
        m_panel.SetEnabled(Control::cmdUpdateExcelWindow, true);
        return;
    }
    const bool reset = m_panel.Value(Control::chkResetFreq) != 0;
    const bool save = m_panel.Value(Control::chkSaveFreq) != 0;
    // The update lets events run (in its dialogs and the Fourier step's wait), during which a
    // run or a parameter box may change or reallocate the arrays: it works on copies.
    const std::vector<float> input(m_state.InputData().begin(), m_state.InputData().end());
    const std::vector<float> output(m_state.OutputData().begin(), m_state.OutputData().end());
    const wave::StimulusParameters parameters = m_state.StimulusParameters;
    std::string failure;
    if (m_keptFiles) {
        m_keptFiles->KeepNextSaved();
    }
    try {
        std::optional<spreadsheet::UpdateResults> results = spreadsheet::UpdateAnalysisWorkbook(
            input, output, parameters, m_panel, m_state.NumberOfSamples(),
            m_state.SamplingFrequency, reset, save, m_spreadsheet);
        if (results) {
            m_lastUpdate = std::move(results);
        }
    } catch (const spreadsheet::AnalysisError& error) {
        // The file is as it was; the status line keeps the step that failed.
        failure = error.what();
    }
    CheckEnded();
    m_panel.SetEnabled(Control::cmdUpdateExcelWindow, true);
    // The workbook the update saved, if the file is still as it wrote it: shown without
    // reading the file back.
    m_panel.OpenLink(m_keptFiles ? m_keptFiles->TakeSaved(m_panel.Text(Control::FileBoxExcelLink))
                                 : nullptr);
    if (!failure.empty()) {
        Ask(failure, DialogButtons::Ok, kTitleError);
    }
}

void FrontPanel::SaveAsExcelData() {
    const std::string previous = m_panel.Text(Control::StatusLabel);
    m_panel.SetEnabled(Control::cmdSave, false);
    SetStatus(kStatusSavingData);
    // Copies for the same reason as the update's: the replace question lets events run.
    const std::vector<float> input(m_state.InputData().begin(), m_state.InputData().end());
    const std::vector<float> output(m_state.OutputData().begin(), m_state.OutputData().end());
    std::string failure;
    try {
        spreadsheet::SaveRawDataWorkbook(input, output, m_panel.Text(Control::FileBoxSaveAsExcel),
                                         m_state.NumberOfSamples(), m_spreadsheet);
    } catch (const spreadsheet::AnalysisError& error) {
        failure = error.what();
    }
    CheckEnded();
    m_panel.SetEnabled(Control::cmdSave, true);
    SetStatus(previous);
    if (!failure.empty()) {
        Ask(failure, DialogButtons::Ok, kTitleError);
    }
}

}  // namespace stimresp::frontpanel
