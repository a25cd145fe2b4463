// Writes a 16384-row analysis workbook (the layout after an update, calculated) for the
// recalculation comparison of recalc_against_others.sh.
#include <iostream>

#include "AnalysisWorkbook.h"
#include "spreadsheet/xlsx/LayoutWorkbook.h"
#include "spreadsheet/xlsx/WorkbookFile.h"

int main(int argc, char** argv) {
    using namespace stimresp::spreadsheet;
    if (argc != 2) {
        std::cerr << "usage: xlsx_make_analysis_workbook FILE\n";
        return 2;
    }
    xlsx::WriteOptions options;
    auto analysis = stimresp::bench::AnalysedWorkbook(xlsx::MakeLayoutWorkbook(options), 16384);
    xlsx::WriteWorkbook(analysis->Book(), argv[1], options);
    return 0;
}
