#include "spreadsheet/engine/formula/FormulaRenderer.h"

#include <charconv>
#include <vector>

#include "spreadsheet/engine/ReferenceText.h"
#include "spreadsheet/engine/detail/WorkbookState.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

// The shortest text that reads back to the same double, with an upper-case exponent
// ("1.5E-07") as spreadsheet programs write it.
std::string NumberForFormula(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c == 'e') {
            c = 'E';
        }
    }
    return text;
}

// "..." with every quote inside doubled.
std::string QuotedText(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

std::string_view BinaryText(Op op) {
    switch (op) {
        case Op::Add:
            return "+";
        case Op::Subtract:
            return "-";
        case Op::Multiply:
            return "*";
        case Op::Divide:
            return "/";
        case Op::Power:
            return "^";
        case Op::Concat:
            return "&";
        case Op::Equal:
            return "=";
        case Op::NotEqual:
            return "<>";
        case Op::Less:
            return "<";
        case Op::LessEqual:
            return "<=";
        case Op::Greater:
            return ">";
        case Op::GreaterEqual:
            return ">=";
        default:
            return "?";
    }
}

// Appends "A:C", "$B:$B" or "2:5" as seen from anchor; false when a side is shifted off
// the sheet. The rows of whole columns (and the columns of whole rows) are absolute and
// on the sheet, so resolving the corner checks only the side that moves.
bool AppendLineRange(std::string& out, const Token& token, CellAddress anchor) {
    const bool columns = token.form == AreaForm::Columns;
    for (const RefCorner* corner : {&token.a, &token.b}) {
        CellAddress cell;
        if (!ResolveCorner(*corner, anchor, cell)) {
            return false;
        }
        if (corner != &token.a) {
            out += ':';
        }
        if (columns) {
            if (corner->columnAbsolute) {
                out += '$';
            }
            AppendColumnName(out, cell.column);
        } else {
            if (corner->rowAbsolute) {
                out += '$';
            }
            out += std::to_string(cell.row);
        }
    }
    return true;
}

// Appends "B7" or "$A$1:B2" as seen from anchor; false when a corner falls off the sheet.
bool AppendCellRange(std::string& out, const Token& token, CellAddress anchor) {
    CellAddress a;
    CellAddress b;
    if (!ResolveCorner(token.a, anchor, a) ||
        (token.op == Op::Area && !ResolveCorner(token.b, anchor, b))) {
        return false;
    }
    AppendCellReference(out, a, token.a.columnAbsolute, token.a.rowAbsolute);
    if (token.op == Op::Area) {
        out += ':';
        AppendCellReference(out, b, token.b.columnAbsolute, token.b.rowAbsolute);
    }
    return true;
}

// A reference with its sheet, if it names one; "#REF!" in place of what is off the sheet.
std::string ReferenceText(const Token& token, CellAddress anchor, const WorkbookState& workbook) {
    std::string text;
    if (token.sheet != kSameSheet) {
        text = QuotedSheetName(workbook.SheetName(token.sheet));
        text += '!';
    }
    const size_t prefix = text.size();
    const bool onSheet = token.form == AreaForm::Cells ? AppendCellRange(text, token, anchor)
                                                       : AppendLineRange(text, token, anchor);
    if (!onSheet) {
        text.resize(prefix);
        text += "#REF!";
    }
    return text;
}

// {1,2;"a",TRUE}
std::string ArrayText(const ArrayValue& array) {
    std::string text = "{";
    for (int32_t r = 0; r < array.rows; ++r) {
        for (int32_t c = 0; c < array.columns; ++c) {
            if (c > 0) {
                text += ',';
            } else if (r > 0) {
                text += ';';
            }
            const Value& value = array.At(r, c);
            switch (value.Kind()) {
                case ValueKind::Number:
                    text += NumberForFormula(value.AsNumber());
                    break;
                case ValueKind::Text:
                    text += QuotedText(std::string(value.AsText()));
                    break;
                case ValueKind::Boolean:
                    text += value.AsBoolean() ? "TRUE" : "FALSE";
                    break;
                case ValueKind::Error:
                    text += ErrorText(value.AsError());
                    break;
                case ValueKind::Empty:
                    break;
            }
        }
    }
    return text + "}";
}

// The postfix tokens turned back into text with a stack of operand texts.
class Renderer {
public:
    Renderer(const FormulaTree& tree, CellAddress anchor, const WorkbookState& workbook,
             FormulaSyntax syntax)
        : m_tree(tree), m_anchor(anchor), m_workbook(workbook), m_syntax(syntax) {}

    std::string Run() {
        for (const Token& token : m_tree.tokens) {
            Render(token);
        }
        return "=" + (m_stack.empty() ? std::string() : m_stack.back());
    }

private:
    void Render(const Token& token) {
        switch (token.op) {
            case Op::Number:
                m_stack.push_back(NumberForFormula(token.number));
                break;
            case Op::Text:
                m_stack.push_back(QuotedText(m_tree.strings[token.index]));
                break;
            case Op::Boolean:
                m_stack.emplace_back(token.number != 0.0 ? "TRUE" : "FALSE");
                break;
            case Op::Error:
                m_stack.emplace_back(ErrorText(static_cast<ErrorCode>(token.index)));
                break;
            case Op::Missing:
                m_stack.emplace_back();
                break;
            case Op::Ref:
            case Op::Area:
                m_stack.push_back(ReferenceText(token, m_anchor, m_workbook));
                break;
            case Op::Name:
                if (token.sheet == kSameSheet) {
                    m_stack.push_back(m_tree.strings[token.index]);
                } else {
                    m_stack.push_back(QuotedSheetName(m_workbook.SheetName(token.sheet)) + "!" +
                                      m_tree.strings[token.index]);
                }
                break;
            case Op::External:
                m_stack.push_back(m_tree.strings[token.index]);
                break;
            case Op::Array:
                m_stack.push_back(ArrayText(m_tree.arrays[static_cast<size_t>(token.index)]));
                break;
            case Op::Intersect: {
                std::string right = Pop();
                m_stack.back() += ' ';
                m_stack.back() += right;
                break;
            }
            case Op::Negate:
                m_stack.back().insert(0, 1, '-');
                break;
            case Op::Plus:
                m_stack.back().insert(0, 1, '+');
                break;
            case Op::Percent:
                m_stack.back() += '%';
                break;
            case Op::Paren:
                m_stack.back().insert(0, 1, '(');
                m_stack.back() += ')';
                break;
            case Op::IfJump:
            case Op::Jump:
            case Op::IfErrorJump:
                break;
            case Op::Call:
            case Op::EndCall:
                RenderCall(token);
                break;
            default: {
                std::string right = Pop();
                m_stack.back() += BinaryText(token.op);
                m_stack.back() += right;
                break;
            }
        }
    }

    // NAME(a,b,...). IF with two arguments left a third operand (its FALSE) that the text
    // does not show.
    void RenderCall(const Token& token) {
        size_t popped = token.argc;
        const size_t shown = token.argc;
        if (token.op == Op::EndCall && FunctionAt(token.function).form == FunctionForm::If) {
            popped = 3;
        }
        std::vector<std::string> args(popped);
        for (size_t i = popped; i-- > 0;) {
            args[i] = Pop();
        }
        std::string text = token.function == kUnknownFunction || token.target == kNameAsWritten
                               ? m_tree.strings[token.index]
                               : std::string(FunctionAt(token.function).name);
        if (m_syntax == FormulaSyntax::File && token.function != kUnknownFunction &&
            token.target != kNameAsWritten && PrefixedInFiles(token.function)) {
            text.insert(0, "_xlfn.");
        }
        text += '(';
        for (size_t i = 0; i < shown; ++i) {
            if (i > 0) {
                text += ',';
            }
            text += args[i];
        }
        text += ')';
        m_stack.push_back(std::move(text));
    }

    std::string Pop() {
        std::string top = std::move(m_stack.back());
        m_stack.pop_back();
        return top;
    }

    const FormulaTree& m_tree;
    CellAddress m_anchor;
    const WorkbookState& m_workbook;
    FormulaSyntax m_syntax;
    std::vector<std::string> m_stack;
};

}  // namespace

std::string RenderFormula(const FormulaTree& tree, CellAddress anchor,
                          const WorkbookState& workbook, FormulaSyntax syntax) {
    if (tree.unparsed) {
        return "=" + tree.unparsedText;
    }
    return Renderer(tree, anchor, workbook, syntax).Run();
}

}  // namespace stimresp::spreadsheet::engine::detail
