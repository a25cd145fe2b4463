#pragma once
// Element names in parts that may bind a namespace to any prefix: SpreadsheetML usually
// as the default namespace, DrawingML charts as "c:", but other writers choose others.
// Internal to the file layer.

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace stimresp::spreadsheet::xlsx::detail {

// "" when uri is the default namespace of root, "p:" when root binds it to p, fallback
// when root binds it nowhere.
inline std::string PrefixFor(pugi::xml_node root, std::string_view uri, std::string_view fallback) {
    for (pugi::xml_attribute attribute : root.attributes()) {
        const std::string_view name = attribute.name();
        if (uri != attribute.value()) {
            continue;
        }
        if (name == "xmlns") {
            return "";
        }
        if (name.starts_with("xmlns:")) {
            return std::string(name.substr(6)) + ":";
        }
    }
    return std::string(fallback);
}

// Names of one namespace under the prefix a part uses for it.
class Names {
public:
    Names() = default;
    explicit Names(std::string prefix) : m_prefix(std::move(prefix)) {}
    std::string operator()(std::string_view local) const { return m_prefix + std::string(local); }
    const std::string& Prefix() const { return m_prefix; }
    // The local part of a node's name if it is in this namespace, else "".
    std::string_view Local(pugi::xml_node node) const {
        const std::string_view name = node.name();
        if (!name.starts_with(m_prefix)) {
            return {};
        }
        const std::string_view local = name.substr(m_prefix.size());
        return local.find(':') == std::string_view::npos ? local : std::string_view();
    }

private:
    std::string m_prefix;
};

// Appends the text of every run (the "t" elements of DrawingML, in a) under node, in document
// order: the whole text of a chart's or an axis's title however its runs are split.
inline void CollectText(pugi::xml_node node, const Names& a, std::string& text) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (a.Local(child) == "t") {
            text += child.child_value();
        } else {
            CollectText(child, a, text);
        }
    }
}

}  // namespace stimresp::spreadsheet::xlsx::detail
