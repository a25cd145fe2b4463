#include "spreadsheet/xlsx/CellTableWriter.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <vector>

#include "spreadsheet/engine/ReferenceText.h"
#include "spreadsheet/xlsx/OoxmlNames.h"
#include "spreadsheet/xlsx/TextBuffer.h"
#include "spreadsheet/xlsx/XmlEditing.h"
#include "spreadsheet/xlsx/XmlNames.h"
#include "spreadsheet/xlsx/XmlPart.h"
#include "spreadsheet/xlsx/XmlText.h"
#include "spreadsheet/xlsx/XstringEscapes.h"

namespace stimresp::spreadsheet::xlsx::detail {

namespace {

using engine::CellAddress;
using engine::Value;

void AppendNumber(std::string& out, int64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

constexpr int32_t kArrayFormula = -1;

}  // namespace

CellTablePlan PlanCellTable(const engine::Sheet& sheet, const SheetSource& sheetSource,
                            SharedStringTable& strings) {
    const auto& rowAttributes = sheetSource.rowAttributes;
    const bool withSpans = std::any_of(rowAttributes.begin(), rowAttributes.end(),
                                       [](const auto& entry) { return entry.second.spans; });
    CellTablePlan plan;
    std::vector<int32_t> openRun;  // by column - 1: the run open there, into plan.runs, or -1
    for (engine::CellRows rows(sheet); rows.Next();) {
        const std::span<const engine::CellView> cells = rows.Cells();
        plan.cells += cells.size();
        ++plan.rows;
        if (withSpans) {
            plan.rowSpans.emplace_back(cells.front().Address().column,
                                       cells.back().Address().column);
        }
        for (const engine::CellView& cell : cells) {
            if (!cell.HasFormula()) {
                if (cell.CachedValue().IsText()) {
                    plan.texts.push_back(TextIndex::Key(cell.CachedValue().AsText()));
                    strings.Reserve(plan.texts.back());
                }
                continue;
            }
            const CellAddress address = cell.Address();
            if (cell.ArrayFormulaArea()) {
                plan.formulaRun.push_back(kArrayFormula);
                continue;
            }
            if (static_cast<size_t>(address.column) > openRun.size()) {
                openRun.resize(static_cast<size_t>(address.column), -1);
            }
            int32_t& open = openRun[static_cast<size_t>(address.column - 1)];
            const void* id = cell.SharedFormulaId();
            if (open >= 0 && plan.runs[static_cast<size_t>(open)].id == id &&
                plan.runs[static_cast<size_t>(open)].lastRow + 1 == address.row) {
                plan.runs[static_cast<size_t>(open)].lastRow = address.row;
                plan.formulaRun.push_back(open);
                continue;
            }
            plan.runs.push_back({id, address.row, address.row});
            open = static_cast<int32_t>(plan.runs.size() - 1);
            plan.formulaRun.push_back(open);
        }
    }
    strings.Expect(plan.texts.size());
    return plan;
}

void AssignSharedStrings(CellTablePlan& plan, SheetSource& sheetSource,
                         SharedStringTable& strings) {
    plan.stringIndex.resize(plan.texts.size());
    for (size_t i = 0; i < plan.texts.size(); ++i) {
        plan.stringIndex[i] = strings.IndexOf(plan.texts[i]);
    }
    sheetSource.sharedStringReferences = plan.texts.size();
    plan.texts = {};
    // The strings referred to, in order and once each: marked in a table as long as the
    // largest index, which takes a fraction of sorting a copy of every reference.
    std::vector<uint32_t> used;
    if (!plan.stringIndex.empty()) {
        const uint32_t largest =
            *std::max_element(plan.stringIndex.begin(), plan.stringIndex.end());
        std::vector<uint8_t> referred(static_cast<size_t>(largest) + 1, 0);
        size_t distinct = 0;
        for (const uint32_t index : plan.stringIndex) {
            distinct += referred[index] == 0 ? 1 : 0;
            referred[index] = 1;
        }
        used.reserve(distinct);
        for (size_t index = 0; index < referred.size(); ++index) {
            if (referred[index] != 0) {
                used.push_back(static_cast<uint32_t>(index));
            }
        }
    }
    sheetSource.sharedStringsUsed = std::move(used);
}

namespace {

// The tags of the cell table under the prefix the part uses for SpreadsheetML.
struct CellTableTags {
    explicit CellTableTags(const Names& ns)
        : rowOpen("<" + ns("row") + " r=\""),
          rowClose("</" + ns("row") + ">"),
          cellOpen("<" + ns("c") + " r=\""),
          cellClose("</" + ns("c") + ">"),
          formulaOpen("<" + ns("f")),
          formulaClose("</" + ns("f") + ">"),
          valueOpen("<" + ns("v") + ">"),
          valueClose("</" + ns("v") + ">") {}

