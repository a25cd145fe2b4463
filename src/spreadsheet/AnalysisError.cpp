#include "spreadsheet/AnalysisError.h"

namespace stimresp::spreadsheet {

namespace {

// The layers below name the file again ("Workbooks.Open: \"F\": F: not a zip
// archive"); once in front of the message is enough.
std::string WithoutFileName(std::string reason, const std::string& file) {
    if (file.empty()) {
        return reason;
    }
    for (const std::string& repeated : {"\"" + file + "\": ", file + ": "}) {
        for (size_t at = reason.find(repeated); at != std::string::npos;
             at = reason.find(repeated, at)) {
            reason.erase(at, repeated.size());
        }
    }
    return reason;
}

std::string Compose(const std::string& step, const std::string& file, const std::string& reason) {
    return (file.empty() ? std::string() : file + ": ") + step + " failed: " + reason;
}

}  // namespace

AnalysisError::AnalysisError(std::string step, std::string file, std::string reason)
    : std::runtime_error(Compose(step, file, WithoutFileName(reason, file))),
      m_step(std::move(step)),
      m_file(std::move(file)),
      m_reason(WithoutFileName(std::move(reason), m_file)) {}

}  // namespace stimresp::spreadsheet
