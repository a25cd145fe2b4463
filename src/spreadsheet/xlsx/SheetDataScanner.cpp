#include "spreadsheet/xlsx/SheetDataScanner.h"
#include "spreadsheet/xlsx/XmlText.h"

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace stimresp::spreadsheet::xlsx::detail {

namespace {

[[noreturn]] void Malformed(const std::string& what) {
    throw std::runtime_error(what);
}

// What a character ends or is in a tag, looked up once per character: the cell table is
// millions of characters, most of them in tags.
enum CharClass : uint8_t {
    kSpace = 1,         // blank between names and attributes
    kNameEnd = 2,       // ends an element name: a blank, '>' or '/'
    kAttributeEnd = 4,  // ends an attribute name: those and '='
};

constexpr std::array<uint8_t, 256> kCharClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (const char c : {' ', '\t', '\n', '\r'}) {
        classes[static_cast<uint8_t>(c)] = kSpace | kNameEnd | kAttributeEnd;
    }
    classes['>'] = classes['/'] = kNameEnd | kAttributeEnd;
    classes['='] = kAttributeEnd;
    return classes;
}();

bool Is(char c, CharClass what) {
    return (kCharClasses[static_cast<uint8_t>(c)] & what) != 0;
}

bool IsSpace(char c) {
    return Is(c, kSpace);
}

bool IsNameEnd(char c) {
    return Is(c, kNameEnd);
}

// Equal texts, compared inline: names of elements and attributes are a few characters,
// and a library call for each comparison costs more than the comparison.
bool Same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Appends text with its entity and character references decoded.
void AppendDecoded(std::string& out, std::string_view text) {
    if (text.size() <= 8) {  // an attribute value, mostly: faster looked at than searched
        bool plain = true;
        for (const char c : text) {
            plain = plain && c != '&';
        }
        if (plain) {
            out.append(text);
            return;
        }
    }
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, amp - i));
        const size_t semicolon = text.find(';', amp);
        if (semicolon == std::string_view::npos || semicolon - amp > 12) {
            Malformed("a bad entity reference");
        }
        const std::string_view entity = text.substr(amp + 1, semicolon - amp - 1);
        if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "amp") {
            out += '&';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            uint32_t code = 0;
            const char* begin = entity.data() + (hex ? 2 : 1);
            const char* end = entity.data() + entity.size();
            const auto [ptr, error] = std::from_chars(begin, end, code, hex ? 16 : 10);
            if (error != std::errc() || ptr != end || begin == end || code == 0 ||
                code > 0x10FFFF) {
                Malformed("a bad character reference");
            }
            AppendUtf8(out, code);
        } else {
            Malformed("an unknown entity &" + std::string(entity) + ";");
        }
        i = semicolon + 1;
    }
}

struct Attribute {
    std::string_view name;
    std::string_view rawValue;
};

// Reads the attributes of a start tag from p (just after its name) to end, calling
// attribute(name, rawValue) for each in order; returns the position after the tag and
// tells whether it ends in "/>". Throws for a tag that is not well-formed, after the
// attributes before the fault.
template <class OnAttribute>
const char* ReadAttributes(const char* p, const char* end, bool& selfClosing,
                           OnAttribute&& attribute) {
    selfClosing = false;
    for (;;) {
        while (p < end && IsSpace(*p)) {
            ++p;
        }
        if (p == end) {
            Malformed("an unterminated tag");
        }
        if (*p == '>') {
            return p + 1;
        }
        if (*p == '/') {
            if (p + 1 == end || p[1] != '>') {
                Malformed("a bad empty-element tag");
            }
            selfClosing = true;
            return p + 2;
        }
        const char* const nameStart = p;
        while (p < end && !Is(*p, kAttributeEnd)) {
            ++p;
        }
        const std::string_view attributeName(nameStart, static_cast<size_t>(p - nameStart));
        while (p < end && IsSpace(*p)) {
            ++p;
        }
        if (attributeName.empty() || p == end || *p != '=') {
            Malformed("an attribute without a value");
        }
        ++p;
        while (p < end && IsSpace(*p)) {
            ++p;
        }
        if (p == end || (*p != '"' && *p != '\'')) {
            Malformed("an unquoted attribute value");
        }
        const char quote = *p++;
        const char* const valueStart = p;
        while (p < end && *p != quote) {
            ++p;
        }
        if (p == end) {
            Malformed("an unterminated attribute value");
        }
        attribute(attributeName, std::string_view(valueStart, static_cast<size_t>(p - valueStart)));
        ++p;
    }
}

