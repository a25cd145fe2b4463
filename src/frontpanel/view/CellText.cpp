#include "frontpanel/view/CellText.h"

namespace stimresp::frontpanel::view {

CellText DisplayText(const spreadsheet::engine::Value& value, const NumberFormat& format,
                     spreadsheet::engine::DateSystem dates) {
    using spreadsheet::engine::ValueKind;
    switch (value.Kind()) {
        case ValueKind::Empty:
            return {};
        case ValueKind::Number:
            return {format.FormatNumber(value.AsNumber(), dates),
                    format.IsTextFormat() ? CellAlignment::Left : CellAlignment::Right};
        case ValueKind::Text:
            return {format.FormatText(value.AsText()), CellAlignment::Left};
        case ValueKind::Boolean:
            return {value.AsBoolean() ? "TRUE" : "FALSE", CellAlignment::Center};
        case ValueKind::Error:
            return {std::string(spreadsheet::engine::ErrorText(value.AsError())),
                    CellAlignment::Center};
    }
    return {};
}

}  // namespace stimresp::frontpanel::view