    Markup rowOpen, rowClose, cellOpen, cellClose;
    Markup formulaOpen, formulaClose, valueOpen, valueClose;
};

// Writes the rows of the cell table, one cell after the other in the sheet's order (row
// by row, left to right).
class CellTableText {
public:
    CellTableText(TextBuffer& out, const Names& ns, const SheetSource& sheetSource,
                  const CellTablePlan& plan)
        : m_out(out),
          m_tags(ns),
          m_room(4 * TextBuffer::kNumberRoom + m_tags.cellOpen.size + m_tags.cellClose.size +
                 2 * m_tags.formulaOpen.size + m_tags.formulaClose.size + m_tags.valueOpen.size +
                 m_tags.valueClose.size + 64),
          m_source(sheetSource),
          m_plan(plan),
          m_followerText(plan.runs.size()),
          m_rowAttributes(sheetSource.rowAttributes.begin()),
          m_cellAttributes(sheetSource.cellAttributes.begin()) {}

    // A row with cells: the formatted rows above it, its start tag, its cells.
    void Row(int32_t row, std::span<const engine::CellView> cells) {
        FlushRowsBefore(row);
        char digits[16];
        m_rowDigits = Markup(
            std::string_view(digits, std::to_chars(digits, digits + sizeof digits, row).ptr));
        OpenRow(row, false);
        for (const engine::CellView& cell : cells) {
            Cell(cell);
        }
        m_out.Append(m_tags.rowClose);
    }

    // Writes the formatted rows below the cells.
    void Finish() { FlushRowsBefore(engine::kMaxRows + 1); }

private:
    void Cell(const engine::CellView& cell) {
        const CellAddress address = cell.Address();
        const Value& value = cell.CachedValue();
        const bool formula = cell.HasFormula();
        m_out.Ensure(m_room);
        CellStart(cell, address, value, formula);
        if (!formula && value.IsEmpty()) {
            m_out.Append("/>");
            return;
        }
        m_out.Append(">");
        if (formula) {
            Formula(cell, address);
        }
        CachedValue(value, formula);
        m_out.Append(m_tags.cellClose);
    }

    // A row that gave its spans gets them anew from the cells it now holds; a row without
    // cells has none to give.
    void OpenRow(int32_t row, bool empty) {
        m_out.Ensure(m_tags.rowOpen.size + 4 * TextBuffer::kNumberRoom);
        m_out.Put(m_tags.rowOpen);
        m_out.PutNumber(row);
        m_out.Put('"');
        const auto& rowAttributes = m_source.rowAttributes;
        if (m_rowAttributes != rowAttributes.end() && m_rowAttributes->first == row) {
            if (m_rowAttributes->second.spans && !empty) {
                m_out.Put(" spans=\"");
                m_out.PutNumber(m_plan.rowSpans[m_rowOrdinal].first);
                m_out.Put(':');
                m_out.PutNumber(m_plan.rowSpans[m_rowOrdinal].second);
                m_out.Put('"');
            }
            m_out.Append(m_rowAttributes->second.text);
            ++m_rowAttributes;
        }
        if (!empty) {
            ++m_rowOrdinal;
        }
        m_out.Append(empty ? "/>" : ">");
    }