// Reads the start tag at text[at] ('<'): its name, and its attributes into attributes
// (values as written); returns the position after it. selfClosing tells "/>".
size_t ReadTag(std::string_view text, size_t at, std::string_view& name,
               std::vector<Attribute>& attributes, bool& selfClosing) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + at + 1;
    while (p < end && !IsNameEnd(*p)) {
        ++p;
    }
    name = std::string_view(begin + at + 1, static_cast<size_t>(p - (begin + at + 1)));
    if (name.empty()) {
        Malformed("a tag without a name");
    }
    attributes.clear();
    p = ReadAttributes(p, end, selfClosing,
                       [&](std::string_view attributeName, std::string_view rawValue) {
                           attributes.push_back({attributeName, rawValue});
                       });
    return static_cast<size_t>(p - begin);
}

// A small pull reader of elements and text; enough for the cell table, strict about
// what it reads (matching tags, quoted attributes, known entities).
class Reader {
public:
    Reader(std::string_view text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    enum class Event { Start, End, Text, Done };

    Event Next() {
        if (m_pendingEnd) {
            m_pendingEnd = false;
            PopName();
            return Event::End;
        }
        while (m_position < m_text.size()) {
            if (m_text[m_position] != '<') {
                const size_t open = m_text.find('<', m_position);
                const size_t end = open == std::string_view::npos ? m_text.size() : open;
                m_rawText = m_text.substr(m_position, end - m_position);
                m_position = end;
                m_cdata = false;
                return Event::Text;
            }
            const std::string_view rest = m_text.substr(m_position);
            if (rest.starts_with("<!--")) {
                const size_t end = m_text.find("-->", m_position + 4);
                if (end == std::string_view::npos) {
                    Malformed("an unterminated comment");
                }
                m_position = end + 3;
                continue;
            }
            if (rest.starts_with("<![CDATA[")) {
                const size_t end = m_text.find("]]>", m_position + 9);
                if (end == std::string_view::npos) {
                    Malformed("an unterminated CDATA section");
                }
                m_rawText = m_text.substr(m_position + 9, end - m_position - 9);
                m_position = end + 3;
                m_cdata = true;
                return Event::Text;
            }
            if (rest.starts_with("<?")) {
                const size_t end = m_text.find("?>", m_position + 2);
                if (end == std::string_view::npos) {
                    Malformed("an unterminated processing instruction");
                }
                m_position = end + 2;
                continue;
            }
            if (rest.starts_with("<!")) {
                Malformed("a declaration inside the cells");
            }
            if (rest.starts_with("</")) {
                size_t i = m_position + 2;
                while (i < m_text.size() && !IsNameEnd(m_text[i])) {
                    ++i;
                }
                const std::string_view name = m_text.substr(m_position + 2, i - m_position - 2);
                while (i < m_text.size() && IsSpace(m_text[i])) {
                    ++i;
                }
                if (i >= m_text.size() || m_text[i] != '>') {
                    Malformed("a bad end tag");
                }
                if (m_names.empty() || !Same(m_names.back(), name)) {
                    Malformed("an end tag </" + std::string(name) + "> that closes nothing open");
                }
                m_position = i + 1;
                m_name = name;
                PopName();
                return Event::End;
            }
            return ReadStartTag();
        }
        if (!m_names.empty()) {
            Malformed("an element left open at the end of the cells");
        }
        return Event::Done;
    }

    std::string_view Name() const { return m_name; }
    const std::vector<Attribute>& Attributes() const { return m_attributes; }
    void AppendText(std::string& out) const {
        if (m_cdata) {
            out.append(m_rawText);
        } else {
            AppendDecoded(out, m_rawText);
        }
    }
    size_t Depth() const { return m_names.size(); }
    int MaxDepth() const { return m_maxDepth; }

    // For reading an element straight from the text (ReadPlainCell): the text, the
    // position to go on from (npos while the end of an empty-element tag is pending), and
    // a move past what was read there, which must have been whole elements and text.
    std::string_view Text() const { return m_text; }
    size_t Position() const { return m_pendingEnd ? std::string_view::npos : m_position; }
    void MoveTo(size_t position) { m_position = position; }

    // Moves to the next element that starts inside the element whose start tag left the
    // reader at depth, skipping text; false once that element's end tag is read. Throws
    // leftOpen when the text ends first.
    bool NextChildStart(size_t depth, const char* leftOpen) {
        for (;;) {
            const Event event = Next();
            if (event == Event::Done) {
                Malformed(leftOpen);
            }
            if (event == Event::End && m_names.size() < depth) {
                return false;
            }
            if (event == Event::Start) {
                return true;
            }
        }
    }

    // Skips the content of the element just started, through its end tag.
    void SkipElement() {
        const size_t depth = m_names.size();
        while (m_names.size() >= depth) {
            if (Next() == Event::Done) {
                Malformed("an element left open");
            }
        }
    }

private:
    Event ReadStartTag() {
        bool selfClosing = false;
        m_position = ReadTag(m_text, m_position, m_name, m_attributes, selfClosing);
        m_pendingEnd = selfClosing;
        m_names.push_back(m_name);
        if (static_cast<int>(m_names.size()) > m_maxDepth) {
            Malformed("elements nested too deep");
        }
        return Event::Start;
    }

    void PopName() { m_names.pop_back(); }

    std::string_view m_text;
    int m_maxDepth;
    size_t m_position = 0;
    std::string_view m_name;
    std::vector<Attribute> m_attributes;
    std::vector<std::string_view> m_names;
    std::string_view m_rawText;
    bool m_cdata = false;
    bool m_pendingEnd = false;
};

// Appends an attribute as " name=\"value\"" text, its value kept as written but for
// double quotes, which a value in single quotes may hold and which become a reference.
void AppendAttribute(std::string& out, const Attribute& attribute) {
    out += ' ';
    out += attribute.name;
    out += "=\"";
    for (const char c : attribute.rawValue) {
        if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    out += '"';
}

// Appends the text of the <t> elements below the current element (an <is> or <si>),
// leaving out phonetic runs, through the element's end tag.
void ReadItemText(Reader& reader, const std::string& tName, const std::string& rName,
                  std::string& out) {
    const size_t depth = reader.Depth();
    bool inText = false;
    size_t textDepth = 0;
    for (;;) {
        const Reader::Event event = reader.Next();
        if (event == Reader::Event::Done) {
            Malformed("an element left open");
        }
        if (event == Reader::Event::Start) {
            const std::string_view name = reader.Name();
            if (Same(name, tName) && !inText) {
                inText = true;
                textDepth = reader.Depth();
            } else if (!Same(name, rName) && !inText) {
                reader.SkipElement();
            }
        } else if (event == Reader::Event::End) {
            if (inText && reader.Depth() < textDepth) {
                inText = false;
            }
            if (reader.Depth() < depth) {
                return;
            }
        } else if (inText) {
            reader.AppendText(out);
        }
    }
}

// The element names of the cell table under the part's prefix.
struct CellTableNames {
    explicit CellTableNames(const std::string& prefix)
        : row(prefix + "row"),
          c(prefix + "c"),
          v(prefix + "v"),
          f(prefix + "f"),
          is(prefix + "is"),
          t(prefix + "t"),
          r(prefix + "r") {}
    std::string row, c, v, f, is, t, r;
};

void ReadRowAttributes(const Reader& reader, ScannedRow& row) {
    row.number = {};
    row.attributes.clear();
    row.hasSpans = false;
    for (const Attribute& attribute : reader.Attributes()) {
        if (Same(attribute.name, "r")) {
            row.number = attribute.rawValue;
        } else if (Same(attribute.name, "spans")) {
            row.hasSpans = true;
        } else {
            AppendAttribute(row.attributes, attribute);
        }
    }
}

// Empties cell for the next c element.
void StartCell(ScannedCell& cell) {
    cell.reference = {};
    cell.type.clear();
    cell.style = 0;
    cell.hasValue = cell.hasFormula = cell.hasInline = false;
    cell.value.clear();
    cell.formula.clear();
    cell.formulaType.clear();
    cell.formulaShared.clear();
    cell.formulaRef.clear();
    cell.inlineText.clear();
    cell.attributes.clear();
    cell.cellMetadata.clear();
    cell.valueMetadata.clear();
}

// Takes an attribute of a c element other than t into cell.
void TakeCellAttribute(const Attribute& attribute, ScannedCell& cell) {
    const std::string_view name = attribute.name;
    if (name.size() == 1 && name[0] == 'r') {
        cell.reference = attribute.rawValue;
    } else if (name.size() == 1 && name[0] == 's') {
        uint32_t style = 0;
        std::from_chars(attribute.rawValue.data(),
                        attribute.rawValue.data() + attribute.rawValue.size(), style);
        cell.style = style;
    } else if (Same(name, "cm")) {
        AppendAttribute(cell.cellMetadata, attribute);
    } else if (Same(name, "vm")) {
        AppendAttribute(cell.valueMetadata, attribute);
    } else {
        AppendAttribute(cell.attributes, attribute);
    }
}

bool IsType(std::string_view name) {
    return name.size() == 1 && name[0] == 't';
}

// Starts cell afresh with the attributes of its c element.
void ReadCellAttributes(const std::vector<Attribute>& attributes, ScannedCell& cell) {
    StartCell(cell);
    for (const Attribute& attribute : attributes) {
        if (IsType(attribute.name)) {
            cell.type.clear();
            AppendDecoded(cell.type, attribute.rawValue);
        } else {
            TakeCellAttribute(attribute, cell);
        }
    }
}

void ReadFormulaAttributes(const std::vector<Attribute>& attributes, ScannedCell& cell) {
    for (const Attribute& attribute : attributes) {
        std::string* text = Same(attribute.name, "t")     ? &cell.formulaType
                            : Same(attribute.name, "si")  ? &cell.formulaShared
                            : Same(attribute.name, "ref") ? &cell.formulaRef
                                                          : nullptr;
        if (text != nullptr) {
            text->clear();
            AppendDecoded(*text, attribute.rawValue);
        }
    }
}

// Appends the text of the element just started (child elements skipped), through its
// end tag.
void ReadElementText(Reader& reader, std::string& out) {
    const size_t depth = reader.Depth();
    for (;;) {
        const Reader::Event event = reader.Next();
        if (event == Reader::Event::Done) {
            Malformed("an element left open");
        }
        if (event == Reader::Event::End && reader.Depth() < depth) {
            return;
        }
        if (event == Reader::Event::Text) {
            reader.AppendText(out);
        } else if (event == Reader::Event::Start) {
            reader.SkipElement();
        }
    }
}

// The value, formula and inline string of the c element just started, through its end
// tag; other children are skipped.
void ReadCellContent(Reader& reader, const CellTableNames& names, ScannedCell& cell) {
    const size_t cellDepth = reader.Depth();
    while (reader.NextChildStart(cellDepth, "a cell left open")) {
        const std::string_view name = reader.Name();
        std::string* text = nullptr;
        if (Same(name, names.v)) {
            cell.hasValue = true;
            text = &cell.value;
        } else if (Same(name, names.f)) {
            cell.hasFormula = true;
            ReadFormulaAttributes(reader.Attributes(), cell);
            text = &cell.formula;
        } else if (Same(name, names.is)) {
            cell.hasInline = true;
            ReadItemText(reader, names.t, names.r, cell.inlineText);
            continue;
        } else {
            reader.SkipElement();
            continue;
        }
        ReadElementText(reader, *text);
    }
}

// The position after the end tag </name> (blanks allowed before its '>') at p, or nullptr.
const char* EndTagAt(const char* p, const char* end, std::string_view name) {
    if (static_cast<size_t>(end - p) < name.size() + 3 || p[0] != '<' || p[1] != '/' ||
        !Same(std::string_view(p + 2, name.size()), name)) {
        return nullptr;
    }
    p += 2 + name.size();
    while (p < end && IsSpace(*p)) {
        ++p;
    }
    return p < end && *p == '>' ? p + 1 : nullptr;
}

// Whether the tag at p ('<') is named name.
bool TagNamed(const char* p, const char* end, std::string_view name) {
    return static_cast<size_t>(end - p) > name.size() + 1 &&
           Same(std::string_view(p + 1, name.size()), name) && IsNameEnd(p[1 + name.size()]);
}

// Reads the text at p up to the next '<' into out, decoded; returns that '<', or nullptr
// when the text ends first.
const char* ReadPlainText(const char* p, const char* end, std::string& out) {
    const auto* open = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (open == nullptr) {
        return nullptr;
    }
    const std::string_view raw(p, static_cast<size_t>(open - p));
    if (std::memchr(raw.data(), '&', raw.size()) != nullptr) {
        AppendDecoded(out, raw);
    } else {
        out.append(raw);
    }
    return open;
}

// The attributes of a c element as ReadCellAttributes reads them, from the tag's name on;
// nullptr when the tag has its t twice (left to ReadCellAttributes, which decodes both).
const char* ReadPlainCellTag(const char* p, const char* end, ScannedCell& cell, bool& selfClosing) {
    StartCell(cell);
    std::string_view type;
    int types = 0;
    p = ReadAttributes(p, end, selfClosing, [&](std::string_view name, std::string_view raw) {
        if (IsType(name)) {
            type = raw;
            ++types;
        } else {
            TakeCellAttribute({name, raw}, cell);
        }
    });
    if (types > 1) {
        return nullptr;
    }
    AppendDecoded(cell.type, type);
    return p;
}

// The attributes of an f element as ReadFormulaAttributes reads them, from the tag's name
// on; nullptr when the tag gives one of them twice.
const char* ReadPlainFormulaTag(const char* p, const char* end, ScannedCell& cell,
                                bool& selfClosing) {
    std::string* const texts[3] = {&cell.formulaType, &cell.formulaShared, &cell.formulaRef};
    std::pair<std::string*, std::string_view> given[3];  // in the order of the tag
    size_t count = 0;
    bool twice = false;
    p = ReadAttributes(p, end, selfClosing, [&](std::string_view name, std::string_view raw) {
        const int which = Same(name, "t") ? 0 : Same(name, "si") ? 1 : Same(name, "ref") ? 2 : -1;
        if (which < 0) {
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            twice = twice || given[i].first == texts[which];
        }
        if (!twice) {
            given[count++] = {texts[which], raw};
        }
    });
    if (twice) {
        return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
        given[i].first->clear();
        AppendDecoded(*given[i].first, given[i].second);
    }
    return p;
}

// The usual cell read straight from the text, without the Reader's events: a c element
// at text[at] whose children are v and f elements of plain text (references allowed),
// with nothing else inside but text between them. Returns the position after its end
// tag with cell filled as ReadCellAttributes and ReadCellContent fill it; for any other
// form npos, and the Reader then reads the cell from the same place. Text that is not
// well-formed gives npos or the error the Reader would give at that place.
size_t ReadPlainCell(std::string_view text, size_t at, const CellTableNames& names,
                     ScannedCell& cell) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + at;
    if (p == end || *p != '<' || !TagNamed(p, end, names.c)) {
        return std::string_view::npos;
    }
    bool selfClosing = false;
    p = ReadPlainCellTag(p + 1 + names.c.size(), end, cell, selfClosing);
    if (p == nullptr) {
        return std::string_view::npos;
    }
    while (!selfClosing) {
        if (p < end && *p != '<') {
            // Text between the children counts for nothing.
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        }
        if (p == nullptr || p == end || p + 1 == end) {
            return std::string_view::npos;
        }
        if (p[1] == '/') {
            p = EndTagAt(p, end, names.c);
            return p == nullptr ? std::string_view::npos : static_cast<size_t>(p - begin);
        }
        std::string_view name;
        std::string* content = nullptr;
        if (TagNamed(p, end, names.v)) {
            name = names.v;
            p = ReadAttributes(p + 1 + name.size(), end, selfClosing,
                               [](std::string_view, std::string_view) {});
            cell.hasValue = true;
            content = &cell.value;
        } else if (TagNamed(p, end, names.f)) {
            name = names.f;
            cell.hasFormula = true;
            p = ReadPlainFormulaTag(p + 1 + name.size(), end, cell, selfClosing);
            if (p == nullptr) {
                return std::string_view::npos;
            }
            content = &cell.formula;
        } else {
            return std::string_view::npos;
        }
        if (selfClosing) {
            selfClosing = false;
            continue;
        }
        p = ReadPlainText(p, end, *content);
        if (p == nullptr) {
            return std::string_view::npos;
        }
        p = EndTagAt(p, end, name);
        if (p == nullptr) {
            return std::string_view::npos;
        }
    }
    return static_cast<size_t>(p - begin);
}

// The cells of the row element just started, each handed to cell, through its end tag;
// other children are skipped.
void ReadRowCells(Reader& reader, const CellTableNames& names, ScannedCell& scanned,
                  const std::function<void(ScannedCell&)>& cell, CellReading reading) {
    const size_t rowDepth = reader.Depth();
    // A c element and its children must be within the depth limit to be read straight.
    const bool plainCells =
        reading == CellReading::Fast && static_cast<int>(rowDepth) + 2 <= reader.MaxDepth();
    const std::string_view text = reader.Text();
    for (;;) {
        size_t at = plainCells ? reader.Position() : std::string_view::npos;
        if (at != std::string_view::npos) {
            while (at < text.size() && IsSpace(text[at])) {
                ++at;
            }
            const size_t end = ReadPlainCell(text, at, names, scanned);
            if (end != std::string_view::npos) {
                reader.MoveTo(end);
                cell(scanned);
                continue;
            }
        }
        if (!reader.NextChildStart(rowDepth, "a row left open")) {
            return;
        }
        if (!Same(reader.Name(), names.c)) {
            reader.SkipElement();
            continue;
        }
        ReadCellAttributes(reader.Attributes(), scanned);
        ReadCellContent(reader, names, scanned);
        cell(scanned);
    }
}

}  // namespace

