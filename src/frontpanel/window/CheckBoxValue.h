#pragma once
// The one place where a check box's value meets Qt's check state. The front panel counts
// 0 unchecked, 1 checked, 2 greyed; Qt numbers them Unchecked 0, PartiallyChecked 1,
// Checked 2.

#include <Qt>

namespace stimresp::frontpanel {

constexpr int CheckBoxValue(Qt::CheckState state) {
    switch (state) {
        case Qt::Unchecked:
            return 0;
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            break;
    }
    return 2;
}

// Any value other than 0 and 1 shows greyed.
constexpr Qt::CheckState QtCheckState(int value) {
    switch (value) {
        case 0:
            return Qt::Unchecked;
        case 1:
            return Qt::Checked;
        default:
            return Qt::PartiallyChecked;
    }
}

}  // namespace stimresp::frontpanel
