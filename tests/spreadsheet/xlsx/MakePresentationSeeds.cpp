// Writes the seed corpus of the presentation reader's fuzz target: for each styles and
// chart part of the default layout workbook, the byte that picks it and its XML.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "PresentationFuzzParts.h"

int main(int argc, char** argv) {
    using namespace stimresp::spreadsheet::xlsx;
    if (argc != 2) {
        std::cerr << "usage: make_presentation_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const testing::PresentationFuzzBase base = testing::MakePresentationFuzzBase();
    for (size_t pick = 0; pick < base.presentationParts.size(); ++pick) {
        const auto& [name, text] = base.parts[base.presentationParts[pick]];
        std::ofstream out(folder / std::filesystem::path(name).filename(),
                          std::ios::binary | std::ios::trunc);
        out << static_cast<char>(pick) << text;
    }
    return base.presentationParts.empty() ? 1 : 0;
}
