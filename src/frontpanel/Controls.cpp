#include "frontpanel/Controls.h"

#include <array>

namespace stimresp::frontpanel {
namespace {

using C = Control;
using K = ControlKind;
constexpr auto kCentre = TextAlignment::Centre;
constexpr ControlFont kHeadingFont{"MS Sans Serif", 12.0, true};
constexpr ControlFont kGridFont{"MS Sans Serif", 7.8, false};

constexpr ControlSpec Make(C id, std::string_view name, K kind, std::string_view caption,
                           Twips place, std::optional<C> container = std::nullopt) {
    ControlSpec s{};
    s.id = id;
    s.name = name;
    s.kind = kind;
    s.caption = caption;
    s.place = place;
    s.container = container;
    return s;
}

constexpr ControlSpec Centred(ControlSpec s) {
    s.alignment = kCentre;
    return s;
}

constexpr ControlSpec Checked(ControlSpec s, int value) {
    s.value = value;
    return s;
}

constexpr ControlSpec Disabled(ControlSpec s) {
    s.enabled = false;
    return s;
}

constexpr ControlSpec WithFont(ControlSpec s, ControlFont font) {
    s.font = font;
    return s;
}

constexpr ControlSpec Bordered(ControlSpec s) {
    s.border = true;
    return s;
}

constexpr ControlSpec ReadOnly(ControlSpec s) {
    s.readOnly = true;
    return s;
}

constexpr std::array<ControlSpec, kControlCount> kTable = {
    // Parameters and status.
    Centred(Make(C::Label1, "Label1", K::Label, "Amplitude (V)", {8520, 120, 1455, 255})),
    Make(C::AmplitudeTextBox, "AmplitudeTextBox", K::TextBox, "1", {8520, 360, 1455, 285}),
    Centred(Make(C::Label2, "Label2", K::Label, "Offset Voltage (V)", {10200, 120, 1455, 255})),
    Make(C::OffsetTextBox, "OffsetTextBox", K::TextBox, "0", {10200, 360, 1455, 285}),
    Make(C::Label3, "Label3", K::Label, "Number of Samples", {8520, 720, 1455, 255}),
    Make(C::NumberOfSamplesTextBox, "NumberOfSamplesTextBox", K::TextBox, "1000",
         {8520, 960, 1455, 285}),
    Centred(Make(C::Label4, "Label4", K::Label, "Sampling Frequency (Hz)", {9960, 720, 1935, 255})),
    Make(C::SamplingFrequencyTextBox, "SamplingFrequencyTextBox", K::TextBox, "50000",
         {10200, 960, 1455, 285}),
    Centred(Make(C::Label6, "Label6", K::Label, "Cycles in Wave", {8520, 1320, 1455, 255})),
    Make(C::CyclesTextBox, "CyclesTextBox", K::TextBox, "1", {8520, 1560, 1455, 285}),
    Centred(Make(C::Label9, "Label9", K::Label, "Frequency (Hz)", {10200, 1320, 1455, 255})),
    ReadOnly(Make(C::ActualFrequencyTextBox, "ActualFrequencyTextBox", K::TextBox, "",
                  {10200, 1560, 1455, 285})),
    Centred(Make(C::Label5, "Label5", K::Label, "Status", {8460, 1920, 3255, 255})),
    Bordered(Make(C::StatusLabel, "StatusLabel", K::Label, "Stopped", {8460, 2160, 3255, 255})),
    // Text data files.
    Make(C::cmdSaveOut, "cmdSaveOut", K::Button, "Save Current Set of AO Data to Text File",
         {8520, 2520, 3135, 495}),
    Make(C::FileBoxOut, "FileBoxOut", K::TextBox, "c:\\ao.txt", {8520, 3120, 1215, 285}),
    Make(C::Frame1, "Frame1", K::Frame, "AO Text Data File", {9840, 3120, 1815, 855}),
    Make(C::optOverwriteOut, "optOverwriteOut", K::OptionButton, "Overwrite data",
         {120, 240, 1575, 255}, C::Frame1),
    Make(C::optAppendOut, "optAppendOut", K::OptionButton, "Append data", {120, 480, 1455, 255},
         C::Frame1),
    Make(C::cmdSaveIn, "cmdSaveIn", K::Button, "Save Current Set of AI Data to Text File",
         {8520, 4200, 3135, 495}),
    Make(C::FileBoxIn, "FileBoxIn", K::TextBox, "c:\\ai.txt", {8520, 4800, 1215, 285}),
    Make(C::Frame2, "Frame2", K::Frame, "AI Text Data File", {9840, 4800, 1815, 855}),
    Make(C::optOverwriteIn, "optOverwriteIn", K::OptionButton, "Overwrite data",
         {9960, 5040, 1455, 255}),
    Make(C::optAppendIn, "optAppendIn", K::OptionButton, "Append data", {9960, 5280, 1455, 255}),
    Make(C::cmdSaveBoth, "cmdSaveBoth", K::Button, "Save Current set of Both Data to Text File",
         {8520, 5880, 3135, 495}),
    Make(C::FileBoxBoth, "FileBoxBoth", K::TextBox, "c:\\aiao.txt", {8520, 6480, 1215, 285}),
    Make(C::Frame3, "Frame3", K::Frame, "AO/AI Text Data File", {9840, 6480, 1815, 855}),
    Make(C::optOverwriteBoth, "optOverwriteBoth", K::OptionButton, "Overwrite data",
         {120, 240, 1575, 195}, C::Frame3),
    Make(C::OptAppendBoth, "OptAppendBoth", K::OptionButton, "Append data", {120, 480, 1455, 195},
         C::Frame3),
    // Run options.
    Checked(Make(C::chkUpdateOnEnd, "chkUpdateOnEnd", K::CheckBox, "Auto-Update when task ends",
                 {8520, 7440, 2415, 255}),
            1),
    Make(C::chkContinuous, "chkContinuous", K::CheckBox, "Run Continuously",
         {8520, 7680, 1695, 255}),
    Disabled(Make(C::chkSaveContinuous, "chkSaveContinuous", K::CheckBox,
                  "Save combined text data continuously Caution: Use only with low Sampling Freq.",
                  {8520, 7920, 3255, 375})),
    // Data grid.
    WithFont(
        Centred(Make(C::Label7, "Label7", K::Label, "Current Array Data", {5040, 0, 3135, 255})),
        kHeadingFont),
    WithFont(Make(C::MSFlexGrid1, "MSFlexGrid1", K::Grid, "", {5040, 240, 3255, 7095}), kGridFont),
    Make(C::cmdUpdateGridWindow, "cmdUpdateGridWindow", K::Button, "Update Window",
         {5040, 7440, 1575, 495}),
    Make(C::cmdSave, "cmdSave", K::Button, "Save as Excel Data", {6720, 7440, 1575, 495}),
    Make(C::FileBoxSaveAsExcel, "FileBoxSaveAsExcel", K::TextBox, "c:\\rawdata.xls",
         {6720, 8040, 1575, 285}),
    // Spreadsheet.
    WithFont(Centred(Make(C::Label8, "Label8", K::Label, "Excel OLE Window", {120, 0, 4695, 255})),
             kHeadingFont),
    Make(C::OLE1, "OLE1", K::OleContainer, "", {120, 240, 4695, 7095}),
    Make(C::cmdUpdateExcelWindow, "cmdUpdateExcelWindow", K::Button, "Update Excel",
         {120, 7440, 1575, 495}),
    Make(C::FileBoxExcelLink, "FileBoxExcelLink", K::TextBox, "c:\\layout.xls",
         {120, 8040, 1575, 285}),
    Make(C::chkUpdateExcelOnEnd, "chkUpdateExcelOnEnd", K::CheckBox, "Auto-Update when task ends",
         {1800, 7440, 2655, 255}),
    Make(C::chkSaveAfterUpdate, "chkSaveAfterUpdate", K::CheckBox, "Autosave after update",
         {1800, 7680, 2055, 255}),
    Checked(Make(C::chkMakeExcelVisible, "chkMakeExcelVisible", K::CheckBox, "Make Excel visible",
                 {1800, 7920, 2055, 255}),
            1),
    Checked(Make(C::chkHanning, "chkHanning", K::CheckBox, "Apply Hanning window to data",
                 {1800, 8160, 2775, 255}),
            1),
    Checked(Make(C::chkSaveFreq, "chkSaveFreq", K::CheckBox, "Save frequency response data",
                 {1800, 8400, 2775, 255}),
            1),
    Make(C::chkResetFreq, "chkResetFreq", K::CheckBox, "Reset frequency response data",
         {1800, 8640, 2895, 255}),
    // Commands.
    Make(C::cmdStart, "cmdStart", K::Button, "Start", {120, 8760, 1215, 495}),
    Make(C::cmdStop, "cmdStop", K::Button, "Stop", {5160, 8760, 1215, 495}),
    Make(C::cmdExit, "cmdExit", K::Button, "Exit", {10440, 8760, 1215, 495}),
};

constexpr bool InEnumOrder() {
    for (int i = 0; i < kControlCount; ++i) {
        if (static_cast<int>(kTable[static_cast<size_t>(i)].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(InEnumOrder(), "the control table lists the controls in the order of the enum");

}  // namespace

std::span<const ControlSpec> ControlTable() {
    return kTable;
}

const ControlSpec& Spec(Control control) {
    return kTable.at(static_cast<size_t>(control));
}

std::string_view ControlName(Control control) {
    return Spec(control).name;
}

std::optional<Control> ControlNamed(std::string_view name) {
    for (const ControlSpec& spec : kTable) {
        if (spec.name == name) {
            return spec.id;
        }
    }
    return std::nullopt;
}

}  // namespace stimresp::frontpanel
