#include "spreadsheet/engine/WorkbookModel.h"

#include <algorithm>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/detail/WorkbookState.h"

namespace stimresp::spreadsheet::engine {

namespace {

void CheckSheetName(std::string_view name) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (name.empty() || name.size() > 31) {
        throw EngineError("the sheet name " + quoted + " must have 1 to 31 characters");
    }
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos) {
        throw EngineError("the sheet name " + quoted + " contains one of : \\ / ? * [ ]");
    }
    if (name.front() == '\'' || name.back() == '\'') {
        throw EngineError("the sheet name " + quoted + " starts or ends with an apostrophe");
    }
}

}  // namespace

Workbook::Workbook() : m_state(std::make_unique<detail::WorkbookState>()) {}

Workbook::~Workbook() = default;

Sheet& Workbook::AddSheet(std::string_view name) {
    CheckSheetName(name);
    if (FindSheet(name)) {
        throw EngineError("a sheet named \"" + std::string(name) + "\" exists already");
    }
    auto sheet = std::unique_ptr<Sheet>(new Sheet(*this, 0));
    sheet->Store().sheetId = m_state->AttachSheet(sheet->Store(), name);
    m_sheets.push_back(std::move(sheet));
    return *m_sheets.back();
}

Sheet* Workbook::FindSheet(std::string_view name) {
    for (auto& sheet : m_sheets) {
        if (common::EqualsIgnoringAsciiCase(sheet->Name(), name)) {
            return sheet.get();
        }
    }
    return nullptr;
}

const Sheet* Workbook::FindSheet(std::string_view name) const {
    return const_cast<Workbook*>(this)->FindSheet(name);
}

size_t Workbook::SheetCount() const {
    return m_sheets.size();
}

Sheet& Workbook::SheetAt(size_t index) {
    if (index >= m_sheets.size()) {
        throw EngineError("there is no sheet " + std::to_string(index + 1));
    }
    return *m_sheets[index];
}

const Sheet& Workbook::SheetAt(size_t index) const {
    return const_cast<Workbook*>(this)->SheetAt(index);
}

size_t Workbook::IndexOf(const Sheet& sheet) const {
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        if (m_sheets[i].get() == &sheet) {
            return i;
        }
    }
    throw EngineError("the sheet does not belong to this workbook");
}

void Workbook::RenameSheet(Sheet& sheet, std::string_view newName) {
    IndexOf(sheet);
    CheckSheetName(newName);
    const Sheet* other = FindSheet(newName);
    if (other && other != &sheet) {
        throw EngineError("a sheet named \"" + std::string(newName) + "\" exists already");
    }
    m_state->RenameSlot(sheet.Store().sheetId, newName);
}

void Workbook::DefineName(std::string_view name, std::string_view definition, const Sheet* scope) {
    if (name.empty()) {
        throw EngineError("a defined name needs at least one character");
    }
    std::optional<uint32_t> scopeId;
    if (scope) {
        IndexOf(*scope);
        scopeId = scope->Store().sheetId;
    }
    m_state->DefineName(name, definition, scopeId);
}

bool Workbook::HasKeptValues() const {
    return m_state->HasKeptValues();
}

CalculationMode Workbook::Calculation() const {
    return m_state->Mode();
}

void Workbook::SetCalculation(CalculationMode mode) {
    m_state->SetMode(mode);
}

DateSystem Workbook::Dates() const {
    return m_state->Dates();
}

void Workbook::SetDates(DateSystem dates) {
    m_state->SetDates(dates);
}

void Workbook::Calculate() {
    m_state->CalculateAll();
}

void Workbook::CalculateChanged() {
    m_state->CalculateChanged();
}

void Workbook::CalculateOutOfDate() {
    m_state->CalculateOutOfDate();
}

void Workbook::AcceptCachedValues() {
    m_state->AcceptCachedValues();
}

}  // namespace stimresp::spreadsheet::engine
