#include "spreadsheet/engine/formula/FormulaParser.h"

#include <charconv>
#include <utility>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/ReferenceText.h"
#include "spreadsheet/engine/detail/WorkbookState.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Bytes of UTF-8 sequences: names may hold letters beyond ASCII ("Größe").
bool IsHighByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '$' || IsHighByte(c);
}
// Could start a defined name: a letter, "_" or a byte beyond ASCII.
bool IsNameStart(char c) {
    return IsLetter(c) || c == '_' || IsHighByte(c);
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Parser {
public:
    Parser(std::string_view text, CellAddress anchor, WorkbookState& workbook, ArrayExtent array)
        : m_text(text), m_anchor(anchor), m_workbook(workbook) {
        m_tree.arrayRows = array.rows;
        m_tree.arrayColumns = array.columns;
        m_arrayContext = array.rows > 0 ? 1 : 0;
    }

    std::variant<std::shared_ptr<const FormulaTree>, ParseError> Run(bool requireEquals) {
        if (m_text.size() > kMaxFormulaLength) {
            return ParseError{kMaxFormulaLength, "the formula is longer than 8192 characters"};
        }
        if (requireEquals) {
            if (m_text.empty() || m_text[0] != '=') {
                return ParseError{0, "a formula starts with \"=\""};
            }
            m_pos = 1;
        }
        SkipBlanks();
        if (Expression()) {
            SkipBlanks();
            if (m_pos < m_text.size()) {
                Fail(std::string("unexpected \"") + m_text[m_pos] + "\"");
            }
        }
        if (m_error) {
            return *m_error;
        }
        for (const Token& token : m_tree.tokens) {
            if (token.op == Op::Ref || token.op == Op::Area) {
                m_tree.hasReferences = true;
                if (token.sheet != kSameSheet) {
                    m_tree.namesOtherSheet = true;
                }
            } else if (token.op == Op::Name) {
                // What a name refers to may lie anywhere.
                m_tree.usesNames = true;
                m_tree.hasReferences = true;
                m_tree.namesOtherSheet = true;
            }
        }
        m_tree.lastOperation = m_tree.tokens.size();
        while (m_tree.lastOperation > 0 &&
               m_tree.tokens[m_tree.lastOperation - 1].op == Op::Paren) {
            --m_tree.lastOperation;
        }
        --m_tree.lastOperation;
        return std::make_shared<const FormulaTree>(std::move(m_tree));
    }

private:
    bool Fail(std::string message) {
        if (!m_error) {
            m_error = ParseError{m_pos, std::move(message)};
        }
        return false;
    }

    void SkipBlanks() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) {
            ++m_pos;
        }
    }

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }

    Token& Emit(Op op) {
        m_tree.tokens.push_back(Token{});
        m_tree.tokens.back().op = op;
        m_tree.tokens.back().array = m_arrayContext > 0;
        return m_tree.tokens.back();
    }

    bool Expression() {
        if (++m_depth > kMaxNesting) {
            return Fail("the formula is nested too deeply");
        }
        const bool ok = Comparison();
        --m_depth;
        return ok;
    }

    bool Comparison() {
        if (!Concatenation()) {
            return false;
        }
        for (;;) {
            SkipBlanks();
            Op op;
            size_t length = 1;
            const std::string_view rest = m_text.substr(m_pos);
            if (rest.starts_with("<=")) {
                op = Op::LessEqual;
                length = 2;
            } else if (rest.starts_with(">=")) {
                op = Op::GreaterEqual;
                length = 2;
            } else if (rest.starts_with("<>")) {
                op = Op::NotEqual;
                length = 2;
            } else if (rest.starts_with("<")) {
                op = Op::Less;
            } else if (rest.starts_with(">")) {
                op = Op::Greater;
            } else if (rest.starts_with("=")) {
                op = Op::Equal;
            } else {
                return true;
            }
            m_pos += length;
            if (!Concatenation()) {
                return false;
            }
            Emit(op);
        }
    }

    bool Concatenation() {
        if (!Additive()) {
            return false;
        }
        for (;;) {
            SkipBlanks();
            if (Peek() != '&') {
                return true;
            }
            ++m_pos;
            if (!Additive()) {
                return false;
            }
            Emit(Op::Concat);
        }
    }

    bool Additive() {
        if (!Term()) {
            return false;
        }
        for (;;) {
            SkipBlanks();
            const char c = Peek();
            if (c != '+' && c != '-') {
                return true;
            }
            ++m_pos;
            if (!Term()) {
                return false;
            }
            Emit(c == '+' ? Op::Add : Op::Subtract);
        }
    }

    bool Term() {
        if (!Power()) {
            return false;
        }
        for (;;) {
            SkipBlanks();
            const char c = Peek();
            if (c != '*' && c != '/') {
                return true;
            }
            ++m_pos;
            if (!Power()) {
                return false;
            }
            Emit(c == '*' ? Op::Multiply : Op::Divide);
        }
    }

    // Left-associative as in the spreadsheet programs: 2^3^2 is 64.
    bool Power() {
        if (!Percent()) {
            return false;
        }
        for (;;) {
            SkipBlanks();
            if (Peek() != '^') {
                return true;
            }
            ++m_pos;
            if (!Percent()) {
                return false;
            }
            Emit(Op::Power);
        }
    }

    bool Percent() {
        if (!Unary()) {
            return false;
        }
        for (;;) {
            SkipBlanks();
            if (Peek() != '%') {
                return true;
            }
            ++m_pos;
            Emit(Op::Percent);
        }
    }

    // Signs bind tighter than everything but references: -2^2 is 4.
    bool Unary() {
        std::string signs;
        for (;;) {
            SkipBlanks();
            const char c = Peek();
            if (c != '-' && c != '+') {
                break;
            }
            if (signs.size() >= kMaxFormulaLength) {
                return Fail("too many signs");
            }
            signs += c;
            ++m_pos;
        }
        if (!Intersection()) {
            return false;
        }
        for (auto it = signs.rbegin(); it != signs.rend(); ++it) {
            Emit(*it == '-' ? Op::Negate : Op::Plus);
        }
        return true;
    }

    // References joined by blanks give the cells they share: =SUM(A1:A3 A2:B2) is A2. It
    // binds tighter than every other operator; a blank that is not followed by a
    // reference (=A1 + 1, =SUM(A1 )) is only a blank.
    bool Intersection() {
        if (!Primary()) {
            return false;
        }
        for (;;) {
            const size_t before = m_pos;
            if (!IsBlank(Peek()) || !EndsWithReference()) {
                return true;
            }
            SkipBlanks();
            const char c = Peek();
            if (!(IsNameStart(c) || c == '$' || c == '\'' || c == '(' || IsDigit(c))) {
                m_pos = before;
                return true;
            }
            if (!Primary()) {
                return false;
            }
            if (!EndsWithReference()) {
                m_pos = before + 1;
                return Fail("the intersection of references needs a reference after the blank");
            }
            Emit(Op::Intersect);
        }
    }

    // Whether the last operand parsed may be a reference: a reference, a name, a
    // parenthesis or a call (INDEX and OFFSET give references).
    bool EndsWithReference() const {
        if (m_tree.tokens.empty()) {
            return false;
        }
        switch (m_tree.tokens.back().op) {
            case Op::Ref:
            case Op::Area:
            case Op::Name:
            case Op::Paren:
            case Op::Call:
            case Op::Intersect:
                return true;
            default:
                return false;
        }
    }

    // {1,2;3,4}: constants, "," between the columns of a row and ";" between rows; every
    // row as long as the first.
    bool ArrayConstant() {
        ++m_pos;  // "{"
        ArrayValue array;
        array.rows = 0;
        array.columns = 0;
        int32_t column = 0;
        for (;;) {
            SkipBlanks();
            Value element;
            if (!ArrayElement(element)) {
                return false;
            }
            if (static_cast<int64_t>(array.values.size()) >= kMaxArrayValues) {
                return Fail("the array constant is too large");
            }
            array.values.push_back(std::move(element));
            ++column;
            SkipBlanks();
            const char c = Peek();
            if (c == ',') {
                ++m_pos;
                continue;
            }
            if (c != ';' && c != '}') {
                return Fail("\",\", \";\" or \"}\" expected in the array constant");
            }
            if (array.rows == 0) {
                array.columns = column;
            } else if (column != array.columns) {
                return Fail("the rows of an array constant differ in length");
            }
            ++array.rows;
            column = 0;
            ++m_pos;
            if (c == '}') {
                break;
            }
        }
        Token& token = Emit(Op::Array);
        token.index = static_cast<int32_t>(m_tree.arrays.size());
        m_tree.arrays.push_back(std::move(array));
        return true;
    }

    // One constant of an array: a number with an optional sign, a text, TRUE, FALSE or an
    // error value.
    bool ArrayElement(Value& element) {
        const char c = Peek();
        if (c == '"') {
            const size_t count = m_tree.tokens.size();
            if (!StringLiteral()) {
                return false;
            }
            element = Value::Text(m_tree.strings[static_cast<size_t>(m_tree.tokens.back().index)]);
            m_tree.strings.pop_back();
            m_tree.tokens.resize(count);
            return true;
        }
        if (c == '#') {
            const size_t count = m_tree.tokens.size();
            if (!ErrorLiteral()) {
                return false;
            }
            element = Value::Error(static_cast<ErrorCode>(m_tree.tokens.back().index));
            m_tree.tokens.resize(count);
            return true;
        }
        if (IsLetter(c)) {
            const size_t begin = m_pos;
            const std::string_view word = ScanWord();
            if (common::EqualsIgnoringAsciiCase(word, "TRUE") ||
                common::EqualsIgnoringAsciiCase(word, "FALSE")) {
                element = Value::Boolean(common::EqualsIgnoringAsciiCase(word, "TRUE"));
                return true;
            }
            m_pos = begin;
            return Fail("an array constant holds only numbers, texts, logical values and errors");
        }
        bool negative = false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            ++m_pos;
        }
        if (!(IsDigit(Peek()) || Peek() == '.')) {
            return Fail("an array constant holds only numbers, texts, logical values and errors");
        }
        const size_t count = m_tree.tokens.size();
        if (!NumberLiteral()) {
            return false;
        }
        const double number = m_tree.tokens.back().number;
        m_tree.tokens.resize(count);
        element = Value::Number(negative ? -number : number);
        return true;
    }

    bool Primary() {
        SkipBlanks();
        if (AtEnd()) {
            return Fail("a value is missing at the end of the formula");
        }
        const char c = Peek();
        if (c == '(') {
            ++m_pos;
            if (!Expression()) {
                return false;
            }
            SkipBlanks();
            if (Peek() != ')') {
                return Fail("\")\" expected");
            }
            ++m_pos;
            Emit(Op::Paren);
            return true;
        }
        if (c == '"') {
            return StringLiteral();
        }
        if (c == '#') {
            return ErrorLiteral();
        }
        if (c == '{') {
            return ArrayConstant();
        }
        if (IsDigit(c) && LineRange(kSameSheet)) {
            return true;
        }
        if (m_error) {
            return false;
        }
        if (IsDigit(c) || c == '.') {
            return NumberLiteral();
        }
        if (c == '\'') {
            return QuotedSheetReference();
        }
        if (c == '[') {
            return ExternalReference();
        }
        if (IsNameStart(c) || c == '$') {
            return Word();
        }
        return Fail(std::string("unexpected \"") + c + "\"");
    }

    bool StringLiteral() {
        ++m_pos;
        std::string text;
        for (;;) {
            if (AtEnd()) {
                return Fail("the text has no closing quote");
            }
            const char c = m_text[m_pos++];
            if (c == '"') {
                if (Peek() == '"') {
                    text += '"';
                    ++m_pos;
                    continue;
                }
                break;
            }
            text += c;
        }
        Token& token = Emit(Op::Text);
        token.index = static_cast<int32_t>(m_tree.strings.size());
        m_tree.strings.push_back(std::move(text));
        return true;
    }

    bool ErrorLiteral() {
        for (int code = 0; code <= static_cast<int>(ErrorCode::NA); ++code) {
            const std::string_view text = ErrorText(static_cast<ErrorCode>(code));
            if (common::EqualsIgnoringAsciiCase(m_text.substr(m_pos, text.size()), text)) {
                m_pos += text.size();
                Emit(Op::Error).index = code;
                return true;
            }
        }
        return Fail("unknown error value");
    }

    bool NumberLiteral() {
        const size_t begin = m_pos;
        size_t digits = 0;
        while (IsDigit(Peek())) {
            ++m_pos;
            ++digits;
        }
        if (Peek() == '.') {
            ++m_pos;
            while (IsDigit(Peek())) {
                ++m_pos;
                ++digits;
            }
        }
        if (digits == 0) {
            return Fail("a number needs a digit");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            size_t i = m_pos + 1;
            if (i < m_text.size() && (m_text[i] == '+' || m_text[i] == '-')) {
                ++i;
            }
            if (i >= m_text.size() || !IsDigit(m_text[i])) {
                m_pos = i;
                return Fail("the exponent has no digits");
            }
            while (i < m_text.size() && IsDigit(m_text[i])) {
                ++i;
            }
            m_pos = i;
        }
        std::string_view number = m_text.substr(begin, m_pos - begin);
        std::string buffer;
        if (number.back() == '.') {
            buffer = std::string(number) + "0";
            number = buffer;
        }
        double value = 0.0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            const size_t e = number.find_first_of("eE");
            if (e == std::string_view::npos || number[e + 1] != '-') {
                m_pos = begin;
                return Fail("the number is too large");
            }
            value = 0.0;
        } else if (result.ec != std::errc() || result.ptr != number.data() + number.size()) {
            m_pos = begin;
            return Fail("malformed number");
        }
        Emit(Op::Number).number = value;
        return true;
    }

    bool QuotedSheetReference() {
        const size_t begin = m_pos;
        ++m_pos;
        std::string name;
        for (;;) {
            if (AtEnd()) {
                return Fail("the sheet name has no closing quote");
            }
            const char c = m_text[m_pos++];
            if (c == '\'') {
                if (Peek() == '\'') {
                    name += '\'';
                    ++m_pos;
                    continue;
                }
                break;
            }
            name += c;
        }
        if (name.empty()) {
            return Fail("empty sheet name");
        }
        if (Peek() != '!') {
            return Fail("\"!\" expected after the sheet name");
        }
        ++m_pos;
        if (name[0] == '[') {
            return ExternalTail(begin);  // '[1]My data'!A1
        }
        return SheetReference(name);
    }

    // A reference into another workbook, "[1]Data!A1" (the file's list of external
    // workbooks numbers them), "[1]!Total" for a name there: kept as written.
    bool ExternalReference() {
        const size_t begin = m_pos;
        while (!AtEnd() && Peek() != ']') {
            ++m_pos;
        }
        if (AtEnd()) {
            return Fail("\"]\" expected");
        }
        ++m_pos;
        ScanWord();
        if (Peek() != '!') {
            return Fail("\"!\" expected after the workbook of an external reference");
        }
        ++m_pos;
        return ExternalTail(begin);
    }

    // What follows the "!" of an external reference: a cell, a name, or two joined by ":".
    bool ExternalTail(size_t begin) {
        if (ScanWord().empty()) {
            return Fail("a reference is expected after \"!\"");
        }
        if (Peek() == ':') {
            ++m_pos;
            if (ScanWord().empty()) {
                return Fail("a reference is expected after \":\"");
            }
        }
        Token& token = Emit(Op::External);
        token.index = static_cast<int32_t>(m_tree.strings.size());
        m_tree.strings.emplace_back(m_text.substr(begin, m_pos - begin));
        return true;
    }

    std::string_view ScanWord() {
        const size_t begin = m_pos;
        while (!AtEnd() && IsWordChar(m_text[m_pos])) {
            ++m_pos;
        }
        return m_text.substr(begin, m_pos - begin);
    }

    bool SheetReference(std::string_view sheetName) {
        const uint32_t sheetId = m_workbook.SheetIdForName(sheetName);
        if (LineRange(sheetId)) {
            return true;
        }
        if (m_error) {
            return false;
        }
        const size_t begin = m_pos;
        const std::string_view word = ScanWord();
        const auto cell = ParseCellReference(word);
        if (cell) {
            return Reference(*cell, sheetId);
        }
        if (!word.empty() && IsNameStart(word[0]) && word.find('$') == std::string_view::npos &&
            Peek() != '(' && Peek() != ':') {
            return Name(word, sheetId);  // a name of the sheet's scope: Data!rate
        }
        m_pos = begin;
        return Fail("a cell reference is expected after \"!\"");
    }

    bool Name(std::string_view word, uint32_t sheetId) {
        Token& token = Emit(Op::Name);
        token.sheet = sheetId;
        token.index = static_cast<int32_t>(m_tree.strings.size());
        token.target = static_cast<int32_t>(m_workbook.NameId(word));
        m_tree.strings.emplace_back(word);
        return true;
    }

    // A cell, or with ":" and a second cell an area.
    bool Reference(const CellReference& first, uint32_t sheetId) {
        if (Peek() == ':') {
            const size_t colon = m_pos;
            ++m_pos;
            const std::string_view word = ScanWord();
            const auto second = ParseCellReference(word);
            if (!second) {
                m_pos = colon + 1;
                return Fail("a cell reference is expected after \":\"");
            }
            Token& token = Emit(Op::Area);
            token.sheet = sheetId;
            token.a = CornerOf(first, m_anchor);
            token.b = CornerOf(*second, m_anchor);
            return true;
        }
        Token& token = Emit(Op::Ref);
        token.sheet = sheetId;
        token.a = CornerOf(first, m_anchor);
        return true;
    }

    // Whole columns "A:C" or whole rows "2:5" at the current position. False, with the
    // position unchanged and no error, when the text is not of that form.
    bool LineRange(uint32_t sheetId) {
        const size_t begin = m_pos;
        const std::string_view first = ScanWord();
        if (Peek() != ':') {
            m_pos = begin;
            return false;
        }
        ++m_pos;
        const std::string_view second = ScanWord();
        const auto firstColumn = ParseColumnReference(first);
        const auto secondColumn = ParseColumnReference(second);
        const auto firstRow = ParseRowReference(first);
        const auto secondRow = ParseRowReference(second);
        Token token;
        token.op = Op::Area;
        token.sheet = sheetId;
        // Whole columns run from absolute row 1 to the last row, whole rows from absolute
        // column 1 to the last column.
        if (firstColumn && secondColumn) {
            token.form = AreaForm::Columns;
            token.a = CornerOf({{1, firstColumn->position}, firstColumn->absolute, true}, m_anchor);
            token.b = CornerOf({{kMaxRows, secondColumn->position}, secondColumn->absolute, true},
                               m_anchor);
        } else if (firstRow && secondRow) {
            token.form = AreaForm::Rows;
            token.a = CornerOf({{firstRow->position, 1}, true, firstRow->absolute}, m_anchor);
            token.b =
                CornerOf({{secondRow->position, kMaxColumns}, true, secondRow->absolute}, m_anchor);
        } else {
            m_pos = begin;
            return false;
        }
        m_tree.tokens.push_back(token);
        return true;
    }

    bool Word() {
        const size_t begin = m_pos;
        const std::string_view word = ScanWord();
        if (Peek() == '!') {
            if (word.find('$') != std::string_view::npos) {
                m_pos = begin;
                return Fail("malformed sheet name");
            }
            ++m_pos;
            return SheetReference(word);
        }
        if (Peek() == '(') {
            // "_xlfn.STDEV.S": files name newer functions with a prefix.
            if (word.find('$') != std::string_view::npos ||
                !(IsLetter(word[0]) || word[0] == '_')) {
                m_pos = begin;
                return Fail("malformed function name");
            }
            return FunctionCall(word, begin);
        }
        if (const auto cell = ParseCellReference(word)) {
            return Reference(*cell, kSameSheet);
        }
        if (Peek() == ':') {
            m_pos = begin;
            if (LineRange(kSameSheet)) {
                return true;
            }
            if (m_error) {
                return false;
            }
            ScanWord();
        }
        if (common::EqualsIgnoringAsciiCase(word, "TRUE") ||
            common::EqualsIgnoringAsciiCase(word, "FALSE")) {
            Emit(Op::Boolean).number = common::EqualsIgnoringAsciiCase(word, "TRUE") ? 1.0 : 0.0;
            return true;
        }
        if (word.find('$') != std::string_view::npos) {
            m_pos = begin;
            return Fail("malformed reference");
        }
        return Name(word, kSameSheet);
    }

    bool FunctionCall(std::string_view name, size_t namePos) {
        ++m_pos;  // "("
        const auto index = FindFunction(name);
        const FunctionDeclaration* spec = index ? &FunctionAt(*index) : nullptr;
        if (spec && spec->isVolatile) {
            m_tree.isVolatile = true;
        }
        // Under array evaluation IF and IFERROR take every argument, element by element.
        const FunctionForm form = spec && m_arrayContext == 0 ? spec->form : FunctionForm::Plain;
        if (++m_depth > kMaxNesting) {
            return Fail("the formula is nested too deeply");
        }
        size_t argc = 0;
        size_t jumpIndex = 0;
        size_t elseJumpIndex = 0;
        SkipBlanks();
        if (Peek() == ')') {
            ++m_pos;
        } else {
            for (;;) {
                SkipBlanks();
                // An argument the function takes as an array is evaluated as one.
                const bool asArray = spec && (spec->KindOf(argc) == ArgKind::Array ||
                                              spec->KindOf(argc) == ArgKind::Reference);
                m_arrayContext += asArray ? 1 : 0;
                if (Peek() == ',' || Peek() == ')') {
                    Emit(Op::Missing);
                } else if (!Expression()) {
                    return false;
                }
                m_arrayContext -= asArray ? 1 : 0;
                ++argc;
                if (argc > 255) {
                    return Fail("a function takes at most 255 arguments");
                }
                if (form == FunctionForm::If && argc == 1) {
                    jumpIndex = m_tree.tokens.size();
                    Emit(Op::IfJump);
                } else if (form == FunctionForm::If && argc == 2) {
                    elseJumpIndex = m_tree.tokens.size();
                    Emit(Op::Jump);
                    m_tree.tokens[jumpIndex].target = static_cast<int32_t>(m_tree.tokens.size());
                } else if (form == FunctionForm::IfError && argc == 1) {
                    jumpIndex = m_tree.tokens.size();
                    Emit(Op::IfErrorJump);
                }
                SkipBlanks();
                if (Peek() == ',') {
                    ++m_pos;
                    continue;
                }
                if (Peek() == ')') {
                    ++m_pos;
                    break;
                }
                return Fail("\",\" or \")\" expected");
            }
        }
        --m_depth;
        if (spec && (argc < spec->minArgs || argc > spec->maxArgs)) {
            m_pos = namePos;
            std::string arity = std::to_string(spec->minArgs);
            if (spec->maxArgs == kVariadic) {
                arity += " or more arguments";
            } else if (spec->maxArgs != spec->minArgs) {
                arity += " to " + std::to_string(spec->maxArgs) + " arguments";
            } else {
                arity += spec->minArgs == 1 ? " argument" : " arguments";
            }
            return Fail(std::string(spec->name) + " takes " + arity);
        }
        if (form == FunctionForm::If) {
            if (argc == 2) {
                Emit(Op::Boolean).number = 0.0;  // IF(FALSE, x) is FALSE
            }
            const auto end = static_cast<int32_t>(m_tree.tokens.size());
            m_tree.tokens[elseJumpIndex].target = end;
            m_tree.tokens[jumpIndex].target2 = end;
        } else if (form == FunctionForm::IfError) {
            m_tree.tokens[jumpIndex].target = static_cast<int32_t>(m_tree.tokens.size());
        }
        Token& token = Emit(form == FunctionForm::Plain ? Op::Call : Op::EndCall);
        token.argc = static_cast<uint8_t>(argc);
        if (index) {
            token.function = *index;
            if (name.size() != spec->name.size()) {
                // Written with a file's prefix ("_xlfn.MAXIFS"): rendered as written.
                token.target = kNameAsWritten;
                token.index = static_cast<int32_t>(m_tree.strings.size());
                m_tree.strings.emplace_back(name);
            }
        } else {
            token.index = static_cast<int32_t>(m_tree.strings.size());
            m_tree.strings.emplace_back(name);
        }
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
    CellAddress m_anchor;
    WorkbookState& m_workbook;
    FormulaTree m_tree;
    int m_depth = 0;
    int m_arrayContext = 0;  // > 0: tokens are evaluated element by element
    std::optional<ParseError> m_error;
};

}  // namespace

std::variant<std::shared_ptr<const FormulaTree>, ParseError> ParseFormula(std::string_view text,
                                                                          CellAddress anchor,
                                                                          WorkbookState& workbook,
                                                                          bool requireEquals,
                                                                          ArrayExtent array) {
    if (!requireEquals && !text.empty() && text[0] == '=') {
        requireEquals = true;
    }
    return Parser(text, anchor, workbook, array).Run(requireEquals);
}

std::shared_ptr<const FormulaTree> UnparsedFormula(std::string_view text) {
    auto tree = std::make_shared<FormulaTree>();
    tree->unparsed = true;
    tree->unparsedText = std::string(!text.empty() && text[0] == '=' ? text.substr(1) : text);
    return tree;
}

}  // namespace stimresp::spreadsheet::engine::detail