std::string SheetPrefix(std::string_view part, std::string_view namespaceUri) {
    // The root element is the first tag that is not a declaration, comment or PI.
    size_t i = 0;
    for (;;) {
        i = part.find('<', i);
        if (i == std::string_view::npos || i + 1 >= part.size()) {
            return {};
        }
        if (part[i + 1] != '?' && part[i + 1] != '!') {
            break;
        }
        ++i;
    }
    const size_t end = part.find('>', i);
    const std::string_view tag =
        part.substr(i, end == std::string_view::npos ? part.size() - i : end - i);
    for (size_t at = tag.find("xmlns"); at != std::string_view::npos;
         at = tag.find("xmlns", at + 5)) {
        const size_t equals = tag.find('=', at);
        if (equals == std::string_view::npos) {
            break;
        }
        std::string_view name = tag.substr(at, equals - at);
        while (!name.empty() && IsSpace(name.back())) {
            name.remove_suffix(1);
        }
        size_t quote = equals + 1;
        while (quote < tag.size() && IsSpace(tag[quote])) {
            ++quote;
        }
        if (quote >= tag.size()) {
            break;
        }
        const size_t close = tag.find(tag[quote], quote + 1);
        if (close == std::string_view::npos) {
            break;
        }
        if (tag.substr(quote + 1, close - quote - 1) != namespaceUri) {
            continue;
        }
        if (name == "xmlns") {
            return "";
        }
        if (name.starts_with("xmlns:")) {
            return std::string(name.substr(6)) + ":";
        }
    }
    return {};
}

