#include "app/WorkbookOutput.h"

#include "common/FileError.h"
#include "common/OutputTarget.h"

namespace stimresp::app {

void RefuseStreamAsWorkbook(const std::string& name) {
    bool stream = name == common::kStandardStreamName;
    if (!stream) {
        try {
            stream = common::ResolveOutput(name).kind != common::OutputKind::Replace;
        } catch (const common::FileError&) {
            return;  // no stream: the save refuses it with its own message
        }
    }
    if (stream) {
        common::ResolveOutput(name, common::OutputUse::Workbook);  // throws its message
    }
}

}  // namespace stimresp::app
