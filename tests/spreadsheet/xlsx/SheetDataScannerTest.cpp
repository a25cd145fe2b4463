// The cell table scanner reads the usual cell straight from the text and leaves every
// other form to its pull reader: both ways must give the same rows, cells and errors.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "spreadsheet/xlsx/SheetDataScanner.h"

namespace stimresp::spreadsheet::xlsx::detail {
namespace {

// Everything the scanner hands out, one line per row and cell, or the error.
std::string Scan(std::string_view content, const std::string& prefix, int maxDepth,
                 CellReading reading) {
    std::string out;
    try {
        ScanSheetData(
            content, prefix, maxDepth,
            [&](const ScannedRow& row) {
                out += "row [" + std::string(row.number) + "] [" + row.attributes + "] " +
                       (row.hasSpans ? "spans" : "") + "\n";
            },
            [&](ScannedCell& cell) {
                out += "c [" + std::string(cell.reference) + "] t[" + cell.type + "] s" +
                       std::to_string(cell.style) + " [" + cell.attributes + "][" +
                       cell.cellMetadata + "][" + cell.valueMetadata + "] v" +
                       std::to_string(cell.hasValue) + "[" + cell.value + "] f" +
                       std::to_string(cell.hasFormula) + "[" + cell.formula + "] ft[" +
                       cell.formulaType + "] si[" + cell.formulaShared + "] ref[" +
                       cell.formulaRef + "] is" + std::to_string(cell.hasInline) + "[" +
                       cell.inlineText + "]\n";
            },
            reading);
    } catch (const std::runtime_error& error) {
        out += std::string("error: ") + error.what() + "\n";
    }
    return out;
}

struct Case {
    const char* name;
    const char* cells;  // the content of one row
};

const Case kCases[] = {
    {"the analysis sheet's forms",
     R"(<c r="A1" s="1" t="s"><v>0</v></c><c r="B2"><f t="shared" ref="B2:B9" si="0">($A2*$N$19)/$N$20</f><v>2.9296875</v></c><c r="G3"><f t="shared" si="1"/><v>-279.64116535042825</v></c><c r="E3" t="s"><v>32796</v></c>)"},
    {"references in texts and attributes",
     R"(<c r="A1" t="s&#116;r"><f t="sh&#97;red" si="&#48;" ref="A1:A&#50;">"a&amp;b"&lt;&quot;x&quot;</f><v>a&amp;b&#65;&#x42;</v></c>)"},
    {"an unknown entity in a value", R"(<c r="A1"><v>1&bad;</v></c>)"},
    {"an unknown entity in the type", R"(<c r="A1" t="&bad;"><v>1</v></c>)"},
    {"an unknown entity in a formula's group", R"(<c r="A1"><f t="shared" si="&bad;"/></c>)"},
    {"a bad entity before a bad tag", R"(<c r="A1" t="&bad;" s=1><v>1</v></c>)"},
    {"repeated attributes, the last one counts",
     R"(<c r="A1" r="B1" t="n" t="s" s="1" s="2"><f t="shared" t="normal" si="1" si="2">A1</f><v>0</v></c>)"},
    {"repeated attributes with bad entities", R"(<c r="A1" t="&first;" t="&second;"><v>1</v></c>)"},
    {"repeated formula attributes with bad entities",
     R"(<c r="A1"><f si="&first;" t="&second;" si="&third;">A1</f></c>)"},
    {"formula attributes with bad entities in tag order",
     R"(<c r="A1"><f ref="&first;" t="&second;">A1</f></c>)"},
    {"blanks inside tags and around children",
     "<c\tr='A1'\n t = \"s\" ><v> 2 </v >\n <f  t='shared'\r\nsi = '0' />\n</c >"},
    {"text between children", R"(<c r="A1">x<v>1</v>y&bad;<f>A2</f>z</c>)"},
    {"a comment, CDATA and a processing instruction",
     R"(<c r="A1"><!-- x --><v>1</v></c><c r="B1"><v><![CDATA[<2>]]></v></c><c r="C1"><?pi x?><v>3</v></c><c r="D1"><v>4<!-- y -->5</v></c>)"},
    {"children the straight reading leaves alone",
     R"(<c r="A1" t="inlineStr"><is><t>x</t></is></c><c r="B1"><v>1</v><extLst><ext uri="u"/></extLst></c><c r="C1"><v>1<x/>2</v></c>)"},
    {"empty elements", R"(<c r="A1" s="1"/><c r="B1"><v/><f t="shared" si="0"/></c><c/>)"},
    {"two values are one text", R"(<c r="A1"><v>1</v><v>2</v><f>A</f><f t="array">B</f></c>)"},
    {"attributes the writer keeps",
     R"(<c r="A1" cm="1" vm="2" ph="1" x='a"b' y:z="&amp;"><v>1</v></c>)"},
    {"names that only begin like a cell's",
     R"(<cc r="A1"><v>1</v></cc><c:x/><v>2</v><c r="B1"><vv>3</vv><ff/><v>4</v></c>)"},
    {"end tags that do not match", R"(<c r="A1"><v>1</f></c>)"},
    {"a cell closed by another name", R"(<c r="A1"><v>1</v></cc>)"},
    {"a bad end tag of a cell", R"(<c r="A1"><v>1</v></c/>)"},
    {"a bad end tag of a value", R"(<c r="A1"><v>1</v x></c>)"},
    {"a cell left open", R"(<c r="A1"><v>1</v>)"},
    {"an unquoted attribute", R"(<c r=A1><v>1</v></c>)"},
    {"an unterminated attribute value", R"(<c r="A1><v>1</v></c>)"},
    {"a tag without a name", R"(<c r="A1">< v>1</v></c>)"},
    {"a bad empty-element tag", R"(<c r="A1"/ ><c r="B1"><v/ ></c>)"},
    {"a declaration inside a cell", R"(<c r="A1"><!DOCTYPE x><v>1</v></c>)"},
};

TEST(XlsxSheetDataScanner, StraightReadingAgreesWithThePullReader) {
    for (const Case& c : kCases) {
        for (const char* prefix : {"", "x:"}) {
            std::string cells = c.cells;
            if (*prefix != '\0') {
                // The same elements under a prefix: c, v, f, is and t are renamed.
                std::string renamed;
                for (size_t i = 0; i < cells.size(); ++i) {
                    renamed += cells[i];
                    const bool tagStart =
                        cells[i] == '<' || (cells[i] == '/' && i > 0 && cells[i - 1] == '<');
                    if (tagStart && i + 1 < cells.size() && cells[i + 1] != '/' &&
                        cells[i + 1] != '!' && cells[i + 1] != '?') {
                        renamed += prefix;
                    }
                }
                cells = renamed;
            }
            const std::string row =
                std::string("<") + prefix + "row r=\"1\" spans=\"1:4\" ht=\"15\">";
            const std::string content = "\n" + row + cells + "</" + prefix + "row>\n<" + prefix +
                                        "row>" + cells + "</" + prefix + "row>";
            for (const int maxDepth : {256, 3, 2}) {
                // Every cut of the text too: the errors of text that ends early.
                for (size_t cut = 0; cut <= content.size(); ++cut) {
                    SCOPED_TRACE(std::string(c.name) + ", prefix \"" + prefix + "\", depth " +
                                 std::to_string(maxDepth) + ", cut at " + std::to_string(cut));
                    const std::string_view text = std::string_view(content).substr(0, cut);
                    const std::string pulled =
                        Scan(text, prefix, maxDepth, CellReading::PullReaderOnly);
                    ASSERT_EQ(Scan(text, prefix, maxDepth, CellReading::Fast), pulled) << text;
                }
            }
        }
    }
}

TEST(XlsxSheetDataScanner, ReadsTheUsualCellsFields) {
    const std::string content =
        R"(<row r="2"><c r="B2" s="3" t="str" ph="1"><f t="shared" ref="B2:B9" si="0">A2&amp;"x"</f><v>1&lt;2</v></c><c r="C2" t="s"><v>7</v></c></row>)";
    EXPECT_EQ(Scan(content, "", 256, CellReading::Fast),
              "row [2] [] \n"
              "c [B2] t[str] s3 [ ph=\"1\"][][] v1[1<2] f1[A2&\"x\"] ft[shared] si[0] "
              "ref[B2:B9] is0[]\n"
              "c [C2] t[s] s0 [][][] v1[7] f0[] ft[] si[] ref[] is0[]\n");
}

}  // namespace
}  // namespace stimresp::spreadsheet::xlsx::detail
