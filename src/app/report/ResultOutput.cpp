#include "app/report/ResultOutput.h"

#include <ostream>

#include "app/Printable.h"

namespace stimresp::app {

using nlohmann::ordered_json;

ordered_json NumberOrNull(const std::optional<double>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json NumberOrNull(const spreadsheet::engine::Value& value) {
    return value.IsNumber() ? ordered_json(value.AsNumber()) : ordered_json(nullptr);
}

ordered_json FlagsJson(const wave::ResponseFlags& flags) {
    ordered_json names = ordered_json::array();
    for (const std::string_view flag : wave::FlagNames(flags)) {
        names.push_back(flag);
    }
    return names;
}

void PrintJsonLine(std::ostream& out, const ordered_json& object) {
    out << object.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

void PrintFilesLine(std::ostream& out, std::string_view label,
                    const std::vector<std::string>& files) {
    out << label << PrintableList(files) << "\n";
}

}  // namespace stimresp::app
