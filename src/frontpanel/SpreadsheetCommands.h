#pragma once
// The front panel's two spreadsheet commands: "Update Excel" (the analysis of
// spreadsheet/ExcelInterface.h on the layout workbook named in FileBoxExcelLink, with the
// panel as its AnalysisPanel, then the workbook shown in OLE1) and "Save as Excel Data" (the
// raw-data workbook named in FileBoxSaveAsExcel). Each disables its button while it runs.
//
// Both work on copies of the arrays: the analysis lets events run (its dialogs, the Fourier
// step's wait), during which a run or a parameter box may change or reallocate them.
//
// Errors: a command that fails (an AnalysisError: step, file, reason) is reported in a box
// titled "Error" and the program goes on; so does an update whose layout workbook is missing
// (LayoutMissingMessage), which keeps the measurement in memory to be saved. Other
// exceptions reach the caller.
//
// Owner's thread only.

#include <memory>
#include <optional>
#include <string>

#include "frontpanel/MeasurementState.h"
#include "frontpanel/Panel.h"
#include "frontpanel/PanelMessages.h"
#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/SpreadsheetHost.h"
#include "spreadsheet/host/ApplicationObserver.h"
#include "spreadsheet/host/WorkbookFiles.h"

namespace stimresp::frontpanel {

class KeptWorkbookFiles;

inline constexpr std::string_view kStatusSavingData = "Saving Data. . .";

// The message of "Update Excel" when no ordinary file is at the layout workbook's path:
// "Please ensure that PATH", a carriage return, "is present before attempting to update.",
// and, when something other than a missing file is the matter, a carriage return and the
// reason ("It is a folder.", "It is a hidden file (its name begins with ".").", "It cannot be
// read: Permission denied.").
std::string LayoutMissingMessage(const std::string& path, const std::string& reason = {});

// Why no ordinary file that can be read is at the layout workbook's path: nothing when there
// is one, an empty reason when nothing is there at all (a path through a file included). A
// hidden file (a name beginning with ".") counts as missing.
std::optional<std::string> LayoutWorkbookProblem(const std::string& path);

class SpreadsheetCommands {
public:
    // files: where workbooks are read and written; null: .xlsx files on disk, with the
    // workbook an update saved handed to OLE1 (KeptWorkbookFiles). observer: as
    // FrontPanelOptions::spreadsheetObserver.
    SpreadsheetCommands(Panel& panel, const MeasurementState& state, PanelMessages& messages,
                        std::shared_ptr<spreadsheet::host::WorkbookFiles> files,
                        spreadsheet::host::ApplicationObserver* observer);
    ~SpreadsheetCommands();
    SpreadsheetCommands(const SpreadsheetCommands&) = delete;
    SpreadsheetCommands& operator=(const SpreadsheetCommands&) = delete;

    // Click of cmdUpdateExcelWindow.
    Flow UpdateExcelWindow();
    // Click of cmdSave.
    Flow SaveAsExcelData();

    // What the last update that ran to its end left in the workbook; empty before the first.
    const std::optional<spreadsheet::UpdateResults>& LastUpdate() const { return m_lastUpdate; }

private:
    Panel& m_panel;
    const MeasurementState& m_state;
    PanelMessages& m_messages;
    // The files on disk when none were given (else null); before m_spreadsheet.
    std::shared_ptr<KeptWorkbookFiles> m_keptFiles;
    spreadsheet::SpreadsheetHost m_spreadsheet;
    std::optional<spreadsheet::UpdateResults> m_lastUpdate;
};

}  // namespace stimresp::frontpanel
