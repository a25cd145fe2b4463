#include "spreadsheet/host/Application.h"

#include <exception>

#include "common/AsciiCase.h"
#include "spreadsheet/host/FourierTool.h"
#include "spreadsheet/host/detail/Instance.h"

namespace stimresp::spreadsheet::host {

namespace {

engine::CalculationMode EngineMode(int calculation) {
    return calculation == kCalculationManual ? engine::CalculationMode::Manual
                                             : engine::CalculationMode::Automatic;
}

std::string FileName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool AddIn::Installed() const {
    m_instance->CheckAlive("AddIn.Installed");
    return Flag();
}

void AddIn::SetInstalled(bool installed) {
    m_instance->CheckAlive("AddIn.Installed");
    Flag() = installed;
}

bool& AddIn::Flag() const {
    return m_title == kAnalysisToolPak ? m_instance->toolPakInstalled
                                       : m_instance->toolPakVbaInstalled;
}

Workbook WorkbookCollection::Open(const std::string& path) {
    m_instance->CheckAlive("Workbooks.Open");
    if (!m_instance->files) {
        throw HostError("Workbooks.Open: \"" + path + "\": no workbook files are available");
    }
    std::unique_ptr<engine::Workbook> workbook;
    try {
        workbook = m_instance->files->Open(path);
    } catch (const HostError&) {
        throw;
    } catch (const std::exception& e) {
        throw HostError("Workbooks.Open: \"" + path + "\": " + e.what());
    }
    if (!workbook) {
        throw HostError("Workbooks.Open: \"" + path + "\" could not be read");
    }
    workbook->SetCalculation(EngineMode(m_instance->calculation));
    auto entry = std::make_shared<detail::WorkbookEntry>();
    entry->workbook = std::move(workbook);
    entry->name = FileName(path);
    entry->path = path;
    entry->screenOutOfDate = true;
    m_instance->workbooks.push_back(entry);
    m_instance->ShowIfOutOfDate(*entry);
    return Workbook(m_instance, std::move(entry));
}

Workbook WorkbookCollection::Add() {
    m_instance->CheckAlive("Workbooks.Add");
    auto entry = std::make_shared<detail::WorkbookEntry>();
    entry->workbook = std::make_unique<engine::Workbook>();
    entry->workbook->AddSheet(kNewWorkbookSheetName);
    entry->workbook->SetCalculation(EngineMode(m_instance->calculation));
    entry->name = "Book" + std::to_string(++m_instance->workbooksAdded);
    entry->screenOutOfDate = true;
    m_instance->workbooks.push_back(entry);
    m_instance->ShowIfOutOfDate(*entry);
    return Workbook(m_instance, std::move(entry));
}

int WorkbookCollection::Count() const {
    m_instance->CheckAlive("Workbooks.Count");
    return static_cast<int>(m_instance->workbooks.size());
}

Application::Application(std::shared_ptr<WorkbookFiles> files, common::Dialogs* dialogs,
                         ApplicationObserver* observer)
    : m_instance(std::make_shared<detail::Instance>()) {
    m_instance->files = std::move(files);
    m_instance->dialogs = dialogs;
    m_instance->observer = observer;
}

WorkbookCollection Application::Workbooks() const {
    m_instance->CheckAlive("Application.Workbooks");
    return WorkbookCollection(m_instance);
}

AddIn Application::AddIns(std::string_view title) const {
    m_instance->CheckAlive("Application.AddIns");
    for (const std::string_view known : {kAnalysisToolPak, kAnalysisToolPakVba}) {
        if (common::EqualsIgnoringAsciiCase(title, known)) {
            return AddIn(m_instance, std::string(known));
        }
    }
    throw HostError("Application.AddIns: there is no add-in titled \"" + std::string(title) + "\"");
}

int Application::Calculation() const {
    m_instance->CheckAlive("Application.Calculation");
    return m_instance->calculation;
}

void Application::SetCalculation(int mode) {
    m_instance->CheckAlive("Application.Calculation");
    if (mode != kCalculationManual && mode != kCalculationAutomatic) {
        throw HostError("Application.Calculation: unknown calculation mode " +
                        std::to_string(mode));
    }
    m_instance->calculation = mode;
    for (const auto& entry : m_instance->workbooks) {
        entry->workbook->SetCalculation(EngineMode(mode));
    }
}

void Application::Calculate() {
    m_instance->CheckAlive("Application.Calculate");
    for (const auto& entry : m_instance->workbooks) {
        entry->workbook->CalculateChanged();
        entry->screenOutOfDate = true;
    }
}

void Application::Run(std::string_view macro, const Range& input, const Range& output, bool inverse,
                      bool labels) {
    m_instance->CheckAlive("Application.Run");
    const std::string quoted = "\"" + std::string(macro) + "\"";
    if (!common::EqualsIgnoringAsciiCase(macro, kFourierMacro)) {
        throw HostError("Application.Run: the macro " + quoted + " is not available");
    }
    if (!m_instance->toolPakInstalled || !m_instance->toolPakVbaInstalled) {
        throw HostError("Application.Run: the macro " + quoted +
                        " is not available: it needs the add-ins \"" +
                        std::string(kAnalysisToolPak) + "\" and \"" +
                        std::string(kAnalysisToolPakVba) + "\" installed");
    }
    if (input.m_sheet.instance != m_instance || output.m_sheet.instance != m_instance) {
        throw HostError("Application.Run: " + quoted +
                        ": the ranges belong to another application instance");
    }
    RunFourierTool(input, output, inverse, labels);
    output.m_sheet.Change("Application.Run");
}

bool Application::Visible() const {
    m_instance->CheckAlive("Application.Visible");
    return m_instance->visible;
}

void Application::SetVisible(bool visible) {
    m_instance->CheckAlive("Application.Visible");
    if (visible == m_instance->visible) {
        return;
    }
    if (!visible) {
        if (ApplicationObserver* watching = m_instance->Watching()) {
            watching->VisibleChanged(false, nullptr);
        }
        m_instance->visible = false;
        return;
    }
    m_instance->visible = true;
    if (ApplicationObserver* watching = m_instance->Watching()) {
        detail::WorkbookEntry* active = m_instance->ActiveWorkbook();
        if (active != nullptr) {
            active->screenOutOfDate = false;
        }
        watching->VisibleChanged(true, active != nullptr ? active->workbook.get() : nullptr);
    }
}

void Application::UpdateScreen() {
    if (m_instance->quit) {
        return;
    }
    if (detail::WorkbookEntry* active = m_instance->ActiveWorkbook()) {
        m_instance->ShowIfOutOfDate(*active);
    }
}

Range Application::Selection() const {
    m_instance->CheckAlive("Application.Selection");
    detail::WorkbookEntry* active = m_instance->ActiveWorkbook();
    if (active == nullptr) {
        throw HostError("Application.Selection: no workbook is open");
    }
    engine::Workbook& workbook = *active->workbook;
    engine::Sheet& sheet = workbook.SheetAt(workbook.ActiveSheetIndex());
    return Range(detail::SheetRef{m_instance, m_instance->workbooks.back(), &sheet},
                 sheet.Selection());
}

void Application::Quit() {
    m_instance->CheckAlive("Application.Quit");
    if (ApplicationObserver* watching = m_instance->Watching()) {
        watching->VisibleChanged(false, nullptr);
    }
    m_instance->visible = false;
    for (const auto& entry : m_instance->workbooks) {
        entry->closed = true;
        entry->workbook.reset();
    }
    m_instance->workbooks.clear();
    m_instance->quit = true;
}

bool Application::HasQuit() const {
    return m_instance->quit;
}

}  // namespace stimresp::spreadsheet::host
