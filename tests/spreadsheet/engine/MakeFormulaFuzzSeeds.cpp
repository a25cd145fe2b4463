// Writes the formula fuzzer's generated seeds and dictionary into a folder: one formula
// for each declared function, with arguments of the kinds it takes, and a dictionary
// entry for each function's name (with and without the files' "_xlfn." prefix) beside
// the syntax of formulas, so that the fuzzer reaches every function from the start.
// Usage: engine_make_formula_fuzz_seeds SEED_FOLDER DICTIONARY_FILE
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace detail = stimresp::spreadsheet::engine::detail;

namespace {

std::string ArgumentFor(detail::ArgKind kind, size_t index) {
    switch (kind) {
        case detail::ArgKind::Number:
            return index % 2 == 0 ? "A1" : "2.5";
        case detail::ArgKind::Logical:
            return "A3";
        case detail::ArgKind::Text:
            return "\"a\"";
        case detail::ArgKind::Complex:
            return "A2";
        case detail::ArgKind::Values:
        case detail::ArgKind::Array:
            return "A1:B3";
        case detail::ArgKind::Reference:
            return "'Data 2'!A1";
        case detail::ArgKind::Scalar:
        case detail::ArgKind::Any:
            return "A1";
    }
    return "A1";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " SEED_FOLDER DICTIONARY_FILE\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::ofstream dictionary(argv[2]);
    for (const char* token :
         {"=",     "(",      ")",    ",",     ";",       "{",           "}",       ":",
          "!",     "$",      "%",    "&",     "^",       "<>",          "<=",      ">=",
          " ",     "\"",     "'",    "#N/A",  "#DIV/0!", "#REF!",       "#VALUE!", "#NAME?",
          "#NUM!", "#NULL!", "TRUE", "FALSE", "A1:B3",   "'Data 2'!A1", "1E+300",  "_xlfn."}) {
        std::string escaped;
        for (const char c : std::string(token)) {
            escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        }
        dictionary << "\"" << escaped << "\"\n";
    }
    size_t ordinal = 0;
    for (const detail::FunctionDeclaration* spec : detail::FunctionTable()) {
        dictionary << "\"" << spec->name << "(\"\n\"_xlfn." << spec->name << "(\"\n";
        std::string formula = "=" + std::string(spec->name) + "(";
        const size_t count =
            spec->maxArgs == detail::kVariadic ? spec->minArgs + 1u : size_t{spec->maxArgs};
        for (size_t i = 0; i < count; ++i) {
            formula += (i > 0 ? "," : "") + ArgumentFor(spec->KindOf(i), i);
        }
        formula += ")";
        std::ofstream(folder / ("function-" + std::to_string(++ordinal))) << formula;
    }
    return dictionary && ordinal > 0 ? 0 : 1;
}