    // Rows with formatting but no cells, above row.
    void FlushRowsBefore(int32_t row) {
        while (m_rowAttributes != m_source.rowAttributes.end() && m_rowAttributes->first < row) {
            OpenRow(m_rowAttributes->first, true);
        }
    }

    // "<c r="B7" s=".." (kept attributes) t=".."", without the closing ">". Has the room
    // of one cell but for the kept attributes.
    void CellStart(const engine::CellView& cell, CellAddress address, const Value& value,
                   bool formula) {
        m_out.Put(m_tags.cellOpen);
        m_out.PutColumnLetters(address.column);
        m_out.Put(m_rowDigits);
        m_out.Put('"');
        if (const uint32_t style = cell.Style(); style != 0) {
            m_out.Put(" s=\"");
            m_out.PutNumber(style);
            m_out.Put('"');
        }
        const auto& cellAttributes = m_source.cellAttributes;
        if (m_cellAttributes != cellAttributes.end()) {
            const std::pair position(address.row, address.column);
            while (m_cellAttributes != cellAttributes.end() && m_cellAttributes->first < position) {
                ++m_cellAttributes;
            }
            if (m_cellAttributes != cellAttributes.end() && m_cellAttributes->first == position) {
                const CellAttributes& attributes = m_cellAttributes->second;
                m_out.Append(attributes.kept);
                if (formula) {
                    m_out.Append(attributes.cellMetadata);
                }
                if (value.Kind() == attributes.kind) {
                    m_out.Append(attributes.valueMetadata);
                }
                m_out.Ensure(16);
            }
        }
        switch (value.Kind()) {
            case engine::ValueKind::Text:
                m_out.Put(formula ? std::string_view(" t=\"str\"") : std::string_view(" t=\"s\""));
                break;
            case engine::ValueKind::Boolean:
                m_out.Put(" t=\"b\"");
                break;
            case engine::ValueKind::Error:
                m_out.Put(" t=\"e\"");
                break;
            default:
                break;
        }
    }

    // The formula element: the text with the attributes of an array formula or of a
    // shared group's first cell; the other cells of a group only name it (that element is
    // written once per group and copied, and their text is never rendered).
    void Formula(const engine::CellView& cell, CellAddress address) {
        const int32_t run = m_plan.formulaRun[m_formulaOrdinal++];
        const FormulaRun* group = run >= 0 ? &m_plan.runs[static_cast<size_t>(run)] : nullptr;
        const bool shared = group != nullptr && group->firstRow != group->lastRow;
        if (shared && address.row != group->firstRow) {
            m_out.Append(m_followerText[static_cast<size_t>(run)]);
            return;
        }
        const std::string text = cell.FileFormulaText();
        m_out.Ensure(m_room);
        m_out.Put(m_tags.formulaOpen);
        if (run == kArrayFormula) {
            // The area as the file wrote it while the formula covers that area.
            const engine::RangeAddress area = *cell.ArrayFormulaArea();
            const auto read = m_source.arrays.find({address.row, address.column});
            m_out.Put(" t=\"array\" ref=\"");
            if (read != m_source.arrays.end() &&
                engine::ParseRangeAddress(read->second.ref) == area) {
                m_out.AppendEscaped(read->second.ref, true);
            } else {
                m_out.PutCellReference(area.first);
                if (!(area.first == area.last)) {
                    m_out.Put(':');
                    m_out.PutCellReference(area.last);
                }
            }
            m_out.Append("\"");
        } else if (shared) {
            const int32_t si = m_nextShared++;
            std::string follower(m_tags.formulaOpen.View());
            follower += " t=\"shared\" si=\"";
            AppendNumber(follower, si);
            follower += "\"/>";
            m_followerText[static_cast<size_t>(run)] = Markup(follower);
            m_out.Put(" t=\"shared\" ref=\"");
            m_out.PutCellReference({group->firstRow, address.column});
            m_out.Put(':');
            m_out.PutCellReference({group->lastRow, address.column});
            m_out.Put("\" si=\"");
            m_out.PutNumber(si);
            m_out.Put('"');
        }
        m_out.Append(">");
        m_out.AppendEscaped(std::string_view(text).substr(text.empty() ? 0 : 1));
        m_out.Append(m_tags.formulaClose);
    }

