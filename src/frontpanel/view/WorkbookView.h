#pragma once
// A workbook view: a widget of our own that shows a workbook as a spreadsheet window
// does, with its sheets as tabs in workbook order (hidden sheets left out) and the active
// sheet shown first, each sheet's cells in a grid and its charts beside it (SheetPage).
//
// Two ways to fill it:
// - OpenLink(path) links the view to a workbook file: the file is read whole into memory
//   through the xlsx layer and closed again before OpenLink returns, so the view never
//   holds the file open; it can be replaced, deleted or saved by another program while
//   the view shows it (the view then shows what was read). CloseLink empties the view.
//   Given the workbook just saved to that file, OpenLink shows it without reading.
// - ShowWorkbook(workbook) shows a workbook that lives elsewhere (the live workbook of an
//   update); Refresh reads it again after each change. That workbook has no file here.
//
// A double click on a cell or a chart, or the context-menu entry "Open in spreadsheet
// program", opens the linked file through the desktop's default handler (a file URL
// given to QDesktopServices::openUrl; replaceable for tests). A workbook without a file
// has nothing to open: the entry is disabled.
//
// Window thread only. A workbook given to ShowWorkbook is not owned: it must outlive the
// view's use of it, that is, CloseLink (or another OpenLink or ShowWorkbook) must come
// before it is closed.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "spreadsheet/engine/WorkbookModel.h"
#include "spreadsheet/xlsx/WorkbookPresentation.h"

class QAction;
class QLabel;
class QStackedWidget;
class QTabWidget;

namespace stimresp::frontpanel::view {

class SheetPage;

class WorkbookView : public QWidget {
    Q_OBJECT

public:
    explicit WorkbookView(QWidget* parent = nullptr);
    ~WorkbookView() override;

    // Reads the workbook file and shows it. On failure (a missing file, a folder, a file
    // that is not an OOXML workbook, ...) the view is empty and shows the reason, which
    // ErrorText also gives ("<path>: cannot open: it is a folder"); false is returned.
    bool OpenLink(const std::filesystem::path& path);
    // As OpenLink(path) with the file's content given, the workbook just saved there (see
    // frontpanel::KeptWorkbookFiles): nothing is read, so this cannot fail.
    void OpenLink(const std::filesystem::path& path,
                  std::unique_ptr<spreadsheet::engine::Workbook> content);
    // Empties the view; it keeps nothing of the workbook or of its file.
    void CloseLink();

    // Shows a live workbook (see above). Values are read through GetValue, so in automatic
    // calculation an out-of-date formula is computed when it is shown.
    void ShowWorkbook(spreadsheet::engine::Workbook& workbook);
    // Reads the shown workbook again: its sheets (added, renamed, hidden), the extent and
    // cells of each, the active sheet when it changed, and the charts of the sheet that is
    // shown (other sheets catch up when shown). Cheap: the grid repaints what it shows.
    // The caller lets the event loop run (or calls repaint()) for the change to appear.
    void Refresh();

    bool HasWorkbook() const { return m_workbook != nullptr; }
    // The linked file; empty for a live workbook or an empty view.
    const std::filesystem::path& LinkedFile() const { return m_file; }
    // Why the last OpenLink failed; empty after a success, CloseLink or ShowWorkbook.
    const QString& ErrorText() const { return m_error; }

    // Opens the linked file in the user's spreadsheet program; false when there is no file
    // or the desktop could not open it.
    bool OpenInSpreadsheetProgram();
    // How a file URL is opened; QDesktopServices::openUrl unless replaced.
    void SetFileOpener(std::function<bool(const QUrl&)> opener);
    // "Open in spreadsheet program", as the context menu shows it; disabled without a file.
    QAction* OpenAction() const { return m_openAction; }

    // The sheet tabs and their pages, in tab order; for tests and the window's layout.
    QTabWidget* Tabs() const { return m_tabs; }
    std::vector<SheetPage*> Pages() const;
    // The page of the sheet of that name (case as the workbook has it); nullptr if none.
    SheetPage* PageOf(const std::string& sheetName) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SheetKey {
        const spreadsheet::engine::Sheet* sheet;
        std::string name;
        bool visible;
        friend bool operator==(const SheetKey&, const SheetKey&) = default;
    };

    // Owns and shows the content of the file at path (the view is empty before).
    void Link(const std::filesystem::path& path,
              std::unique_ptr<spreadsheet::engine::Workbook> content);
    void Show(spreadsheet::engine::Workbook* workbook);
    void BuildTabs(size_t shownSheet);
    void ClearTabs();
    std::vector<SheetKey> SheetKeys() const;
    void ShowMessage(const QString& text);
    void UpdateOpenAction();

    std::unique_ptr<spreadsheet::engine::Workbook> m_owned;  // read by OpenLink
    spreadsheet::engine::Workbook* m_workbook = nullptr;     // shown: m_owned or a live one
    spreadsheet::xlsx::WorkbookPresentation m_presentation;
    const spreadsheet::engine::WorkbookSource* m_presentationSource = nullptr;
    std::vector<SheetKey> m_sheetKeys;
    size_t m_activeSheet = 0;
    std::filesystem::path m_file;
    QString m_error;
    std::function<bool(const QUrl&)> m_opener;

    QStackedWidget* m_stack;
    QLabel* m_message;
    QTabWidget* m_tabs;
    QAction* m_openAction;
};

}  // namespace stimresp::frontpanel::view
