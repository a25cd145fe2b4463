#include "frontpanel/SpreadsheetCommands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "frontpanel/KeptWorkbookFiles.h"

namespace stimresp::frontpanel {

std::string LayoutMissingMessage(const std::string& path, const std::string& reason) {
    std::string text =
        "Please ensure that " + path + "\r" + "is present before attempting to update.";
    if (!reason.empty()) {
        text += "\r" + reason;
    }
    return text;
}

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
    // Hidden, as this platform marks it; the name as given, not the end of a link.
    if (fs::path(path).filename().string().starts_with('.')) {
        return std::string("It is a hidden file (its name begins with \".\").");
    }
    errno = 0;
    const std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        return std::string("It cannot be read: ") + std::strerror(errno) + ".";
    }
    return std::nullopt;
}

SpreadsheetCommands::SpreadsheetCommands(Panel& panel, const MeasurementState& state,
                                         PanelMessages& messages,
                                         std::shared_ptr<spreadsheet::host::WorkbookFiles> files,
                                         spreadsheet::host::ApplicationObserver* observer)
    : m_panel(panel),
      m_state(state),
      m_messages(messages),
      m_keptFiles(files ? nullptr : std::make_shared<KeptWorkbookFiles>()),
      m_spreadsheet(messages.Dialogs(), files ? std::move(files) : m_keptFiles, observer) {}

SpreadsheetCommands::~SpreadsheetCommands() = default;

Flow SpreadsheetCommands::UpdateExcelWindow() {
    m_panel.CloseLink();
    m_panel.SetEnabled(Control::cmdUpdateExcelWindow, false);
    const std::string layout = m_panel.Text(Control::FileBoxExcelLink);
    if (const std::optional<std::string> problem = LayoutWorkbookProblem(layout)) {
        // The program goes on, the window stays empty: the measurement in memory can still be
        // saved, and the update tried again once the workbook is there.
        if (m_messages.Tell(LayoutMissingMessage(layout, *problem), common::kApplicationTitle) ==
            Flow::Ended) {
            return Flow::Ended;
        }
        m_panel.SetEnabled(Control::cmdUpdateExcelWindow, true);
        return Flow::GoOn;
    }
    const bool reset = m_panel.Value(Control::chkResetFreq) != 0;
    const bool save = m_panel.Value(Control::chkSaveFreq) != 0;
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
    if (m_messages.Ended()) {
        return Flow::Ended;
    }
    m_panel.SetEnabled(Control::cmdUpdateExcelWindow, true);
    // The workbook the update saved, if the file is still as it wrote it: shown without
    // reading the file back.
    m_panel.OpenLink(m_keptFiles ? m_keptFiles->TakeSaved(m_panel.Text(Control::FileBoxExcelLink))
                                 : nullptr);
    if (!failure.empty()) {
        return m_messages.Tell(failure, kTitleError);
    }
    return Flow::GoOn;
}

Flow SpreadsheetCommands::SaveAsExcelData() {
    const std::string previous = m_panel.Text(Control::StatusLabel);
    m_panel.SetEnabled(Control::cmdSave, false);
    m_panel.SetText(Control::StatusLabel, kStatusSavingData);
    const std::vector<float> input(m_state.InputData().begin(), m_state.InputData().end());
    const std::vector<float> output(m_state.OutputData().begin(), m_state.OutputData().end());
    std::string failure;
    try {
        spreadsheet::SaveRawDataWorkbook(input, output, m_panel.Text(Control::FileBoxSaveAsExcel),
                                         m_state.NumberOfSamples(), m_spreadsheet);
    } catch (const spreadsheet::AnalysisError& error) {
        failure = error.what();
    }
    if (m_messages.Ended()) {
        return Flow::Ended;
    }
    m_panel.SetEnabled(Control::cmdSave, true);
    m_panel.SetText(Control::StatusLabel, previous);
    if (!failure.empty()) {
        return m_messages.Tell(failure, kTitleError);
    }
    return Flow::GoOn;
}

}  // namespace stimresp::frontpanel
