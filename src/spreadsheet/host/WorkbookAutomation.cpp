#include "spreadsheet/host/WorkbookAutomation.h"

#include <algorithm>
#include <exception>

#include "spreadsheet/host/HostError.h"
#include "spreadsheet/host/detail/Instance.h"

namespace stimresp::spreadsheet::host {

namespace {

std::string FileName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Worksheet Workbook::Worksheets(std::string_view name) const {
    m_instance->CheckAlive("Workbook.Worksheets", *m_entry);
    engine::Sheet* sheet = m_entry->workbook->FindSheet(name);
    if (sheet == nullptr) {
        throw HostError("Workbook.Worksheets: the workbook \"" + m_entry->name +
                        "\" has no sheet named \"" + std::string(name) + "\"");
    }
    return Worksheet(detail::SheetRef{m_instance, m_entry, sheet});
}

Worksheet Workbook::Worksheets(int index) const {
    m_instance->CheckAlive("Workbook.Worksheets", *m_entry);
    engine::Workbook& workbook = *m_entry->workbook;
    if (index < 1 || static_cast<size_t>(index) > workbook.SheetCount()) {
        throw HostError("Workbook.Worksheets: the workbook \"" + m_entry->name +
                        "\" has no sheet " + std::to_string(index));
    }
    return Worksheet(
        detail::SheetRef{m_instance, m_entry, &workbook.SheetAt(static_cast<size_t>(index - 1))});
}

int Workbook::WorksheetCount() const {
    m_instance->CheckAlive("Workbook.Worksheets", *m_entry);
    return static_cast<int>(m_entry->workbook->SheetCount());
}

std::string Workbook::Name() const {
    m_instance->CheckAlive("Workbook.Name", *m_entry);
    return m_entry->name;
}

std::string Workbook::Path() const {
    m_instance->CheckAlive("Workbook.Path", *m_entry);
    return m_entry->path;
}

void Workbook::Save() {
    m_instance->CheckAlive("Workbook.Save", *m_entry);
    if (m_entry->path.empty()) {
        throw HostError("Workbook.Save: the workbook \"" + m_entry->name +
                        "\" has no file yet; use SaveAs");
    }
    SaveAs(m_entry->path);
}

void Workbook::SaveAs(const std::string& path) {
    m_instance->CheckAlive("Workbook.SaveAs", *m_entry);
    if (!m_instance->files) {
        throw HostError("Workbook.SaveAs: \"" + path + "\": no workbook files are available");
    }
    try {
        m_instance->files->Save(*m_entry->workbook, path);
    } catch (const HostError&) {
        throw;
    } catch (const std::exception& e) {
        throw HostError("Workbook.SaveAs: \"" + path + "\": " + e.what());
    }
    m_entry->path = path;
    m_entry->name = FileName(path);
    m_entry->saved = true;
}

void Workbook::Close() {
    m_instance->CheckAlive("Workbook.Close", *m_entry);
    // The question comes with the workbook as it is now on the screen.
    m_instance->ShowIfOutOfDate(*m_entry);
    if (!m_entry->saved && m_instance->visible && m_instance->dialogs != nullptr) {
        const common::DialogAnswer answer = m_instance->dialogs->Message(
            "Do you want to save the changes you made to " + m_entry->name + "?",
            common::DialogButtons::YesNo, common::kApplicationTitle);
        if (answer == common::DialogAnswer::Yes) {
            Save();
        }
    }
    if (ApplicationObserver* watching = m_instance->Watching()) {
        watching->WorkbookClosed(*m_entry->workbook);
    }
    auto& open = m_instance->workbooks;
    open.erase(std::remove(open.begin(), open.end(), m_entry), open.end());
    m_entry->closed = true;
    if (m_instance->files) {
        m_instance->files->Closed(std::move(m_entry->workbook), m_entry->path, m_entry->saved);
    }
    m_entry->workbook.reset();
}

bool Workbook::Saved() const {
    m_instance->CheckAlive("Workbook.Saved", *m_entry);
    return m_entry->saved;
}

void Workbook::SetSaved(bool saved) {
    m_instance->CheckAlive("Workbook.Saved", *m_entry);
    m_entry->saved = saved;
}

engine::Workbook& Workbook::Engine() const {
    m_instance->CheckAlive("Workbook", *m_entry);
    return *m_entry->workbook;
}

}  // namespace stimresp::spreadsheet::host
