#pragma once
// The error of an analysis operation that failed part-way: which step, which file and
// why, in one line for a message box or stderr:
//   "/home/lab/layout.xlsx: finding the sheets and charts failed: Workbook.Worksheets:
//    the workbook "layout.xlsx" has no sheet named "Sheet2""
// The operation has released its spreadsheet application without saving, so the file on
// disk is as it was before the operation.

#include <stdexcept>
#include <string>

namespace stimresp::spreadsheet {

class AnalysisError : public std::runtime_error {
public:
    AnalysisError(std::string step, std::string file, std::string reason);

    const std::string& Step() const { return m_step; }  // "saving the workbook"
    const std::string& File() const { return m_file; }  // as the operation was given it
    // Why, as the spreadsheet application or the file layer said it, without the
    // file's name where they repeated it.
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_step;
    std::string m_file;
    std::string m_reason;
};

}  // namespace stimresp::spreadsheet
