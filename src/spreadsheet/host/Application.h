#pragma once
// The spreadsheet application as the analysis drives it: an instance with its open
// workbooks, its two analysis add-ins, its calculation mode, the macro that runs the
// Fourier tool, and its view state (visibility, selection).
//
// Every object made from an instance (workbooks, sheets, ranges, charts, axes, add-ins)
// is a small handle onto that instance's state; copies refer to the same thing. After
// Quit every call on any of them throws HostError, and so does every call on the objects
// of a workbook after its Close. All objects are used from one thread.
//
// Calculation is a setting of the application: it applies to every open workbook and to
// every workbook opened later.

#include <memory>
#include <string>
#include <string_view>

#include "spreadsheet/host/ApplicationObserver.h"
#include "spreadsheet/host/HostConstants.h"
#include "spreadsheet/host/HostError.h"
#include "spreadsheet/host/Range.h"
#include "spreadsheet/host/WorkbookAutomation.h"
#include "spreadsheet/host/WorkbookFiles.h"

namespace stimresp::common {
class Dialogs;
}

namespace stimresp::spreadsheet::host {

namespace detail {
struct Instance;
}

// An add-in of the application, known by its title.
class AddIn {
public:
    const std::string& Title() const { return m_title; }
    bool Installed() const;
    // Installing both analysis add-ins makes the Fourier macro callable.
    void SetInstalled(bool installed);

private:
    friend class Application;
    AddIn(std::shared_ptr<detail::Instance> instance, std::string title)
        : m_instance(std::move(instance)), m_title(std::move(title)) {}
    bool& Flag() const;
    std::shared_ptr<detail::Instance> m_instance;
    std::string m_title;
};

class WorkbookCollection {
public:
    // Opens the file through the application's WorkbookFiles; it becomes the active
    // workbook. A failed read is a HostError naming the path.
    Workbook Open(const std::string& path);
    // A new workbook with one sheet, "Sheet1", named "Book1", "Book2", ...; it becomes the
    // active workbook.
    Workbook Add();
    int Count() const;

private:
    friend class Application;
    explicit WorkbookCollection(std::shared_ptr<detail::Instance> instance)
        : m_instance(std::move(instance)) {}
    std::shared_ptr<detail::Instance> m_instance;
};

class Application {
public:
    // `files` serves Workbooks.Open and the saves; without it those calls are HostErrors.
    // `dialogs` (not owned, outlives the application) asks whether to save the changes
    // when a visible application closes a changed workbook (Workbook::Close); without it
    // the changes are discarded. `observer` (not owned, outlives the application) is told
    // what the application shows while it is visible (ApplicationObserver.h).
    explicit Application(std::shared_ptr<WorkbookFiles> files = nullptr,
                         common::Dialogs* dialogs = nullptr,
                         ApplicationObserver* observer = nullptr);

    WorkbookCollection Workbooks() const;

    // "Analysis ToolPak" or "Analysis ToolPak - VBA" (either case); any other title is a
    // HostError naming it. Both start uninstalled.
    AddIn AddIns(std::string_view title) const;

    // kCalculationManual or kCalculationAutomatic (the default); other codes are refused.
    int Calculation() const;
    void SetCalculation(int mode);
    // Brings every formula of every open workbook up to date, in either mode: what
    // changed since the last calculation and what depends on it, or every formula where
    // that is not known, as engine::Workbook::CalculateChanged does.
    void Calculate();

    // Runs a macro by name. The one macro there is, "ATPVBAEN.XLA!Fourier" (either case),
    // needs both analysis add-ins installed; it runs the Fourier tool (FourierTool.h) on
    // the two ranges with the inverse and label flags. Any other name, or the macro with
    // an add-in missing, is a HostError naming the macro; the tool's own refusals are
    // HostErrors too.
    void Run(std::string_view macro, const Range& input, const Range& output, bool inverse,
             bool labels);

    // Whether the application's window is shown. There is no window here; the front panel
    // decides what a visible instance shows. Starts false.
    bool Visible() const;
    void SetVisible(bool visible);

    // What a spreadsheet program does when its automation client's call returns: a
    // visible application shows the changes made to its active workbook since it last
    // showed it (the observer's WorkbookChanged). Nothing happens for an application that
    // is not visible, has nothing new to show, or has quit; it never throws.
    void UpdateScreen();

    // The selected range of the active sheet of the active workbook. A HostError when no
    // workbook is open.
    Range Selection() const;

    // Ends the instance: open workbooks are discarded unsaved, and every object of the
    // instance refuses further use.
    void Quit();
    bool HasQuit() const;

private:
    std::shared_ptr<detail::Instance> m_instance;
};

}  // namespace stimresp::spreadsheet::host
