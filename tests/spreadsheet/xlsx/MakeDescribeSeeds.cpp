// Writes the seed corpus of the file-kind sniffing's fuzz target: one small file of each
// kind it tells apart (a workbook, an OpenDocument spreadsheet and text document, a .docx,
// a plain zip archive, an OLE compound file, text).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "XlsxTestSupport.h"

int main(int argc, char** argv) {
    using namespace stimresp::spreadsheet::xlsx::testing;
    if (argc != 2) {
        std::cerr << "usage: make_describe_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        WriteBytes(folder / name, bytes);
    };
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    write("workbook.xlsx", MakeZip(MinimalWorkbookParts()));
    write("workbook-stored.xlsx", MakeZip(MinimalWorkbookParts(), 0));
    write("spreadsheet.ods",
          MakeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", "<office:document-content/>"}},
                  0));
    write("text.odt", MakeZip({{"mimetype", "application/vnd.oasis.opendocument.text"}}, 0));
    write("document.docx",
          MakeZip({{"[Content_Types].xml", types}, {"word/document.xml", "<w/>"}}, 0));
    write("archive.zip", MakeZip({{"readme.txt", "hello"}}));
    write("compound.xls", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0});
    write("text.txt", text("1\r\n2\r\n"));
    return 0;
}
