#pragma once
// A small workbook as other programs write them, part by part: shared and inline
// strings, booleans, errors, plain/shared/array formulas with cached values, styles, a
// calculation chain, and a sheet with one scatter chart in a drawing.

#include <string>

#include "XlsxTestSupport.h"

namespace stimresp::spreadsheet::xlsx::testing {

inline std::string ScatterChartXml() {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><c:date1904 val="0"/><c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Time domain</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title><c:plotArea><c:layout/><c:scatterChart><c:scatterStyle val="lineMarker"/><c:varyColors val="0"/><c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:v>Stimulus</c:v></c:tx><c:spPr><a:ln w="19050"><a:solidFill><a:srgbClr val="004586"/></a:solidFill></a:ln></c:spPr><c:marker><c:symbol val="none"/></c:marker><c:xVal><c:numRef><c:f>Sheet1!$A$2:$A$4</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="3"/><c:pt idx="0"><c:v>1</c:v></c:pt><c:pt idx="1"><c:v>2</c:v></c:pt><c:pt idx="2"><c:v>3</c:v></c:pt></c:numCache></c:numRef></c:xVal><c:yVal><c:numRef><c:f>Sheet1!$C$2:$C$4</c:f></c:numRef></c:yVal><c:smooth val="0"/></c:ser><c:ser><c:idx val="1"/><c:order val="1"/><c:tx><c:v>Response</c:v></c:tx><c:xVal><c:numRef><c:f>Sheet1!$A$2:$A$4</c:f></c:numRef></c:xVal><c:yVal><c:numRef><c:f>'Sheet1'!$D$2:$D$4</c:f></c:numRef></c:yVal><c:smooth val="0"/></c:ser><c:axId val="11"/><c:axId val="22"/></c:scatterChart><c:valAx><c:axId val="11"/><c:scaling><c:orientation val="minMax"/><c:max val="1000"/><c:min val="0"/></c:scaling><c:delete val="0"/><c:axPos val="b"/><c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:spPr><a:ln><a:solidFill><a:srgbClr val="B3B3B3"/></a:solidFill></a:ln></c:spPr><c:crossAx val="22"/><c:crossesAt val="-2"/><c:crossBetween val="midCat"/><c:majorUnit val="250"/></c:valAx><c:valAx><c:axId val="22"/><c:scaling><c:logBase val="10"/><c:orientation val="maxMin"/></c:scaling><c:delete val="0"/><c:axPos val="l"/><c:majorGridlines/><c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="11"/><c:crosses val="max"/><c:crossBetween val="midCat"/></c:valAx><c:spPr><a:noFill/></c:spPr></c:plotArea><c:plotVisOnly val="1"/></c:chart><c:extLst><c:ext uri="{781A3756-C4B2-4CAC-9D66-4F8BD8637D16}"/></c:extLst></c:chartSpace>)";
}

inline NamedTexts FixtureWorkbookParts() {
    return PackageBuilder()
        .WorkbookHead(
            R"(<workbookPr date1904="false"/><bookViews><workbookView activeTab="0"/></bookViews>)")
        .WorkbookTail(
            R"(<definedNames><definedName name="Rate">Sheet1!$N$19</definedName></definedNames><calcPr calcId="191029"/>)")
        .AddWorksheet(
            "Sheet1",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<dimension ref="A1:F4"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><cols><col min="1" max="1" width="12" customWidth="1"/></cols><sheetData>)"
            R"(<row r="1" spans="1:6" ht="20" customHeight="1"><c r="A1" s="1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>inline</t></is></c><c r="D1" t="b"><v>1</v></c><c r="E1" t="e"><v>#DIV/0!</v></c></row>)"
            R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2"><f t="shared" ref="B2:B4" si="0">A2*2</f><v>2</v></c><c r="C2"><v>0.1</v></c><c r="D2" s="2"><v>-2.5E-3</v></c><c r="F2"><f t="array" ref="F2:F4">A2:A4*10</f><v>10</v></c></row>)"
            R"(<row r="3"><c r="A3"><v>2</v></c><c r="B3"><f t="shared" si="0"/><v>4</v></c><c r="C3"><v>0.2</v></c><c r="D3"><v>1E+20</v></c><c r="F3"><v>20</v></c></row>)"
            R"(<row r="4"><c r="A4"><v>3</v></c><c r="B4"><f t="shared" si="0"/><v>6</v></c><c r="C4"><f>SUM(C2:C3)</f><v>0.30000000000000004</v></c><c r="D4" s="2"/><c r="E4" t="str"><f>B1&amp;"x"</f><v>rich textx</v></c><c r="F4"><v>30</v></c></row>)"
            R"(</sheetData><mergeCells count="1"><mergeCell ref="G1:H1"/></mergeCells><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/><drawing r:id="rId1"/></worksheet>)")
        .AddRelationship("xl/worksheets/sheet1.xml", "drawing", "../drawings/drawing1.xml")
        // A prefixed namespace and an absolute target, as some writers have them.
        .AddWorksheet(
            "Data & more",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
            R"(<x:row><x:c><x:v>7</x:v></x:c><x:c t="s"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>)",
            R"(state="hidden")", "/xl/worksheets/sheet2.xml")
        .AddWorkbookPart(
            "sharedStrings", "sharedStrings.xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="2">)"
            R"(<si><t>Sample</t></si><si><r><rPr><b/></rPr><t>rich</t></r><r><t xml:space="preserve"> text</t></r></si></sst>)")
        .AddWorkbookPart(
            "styles", "styles.xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="3"><xf/><xf/><xf/></cellXfs></styleSheet>)")
        .AddWorkbookPart(
            "calcChain", "calcChain.xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B2" i="1"/></calcChain>)")
        .AddPart(
            "xl/drawings/drawing1.xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
            R"(<xdr:twoCellAnchor><xdr:from><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>)"
            R"(<xdr:to><xdr:col>15</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>)"
            R"(<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>)"
            R"(<xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
            R"(<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId1"/>)"
            R"(</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>)",
            "application/vnd.openxmlformats-officedocument.drawing+xml")
        .AddRelationship("xl/drawings/drawing1.xml", "chart", "../charts/chart1.xml")
        .AddPart("xl/charts/chart1.xml", ScatterChartXml(),
                 "application/vnd.openxmlformats-officedocument.drawingml.chart+xml")
        .AddPart("docProps/app.xml", R"(<Properties><Application>Test</Application></Properties>)")
        .Parts();
}

}  // namespace stimresp::spreadsheet::xlsx::testing
