#pragma once
// Parsing and serialising the XML parts of a package with pugixml. Parsing first checks
// the element nesting depth with a byte scan, because pugixml parses without a depth
// limit but frees a document recursively. pugixml expands no entity of a DTD and reads
// nothing from outside the text, so a part cannot pull in other files.

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace stimresp::spreadsheet::xlsx {

// The deepest element nesting of text (0 for text without elements), counting comments,
// CDATA sections, processing instructions and quoted attribute values as opaque. Stops
// early and returns limit + 1 once the depth passes limit.
int XmlElementDepth(std::string_view text, int limit);

// Parses text into document. Throws XlsxError(file, "the part <partName> ...") when the
// nesting is deeper than maxDepth or the XML is not well-formed.
void ParseXmlPart(pugi::xml_document& document, std::string_view text, int maxDepth,
                  const std::string& file, const std::string& partName);

// The part's bytes: an XML declaration (UTF-8, standalone) and the elements without
// added indentation, so text content keeps its exact whitespace.
std::string SerializeXmlPart(const pugi::xml_document& document);

// The same bytes, but cut where the content of element, a child of the document's root
// element, goes: before ends with its start tag, after starts with its end tag, and
// whatever the writer puts between them takes the place of the children it has. For
// content too large to hold as a document (the cells of a sheet).
struct XmlPartAround {
    std::string before;
    std::string after;
};
XmlPartAround SerializeXmlPartAround(const pugi::xml_document& document, pugi::xml_node element);

// The same bytes for a part whose root element has too many children named childName to
// hold as a document (the items of the shared strings): appendChildren writes them in
// place of the ones the root has, before its other children, which are written as they
// are.
std::string SerializeXmlPartReplacingChildren(
    const pugi::xml_document& document, std::string_view childName,
    const std::function<void(std::string&)>& appendChildren);

// Appends a node as the part serialisation writes it.
void AppendXmlNode(std::string& out, pugi::xml_node node);

}  // namespace stimresp::spreadsheet::xlsx
