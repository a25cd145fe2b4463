#pragma once
// The controls of the window Acquire and their design values: name, kind, caption or text,
// place and size, initial value and enabled state. The window builds its widgets from this
// table and a panel without a window keeps its control state from it, so both start alike.
//
// Places and sizes are in twips (1440 a inch): left, top, width, height. A control inside a
// frame is placed relative to the frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace stimresp::frontpanel {

enum class Control : int16_t {
    // Parameters and status.
    Label1,
    AmplitudeTextBox,
    Label2,
    OffsetTextBox,
    Label3,
    NumberOfSamplesTextBox,
    Label4,
    SamplingFrequencyTextBox,
    Label6,
    CyclesTextBox,
    Label9,
    ActualFrequencyTextBox,
    Label5,
    StatusLabel,
    // Text data files.
    cmdSaveOut,
    FileBoxOut,
    Frame1,
    optOverwriteOut,
    optAppendOut,
    cmdSaveIn,
    FileBoxIn,
    Frame2,
    optOverwriteIn,
    optAppendIn,
    cmdSaveBoth,
    FileBoxBoth,
    Frame3,
    optOverwriteBoth,
    OptAppendBoth,
    // Run options.
    chkUpdateOnEnd,
    chkContinuous,
    chkSaveContinuous,
    // Data grid.
    Label7,
    MSFlexGrid1,
    cmdUpdateGridWindow,
    cmdSave,
    FileBoxSaveAsExcel,
    // Spreadsheet.
    Label8,
    OLE1,
    cmdUpdateExcelWindow,
    FileBoxExcelLink,
    chkUpdateExcelOnEnd,
    chkSaveAfterUpdate,
    chkMakeExcelVisible,
    chkHanning,
    chkSaveFreq,
    chkResetFreq,
    // Commands.
    cmdStart,
    cmdStop,
    cmdExit,
};

inline constexpr int kControlCount = static_cast<int>(Control::cmdExit) + 1;

enum class ControlKind {
    Label,
    TextBox,
    Button,
    Frame,
    OptionButton,
    CheckBox,
    Grid,
    OleContainer,
};

enum class TextAlignment { Left, Centre };

struct ControlFont {
    std::string_view family;
    double pointSize = 0;
    bool bold = false;
};

struct Twips {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct ControlSpec {
    Control id;
    std::string_view name;  // the control's name, also the widget's objectName
    ControlKind kind;
    std::string_view caption;  // caption of a label, button, frame or box; text of a text box
    Twips place;
    // The frame the control sits in; nothing for the window itself.
    std::optional<Control> container;
    // Check boxes: 0 unchecked, 1 checked, 2 greyed. Option buttons: 0 or 1 (selected).
    int value = 0;
    bool enabled = true;
    bool readOnly = false;  // a text box that shows a value and cannot be edited or focused
    TextAlignment alignment = TextAlignment::Left;
    std::optional<ControlFont> font;  // nothing: the default dialog font
    bool border = false;              // a single-line border (the status line)
};

// The window itself.
inline constexpr std::string_view kWindowName = "Acquire";
inline constexpr std::string_view kWindowCaption = "Stimulus / Response Application for Qualvex";
inline constexpr Twips kWindowPlace{540, 2040, 11820, 9288};  // client area; no maximise

// Every control, in the order of the enum.
std::span<const ControlSpec> ControlTable();
const ControlSpec& Spec(Control control);
std::string_view ControlName(Control control);
// The control of that name (case-sensitive), if there is one.
std::optional<Control> ControlNamed(std::string_view name);

// The five parameter boxes, in the order the run state enables and disables them.
inline constexpr Control kParameterBoxes[] = {
    Control::AmplitudeTextBox,
    Control::CyclesTextBox,
    Control::OffsetTextBox,
    Control::NumberOfSamplesTextBox,
    Control::SamplingFrequencyTextBox,
};

}  // namespace stimresp::frontpanel
