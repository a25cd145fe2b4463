#pragma once
// Small helpers for the workbook file tests: the smallest workbook and changes to its
// parts (packages of their own: PackageBuilder.h), a private temporary folder per test,
// and whole-file reads.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PackageBuilder.h"

namespace stimresp::spreadsheet::xlsx::testing {

// The parts of the smallest workbook that other programs accept: one empty sheet.
inline NamedTexts MinimalWorkbookParts() {
    return PackageBuilder().AddWorksheet("Sheet1", WorksheetXml("")).Parts();
}

inline NamedTexts WithPart(NamedTexts parts, const std::string& name, std::string text) {
    for (auto& [partName, content] : parts) {
        if (partName == name) {
            content = std::move(text);
            return parts;
        }
    }
    parts.emplace_back(name, std::move(text));
    return parts;
}

inline NamedTexts WithoutPart(NamedTexts parts, const std::string& name) {
    std::erase_if(parts, [&](const auto& entry) { return entry.first == name; });
    return parts;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("stimresp-xlsx-" + std::to_string(getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // The names of the files in the folder, to see that a save left no temporary file.
    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace stimresp::spreadsheet::xlsx::testing