    // The value element: a number, a shared string's index (a formula's text inline), a
    // boolean as 0 or 1, an error's text; nothing for an empty value.
    void CachedValue(const Value& value, bool formula) {
        m_out.Ensure(m_room);
        switch (value.Kind()) {
            case engine::ValueKind::Number:
                m_out.Put(m_tags.valueOpen);
                m_out.PutShortest(value.AsNumber());
                m_out.Put(m_tags.valueClose);
                break;
            case engine::ValueKind::Text:
                m_out.Put(m_tags.valueOpen);
                if (formula && NeedsXstringEscapes(value.AsText())) {
                    std::string escaped;
                    AppendXstring(escaped, value.AsText());
                    m_out.AppendEscaped(escaped);
                } else if (formula) {
                    m_out.AppendEscaped(value.AsText());
                } else {
                    m_out.PutNumber(m_plan.stringIndex[m_textOrdinal++]);
                }
                m_out.Append(m_tags.valueClose);
                break;
            case engine::ValueKind::Boolean:
                m_out.Put(m_tags.valueOpen);
                m_out.Put(value.AsBoolean() ? '1' : '0');
                m_out.Put(m_tags.valueClose);
                break;
            case engine::ValueKind::Error:
                m_out.Put(m_tags.valueOpen);
                m_out.Put(engine::ErrorText(value.AsError()));
                m_out.Put(m_tags.valueClose);
                break;
            case engine::ValueKind::Empty:
                break;
        }
    }

    TextBuffer& m_out;
    const CellTableTags m_tags;
    const size_t m_room;  // what a cell takes at most, but for its texts and kept attributes
    const SheetSource& m_source;
    const CellTablePlan& m_plan;
    std::vector<Markup> m_followerText;  // per run: "<f t="shared" si="N"/>"
    Markup m_rowDigits;                  // of the row being written
    int32_t m_nextShared = 0;
    size_t m_formulaOrdinal = 0;  // into m_plan.formulaRun
    std::map<int32_t, RowAttributes>::const_iterator m_rowAttributes;
    std::map<std::pair<int32_t, int32_t>, CellAttributes>::const_iterator m_cellAttributes;
    size_t m_rowOrdinal = 0;   // of rows with cells, into m_plan.rowSpans
    size_t m_textOrdinal = 0;  // of plain text cells, into m_plan.stringIndex
};

}  // namespace

ZipWrite CellTablePart(Package& package, const engine::Sheet& sheet, const SheetSource& sheetSource,
                       CellTablePlan plan) {
    pugi::xml_document& document = package.Xml(sheetSource.part);
    pugi::xml_node root = document.first_child();
    const Names ns(PrefixFor(root, names::kNsSpreadsheet, ""));
    pugi::xml_node sheetData = ChildInOrder(root, ns, kWorksheetOrder, "sheetData");
    while (pugi::xml_node child = sheetData.first_child()) {
        sheetData.remove_child(child);
    }
    if (auto used = sheet.UsedRange()) {
        pugi::xml_node dimension = ChildInOrder(root, ns, kWorksheetOrder, "dimension");
        AttributeOf(dimension, "ref").set_value(engine::FormatRangeAddress(*used).c_str());
    }
    auto around = std::make_shared<XmlPartAround>(SerializeXmlPartAround(document, sheetData));
    auto planned = std::make_shared<CellTablePlan>(std::move(plan));
    ZipWrite part;
    part.name = sheetSource.part;
    part.stream = [&sheet, &sheetSource, ns, around, planned](PartSink& sink) {
        sink.Write(around->before);
        {
            TextBuffer buffer(sink);
            CellTableText cells(buffer, ns, sheetSource, *planned);
            for (engine::CellRows rows(sheet); rows.Next();) {
                cells.Row(rows.Row(), rows.Cells());
            }
            cells.Finish();
            buffer.Finish();
        }
        sink.Write(around->after);
    };
    return part;
}

}  // namespace stimresp::spreadsheet::xlsx::detail
