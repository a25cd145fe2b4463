#include "spreadsheet/xlsx/XmlPart.h"

#include <cstring>
#include <string_view>

#include "spreadsheet/xlsx/XlsxError.h"

namespace stimresp::spreadsheet::xlsx {

namespace {

// Position just after the first occurrence of terminator at or after from, or npos.
size_t After(std::string_view text, size_t from, std::string_view terminator) {
    const size_t at = text.find(terminator, from);
    return at == std::string_view::npos ? at : at + terminator.size();
}

// i, or for a quote at i the position of the quote that closes it (npos when none).
size_t SkipQuoted(std::string_view text, size_t i) {
    const char c = text[i];
    return c == '"' || c == '\'' ? text.find(c, i + 1) : i;
}

// Position just after the '>' that closes the tag starting at from, skipping quoted
// attribute values; sets selfClosing when the tag ends in "/>".
size_t TagEnd(std::string_view text, size_t from, bool& selfClosing) {
    for (size_t i = from; i < text.size(); ++i) {
        i = SkipQuoted(text, i);
        if (i == std::string_view::npos) {
            break;
        }
        if (text[i] == '>') {
            selfClosing = i > from && text[i - 1] == '/';
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Skips a document type declaration with an optional internal subset in brackets.
size_t DoctypeEnd(std::string_view text, size_t from) {
    int brackets = 0;
    for (size_t i = from; i < text.size(); ++i) {
        i = SkipQuoted(text, i);
        if (i == std::string_view::npos) {
            break;
        }
        if (text[i] == '[') {
            ++brackets;
        } else if (text[i] == ']') {
            --brackets;
        } else if (text[i] == '>' && brackets <= 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

constexpr const char* kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr unsigned kRaw = pugi::format_raw | pugi::format_no_declaration;

// Appends what pugixml writes to a string.
struct StringWriter : pugi::xml_writer {
    explicit StringWriter(std::string& out) : text(out) {}
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string& text;
};

void AppendNode(std::string& out, pugi::xml_node node) {
    StringWriter writer(out);
    node.print(writer, "", kRaw, pugi::encoding_utf8);
}

// Appends the start tag of element as pugixml writes it, attributes and all: the tag of a
// childless copy written with an end tag, without that end tag.
void AppendStartTag(std::string& out, pugi::xml_node element) {
    pugi::xml_document shell;
    pugi::xml_node copy = shell.append_child(element.name());
    for (pugi::xml_attribute attribute : element.attributes()) {
        copy.append_copy(attribute);
    }
    StringWriter writer(out);
    shell.save(writer, "", kRaw | pugi::format_no_empty_element_tags, pugi::encoding_utf8);
    out.resize(out.size() - std::strlen(element.name()) - 3);  // "</name>"
}

void AppendEndTag(std::string& out, pugi::xml_node element) {
    out += "</";
    out += element.name();
    out += '>';
}

}  // namespace

int XmlElementDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('<', i);
        if (open == std::string_view::npos || open + 1 >= text.size()) {
            break;
        }
        const std::string_view rest = text.substr(open);
        size_t next;
        if (rest.starts_with("<!--")) {
            next = After(text, open + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = After(text, open + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = After(text, open + 2, "?>");
        } else if (rest.starts_with("<!")) {
            next = DoctypeEnd(text, open + 2);
        } else if (rest[1] == '/') {
            if (depth > 0) {
                --depth;
            }
            next = After(text, open + 2, ">");
        } else {
            bool selfClosing = false;
            next = TagEnd(text, open + 1, selfClosing);
            if (!selfClosing) {
                ++depth;
                if (depth > deepest) {
                    deepest = depth;
                    if (deepest > limit) {
                        return limit + 1;
                    }
                }
            } else if (depth + 1 > deepest) {
                deepest = depth + 1;
                if (deepest > limit) {
                    return limit + 1;
                }
            }
        }
        if (next == std::string_view::npos) {
            break;
        }
        i = next;
    }
    return deepest;
}

void ParseXmlPart(pugi::xml_document& document, std::string_view text, int maxDepth,
                  const std::string& file, const std::string& partName) {
    if (XmlElementDepth(text, maxDepth) > maxDepth) {
        throw XlsxError(file, "the part " + partName + " nests XML elements deeper than " +
                                  std::to_string(maxDepth) + " levels");
    }
    // parse_ws_pcdata keeps text that is all blanks (a cell text "  " must survive);
    // parse_default already keeps escapes and end-of-line handling as XML requires.
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(),
                             pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata,
                             pugi::encoding_auto);
    if (!result) {
        throw XlsxError(file, "the part " + partName + " is not well-formed XML (" +
                                  result.description() + " at byte " +
                                  std::to_string(result.offset) + ")");
    }
}

std::string SerializeXmlPart(const pugi::xml_document& document) {
    std::string text = kDeclaration;
    StringWriter writer(text);
    document.save(writer, "", kRaw, pugi::encoding_utf8);
    return text;
}

XmlPartAround SerializeXmlPartAround(const pugi::xml_document& document, pugi::xml_node element) {
    const pugi::xml_node root = element.parent();
    XmlPartAround around;
    around.before = kDeclaration;
    std::string* text = &around.before;
    for (pugi::xml_node node : document.children()) {
        if (node != root) {
            AppendNode(*text, node);
            continue;
        }
        AppendStartTag(*text, root);
        for (pugi::xml_node child : root.children()) {
            if (child != element) {
                AppendNode(*text, child);
                continue;
            }
            AppendStartTag(*text, element);
            text = &around.after;
            AppendEndTag(*text, element);
        }
        AppendEndTag(*text, root);
    }
    return around;
}

std::string SerializeXmlPartReplacingChildren(
    const pugi::xml_document& document, std::string_view childName,
    const std::function<void(std::string&)>& appendChildren) {
    const pugi::xml_node root = document.document_element();
    std::string text = kDeclaration;
    for (pugi::xml_node node : document.children()) {
        if (node != root) {
            AppendNode(text, node);
            continue;
        }
        AppendStartTag(text, root);
        appendChildren(text);
        for (pugi::xml_node child : root.children()) {
            if (child.type() != pugi::node_element || std::string_view(child.name()) != childName) {
                AppendNode(text, child);
            }
        }
        AppendEndTag(text, root);
    }
    return text;
}

void AppendXmlNode(std::string& out, pugi::xml_node node) {
    AppendNode(out, node);
}

}  // namespace stimresp::spreadsheet::xlsx