SheetDataSplit SplitSheetData(std::string_view part, const std::string& prefix) {
    const std::string open = "<" + prefix + "sheetData";
    size_t start = part.find(open);
    while (start != std::string_view::npos && start + open.size() < part.size() &&
           !IsNameEnd(part[start + open.size()])) {
        start = part.find(open, start + 1);
    }
    SheetDataSplit split;
    if (start == std::string_view::npos) {
        split.document = std::string(part);
        return split;
    }
    size_t tagEnd = start + open.size();
    char quote = 0;
    for (; tagEnd < part.size(); ++tagEnd) {
        if (quote != 0) {
            if (part[tagEnd] == quote) {
                quote = 0;
            }
        } else if (part[tagEnd] == '"' || part[tagEnd] == '\'') {
            quote = part[tagEnd];
        } else if (part[tagEnd] == '>') {
            break;
        }
    }
    if (tagEnd >= part.size()) {
        Malformed("an unterminated sheetData tag");
    }
    const std::string_view head = part.substr(0, start);
    if (part[tagEnd - 1] == '/') {
        split.document = std::string(part);
        return split;
    }
    // The cell table is most of the part, and its end tag the last one of its name: the
    // search starts from the end. (Only a comment or CDATA section could hold that text
    // elsewhere; the cells around it would then not scan as well-formed either way.)
    const std::string close = "</" + prefix + "sheetData>";
    const size_t closeAt = part.rfind(close);
    if (closeAt == std::string_view::npos || closeAt <= tagEnd) {
        Malformed("sheetData is not closed");
    }
    split.content = part.substr(tagEnd + 1, closeAt - tagEnd - 1);
    split.document.reserve(part.size() - split.content.size());
    split.document.append(head);
    split.document.append(part.substr(start, tagEnd - start));
    split.document.append("/>");
    split.document.append(part.substr(closeAt + close.size()));
    return split;
}

void ScanSheetData(std::string_view content, const std::string& prefix, int maxDepth,
                   const std::function<void(const ScannedRow&)>& row,
                   const std::function<void(ScannedCell&)>& cell, CellReading reading) {
    const CellTableNames names(prefix);
    Reader reader(content, maxDepth);
    ScannedRow scannedRow;
    ScannedCell scannedCell;
    for (;;) {
        const Reader::Event event = reader.Next();
        if (event == Reader::Event::Done) {
            return;
        }
        if (event != Reader::Event::Start) {
            continue;
        }
        if (!Same(reader.Name(), names.row)) {
            reader.SkipElement();
            continue;
        }
        ReadRowAttributes(reader, scannedRow);
        row(scannedRow);
        ReadRowCells(reader, names, scannedCell, cell, reading);
    }
}

}  // namespace stimresp::spreadsheet::xlsx::detail
