// The window Acquire on the offscreen platform: its controls as built, the keys, the
// parameter boxes through real focus changes, start-up and device selection, runs with their
// status texts, the faults of the board, and a text save that fails.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "common/NumberText.h"
#include "frontpanel/window/ExitOnSignals.h"
#include "frontpanel/window/FileBoxBrowsing.h"
#include "frontpanel/window/GridView.h"
#include "frontpanel/window/ReadoutStrip.h"
#include "frontpanel/window/ScopeWindow.h"
#include "wave/ResponseAnalysis.h"

namespace stimresp::frontpanel {
namespace {

using testing::ReadFile;
using testing::WindowFixture;

[[maybe_unused]] const auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::QtEnvironment);

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// ---- The controls as built ----------------------------------------------------------------

struct ExpectedControl {
    const char* name;
    const char* qtClass;           // the widget class the control must be (or inherit)
    const char* caption;           // caption, or the text of a text box
    int left, top, width, height;  // twips, relative to the frame for a control in one
    const char* parent;            // the frame, or "Acquire"
    int value;                     // check boxes 0/1/2, option buttons 0/1; -1 for others
    bool enabled;
};

// The design of the window, written down here on its own so that a slip in the window's
// control table shows.
const ExpectedControl kDesign[] = {
    {"Label1", "QLabel", "Amplitude (V)", 8520, 120, 1455, 255, "Acquire", -1, true},
    {"AmplitudeTextBox", "QLineEdit", "1", 8520, 360, 1455, 285, "Acquire", -1, true},
    {"Label2", "QLabel", "Offset Voltage (V)", 10200, 120, 1455, 255, "Acquire", -1, true},
    {"OffsetTextBox", "QLineEdit", "0", 10200, 360, 1455, 285, "Acquire", -1, true},
    {"Label3", "QLabel", "Number of Samples", 8520, 720, 1455, 255, "Acquire", -1, true},
    {"NumberOfSamplesTextBox", "QLineEdit", "1000", 8520, 960, 1455, 285, "Acquire", -1, true},
    {"Label4", "QLabel", "Sampling Frequency (Hz)", 9960, 720, 1935, 255, "Acquire", -1, true},
    {"SamplingFrequencyTextBox", "QLineEdit", "50000", 10200, 960, 1455, 285, "Acquire", -1, true},
    {"Label6", "QLabel", "Cycles in Wave", 8520, 1320, 1455, 255, "Acquire", -1, true},
    {"CyclesTextBox", "QLineEdit", "1", 8520, 1560, 1455, 285, "Acquire", -1, true},
    {"Label9", "QLabel", "Frequency (Hz)", 10200, 1320, 1455, 255, "Acquire", -1, true},
    {"ActualFrequencyTextBox", "QLineEdit", "", 10200, 1560, 1455, 285, "Acquire", -1, true},
    {"Label5", "QLabel", "Status", 8460, 1920, 3255, 255, "Acquire", -1, true},
    {"StatusLabel", "QLabel", "Stopped", 8460, 2160, 3255, 255, "Acquire", -1, true},
    {"cmdSaveOut", "QPushButton", "Save Current Set of AO Data to Text File", 8520, 2520, 3135, 495,
     "Acquire", -1, true},
    {"FileBoxOut", "QLineEdit", "c:\\ao.txt", 8520, 3120, 1215, 285, "Acquire", -1, true},
    {"Frame1", "QGroupBox", "AO Text Data File", 9840, 3120, 1815, 855, "Acquire", -1, true},
    {"optOverwriteOut", "QRadioButton", "Overwrite data", 120, 240, 1575, 255, "Frame1", 0, true},
    {"optAppendOut", "QRadioButton", "Append data", 120, 480, 1455, 255, "Frame1", 0, true},
    {"cmdSaveIn", "QPushButton", "Save Current Set of AI Data to Text File", 8520, 4200, 3135, 495,
     "Acquire", -1, true},
    {"FileBoxIn", "QLineEdit", "c:\\ai.txt", 8520, 4800, 1215, 285, "Acquire", -1, true},
    {"Frame2", "QGroupBox", "AI Text Data File", 9840, 4800, 1815, 855, "Acquire", -1, true},
    {"optOverwriteIn", "QRadioButton", "Overwrite data", 9960, 5040, 1455, 255, "Acquire", 0, true},
    {"optAppendIn", "QRadioButton", "Append data", 9960, 5280, 1455, 255, "Acquire", 0, true},
    {"cmdSaveBoth", "QPushButton", "Save Current set of Both Data to Text File", 8520, 5880, 3135,
     495, "Acquire", -1, true},
    {"FileBoxBoth", "QLineEdit", "c:\\aiao.txt", 8520, 6480, 1215, 285, "Acquire", -1, true},
    {"Frame3", "QGroupBox", "AO/AI Text Data File", 9840, 6480, 1815, 855, "Acquire", -1, true},
    {"optOverwriteBoth", "QRadioButton", "Overwrite data", 120, 240, 1575, 195, "Frame3", 0, true},
    {"OptAppendBoth", "QRadioButton", "Append data", 120, 480, 1455, 195, "Frame3", 0, true},
    {"chkUpdateOnEnd", "QCheckBox", "Auto-Update when task ends", 8520, 7440, 2415, 255, "Acquire",
     1, true},
    {"chkContinuous", "QCheckBox", "Run Continuously", 8520, 7680, 1695, 255, "Acquire", 0, true},
    {"chkSaveContinuous", "QCheckBox",
     "Save combined text data continuously Caution: Use only with low Sampling Freq.", 8520, 7920,
     3255, 375, "Acquire", 0, false},
    {"Label7", "QLabel", "Current Array Data", 5040, 0, 3135, 255, "Acquire", -1, true},
    {"MSFlexGrid1", "QTableView", "", 5040, 240, 3255, 7095, "Acquire", -1, true},
    {"cmdUpdateGridWindow", "QPushButton", "Update Window", 5040, 7440, 1575, 495, "Acquire", -1,
     true},
    {"cmdSave", "QPushButton", "Save as Excel Data", 6720, 7440, 1575, 495, "Acquire", -1, true},
    {"FileBoxSaveAsExcel", "QLineEdit", "c:\\rawdata.xls", 6720, 8040, 1575, 285, "Acquire", -1,
     true},
    {"Label8", "QLabel", "Excel OLE Window", 120, 0, 4695, 255, "Acquire", -1, true},
    {"OLE1", "stimresp::frontpanel::view::WorkbookView", "", 120, 240, 4695, 7095, "Acquire", -1,
     true},
    {"cmdUpdateExcelWindow", "QPushButton", "Update Excel", 120, 7440, 1575, 495, "Acquire", -1,
     true},
    {"FileBoxExcelLink", "QLineEdit", "c:\\layout.xls", 120, 8040, 1575, 285, "Acquire", -1, true},
    {"chkUpdateExcelOnEnd", "QCheckBox", "Auto-Update when task ends", 1800, 7440, 2655, 255,
     "Acquire", 0, true},
    {"chkSaveAfterUpdate", "QCheckBox", "Autosave after update", 1800, 7680, 2055, 255, "Acquire",
     0, true},
    {"chkMakeExcelVisible", "QCheckBox", "Make Excel visible", 1800, 7920, 2055, 255, "Acquire", 1,
     true},
    {"chkHanning", "QCheckBox", "Apply Hanning window to data", 1800, 8160, 2775, 255, "Acquire", 1,
     true},
    {"chkSaveFreq", "QCheckBox", "Save frequency response data", 1800, 8400, 2775, 255, "Acquire",
     1, true},
    {"chkResetFreq", "QCheckBox", "Reset frequency response data", 1800, 8640, 2895, 255, "Acquire",
     0, true},
    {"cmdStart", "QPushButton", "Start", 120, 8760, 1215, 495, "Acquire", -1, true},
    {"cmdStop", "QPushButton", "Stop", 5160, 8760, 1215, 495, "Acquire", -1, true},
    {"cmdExit", "QPushButton", "Exit", 10440, 8760, 1215, 495, "Acquire", -1, true},
};

QString CaptionOf(const QWidget* widget) {
    if (const auto* box = qobject_cast<const QLineEdit*>(widget)) {
        return box->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
        return frame->title();
    }
    return {};
}

using AcquireWindowTest = WindowFixture;

TEST_F(AcquireWindowTest, EveryControlIsBuiltAsDesigned) {
    Open(false);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpiX = screen->logicalDotsPerInchX();
    const double dpiY = screen->logicalDotsPerInchY();
    const auto px = [](int twips, double dpi) {
        return static_cast<int>(std::lround(twips * dpi / 1440.0));
    };

    EXPECT_EQ(window->objectName(), "Acquire");
    EXPECT_EQ(window->windowTitle(), "Stimulus / Response Application for Qualvex");
    // The designed client area, with the strip of readouts under it and covering none of it.
    const QRect strip = window->Strip().geometry();
    EXPECT_EQ(window->width(), px(11820, dpiX));
    EXPECT_EQ(strip.top(), px(9288, dpiY));
    EXPECT_EQ(window->height(), px(9288, dpiY) + strip.height());
    EXPECT_GT(strip.height(), 0);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window can be resized";
    EXPECT_EQ(window->pos(), QPoint(px(540, dpiX), px(2040, dpiY)));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    int controls = 0;
    for (const ExpectedControl& e : kDesign) {
        SCOPED_TRACE(e.name);
        const auto* widget = window->findChild<QWidget*>(e.name);
        ASSERT_NE(widget, nullptr);
        ++controls;
        EXPECT_TRUE(widget->inherits(e.qtClass)) << widget->metaObject()->className();
        EXPECT_EQ(CaptionOf(widget).toStdString(), e.caption);
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), e.parent);
        EXPECT_EQ(widget->geometry(),
                  QRect(px(e.left, dpiX), px(e.top, dpiY), px(e.width, dpiX), px(e.height, dpiY)));
        EXPECT_EQ(widget->isEnabled(), e.enabled);
        if (const auto* check = qobject_cast<const QCheckBox*>(widget)) {
            EXPECT_EQ(check->checkState(), e.value == 1 ? Qt::Checked : Qt::Unchecked);
        }
        if (const auto* option = qobject_cast<const QRadioButton*>(widget)) {
            EXPECT_EQ(option->isChecked(), e.value == 1);
        }
    }
    EXPECT_EQ(controls, kControlCount);

    // Fonts given by the design (a heading is drawn smaller only where its caption would not
    // fit); the rest use the window's font.
    for (const char* heading : {"Label7", "Label8"}) {
        const QFont font = window->findChild<QWidget*>(heading)->font();
        EXPECT_EQ(font.families().front(), "MS Sans Serif");
        EXPECT_TRUE(font.bold());
        EXPECT_LE(font.pointSizeF(), 12.0);
    }
    const QFont gridFont = W(Control::MSFlexGrid1)->font();
    EXPECT_EQ(gridFont.families().front(), "MS Sans Serif");
    EXPECT_DOUBLE_EQ(gridFont.pointSizeF(), 7.8);
    EXPECT_FALSE(gridFont.bold());

    // The frames hold their options; the In pair is a group of its own on the window.
    for (const auto& [first, second] :
         {std::pair{Control::optOverwriteOut, Control::optAppendOut},
          std::pair{Control::optOverwriteIn, Control::optAppendIn},
          std::pair{Control::optOverwriteBoth, Control::OptAppendBoth}}) {
        auto* a = qobject_cast<QRadioButton*>(W(first));
        auto* b = qobject_cast<QRadioButton*>(W(second));
        a->setChecked(true);
        b->setChecked(true);
        EXPECT_FALSE(a->isChecked()) << ControlName(first);
    }
    EXPECT_TRUE(qobject_cast<QRadioButton*>(W(Control::optAppendOut))->isChecked())
        << "the groups are not separate";

    EXPECT_TRUE(Box(Control::ActualFrequencyTextBox)->isReadOnly());
    EXPECT_EQ(Box(Control::ActualFrequencyTextBox)->focusPolicy(), Qt::NoFocus);
}

// Greyed is set by the program only; a click from there ticks the box, and the panel reads
// 0, 1 and 2 whatever Qt's own numbering.
TEST_F(AcquireWindowTest, CheckBoxesReportZeroOneAndTwo) {
    Open(false);
    auto* check = qobject_cast<QCheckBox*>(W(Control::chkHanning));
    EXPECT_EQ(window->Value(Control::chkHanning), 1);
    window->SetValue(Control::chkHanning, 2);
    EXPECT_EQ(check->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(window->Value(Control::chkHanning), 2);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(window->Value(Control::chkHanning), 1);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(window->Value(Control::chkHanning), 0);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(window->Value(Control::chkHanning), 1) << "a user click reached the greyed state";
}

// ---- Keys ---------------------------------------------------------------------------------

TEST_F(AcquireWindowTest, EnterClicksStartOrTheFocusedButtonAndEscClicksExit) {
    Open();
    QSignalSpy started(Button(Control::cmdStart), &QAbstractButton::clicked);
    QSignalSpy savedIn(Button(Control::cmdSaveIn), &QAbstractButton::clicked);
    QSignalSpy exited(Button(Control::cmdExit), &QAbstractButton::clicked);

    W(Control::cmdSaveIn)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(savedIn.count(), 1);
    EXPECT_EQ(started.count(), 0);

    for (const Control focus : {Control::AmplitudeTextBox, Control::chkHanning}) {
        SCOPED_TRACE(ControlName(focus));
        W(focus)->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), W(focus));
        const int before = started.count();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(started.count(), before + 1);
        RunToStopped();
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(exited.count(), 1);
    EXPECT_EQ(endCodes, std::vector<int>{kExitNormal});
}

// Enter in a box that still has the focus runs Start with what the box shows, not with the
// value from before the typing: the box's value is taken first, as leaving it would.
TEST_F(AcquireWindowTest, EnterInAParameterBoxStartsWithTheBoxsValue) {
    struct EnterCase {
        const char* name;
        Control box;
        const char* typed;
        const char* boxAfter;
        std::function<bool(const MeasurementState&)> used;
    };
    const EnterCase cases[] = {
        {"amplitude", Control::AmplitudeTextBox, "0.5", "0.5",
         [](const MeasurementState& s) {
             // Sample 250 of 1000 at one cycle is the crest.
             return s.StimulusParameters.Amplitude == 0.5F && s.OutputData()[250] == 0.5F;
         }},
        {"samples", Control::NumberOfSamplesTextBox, "500", "500",
         [](const MeasurementState& s) {
             return s.NumberOfSamples() == 500 && s.InputData().size() == 500U;
         }},
        {"samples above the limit", Control::NumberOfSamplesTextBox, "40000", "32766",
         [](const MeasurementState& s) { return s.NumberOfSamples() == 32766; }},
        {"cycles", Control::CyclesTextBox, "4", "4",
         [](const MeasurementState& s) { return s.StimulusParameters.ActualFrequency == 200.0F; }},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        QLineEdit* box = Box(c.box);
        box->setFocus(Qt::MouseFocusReason);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, QString::fromUtf8(c.typed));
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(window->Text(c.box), c.boxAfter);
        EXPECT_TRUE(c.used(window->Core().State()));
        RunToStopped();
        EXPECT_EQ(window->Grid1().Model().rowCount(), window->Core().State().NumberOfSamples())
            << "the run's buffer was not the box's size";
        EXPECT_TRUE(c.used(window->Core().State()));
    }
}

// ---- Parameter boxes ------------------------------------------------------------------------

struct BoxCase {
    const char* name;
    Control box;
    const char* typed;
    const char* boxAfter;
    bool warning;
    const char* actualFrequency;  // nullptr: unchanged
    const char* restore;          // the default text, entered again afterwards
};

// Every row of the limits: below, above, and the aliasing warning, each through a real
// focus change (typing, then Tab). The plain frequency texts come after a change of samples
// or rate, the leading-blank ones after a change of cycles.
const BoxCase kBoxCases[] = {
    {"samples 0 becomes 1 and aliases", Control::NumberOfSamplesTextBox, "0", "1", true, "50000",
     "1000"},
    {"samples above the limit", Control::NumberOfSamplesTextBox, "40000", "32766", false,
     "1.525972", "1000"},
    {"samples 32766.4 count as above", Control::NumberOfSamplesTextBox, "32766.4", "32766", false,
     "1.525972", "1000"},
    {"samples 2.5 keep their text", Control::NumberOfSamplesTextBox, "2.5", "2.5", false, "25000",
     "1000"},
    {"samples 3.5 give 4", Control::NumberOfSamplesTextBox, "3.5", "3.5", false, "12500", "1000"},
    {"rate of letters becomes 1", Control::SamplingFrequencyTextBox, "abc", "1", false, "0.001",
     "50000"},
    {"negative rate becomes 1", Control::SamplingFrequencyTextBox, "-5", "1", false, "0.001",
     "50000"},
    {"rate above the limit", Control::SamplingFrequencyTextBox, "400000", "333333", false,
     "333.333", "50000"},
    {"doubled rate shows 100", Control::SamplingFrequencyTextBox, "100000", "100000", false, "100",
     "50000"},
    {"500 cycles in 1000 samples alias", Control::CyclesTextBox, "500", "500", true, " 25000", "1"},
    {"499.9 cycles do not", Control::CyclesTextBox, "499.9", "499.9", false, " 24995", "1"},
    {"0 cycles become 1", Control::CyclesTextBox, "0", "1", false, " 50", "1"},
    {"-2 cycles become 1", Control::CyclesTextBox, "-2", "1", false, " 50", "1"},
    {"amplitude has no limits", Control::AmplitudeTextBox, "-1e6", "-1e6", false, nullptr, "1"},
    {"offset has no limits", Control::OffsetTextBox, "12.5", "12.5", false, nullptr, "0"},
};

TEST_F(AcquireWindowTest, ParameterBoxesApplyTheirLimitsWhenTheyLoseFocus) {
    Open();
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(c.name);
        const size_t shown = dialogs.Calls().size();
        const std::string frequencyBefore = window->Text(Control::ActualFrequencyTextBox);
        EnterText(c.box, c.typed);
        EXPECT_EQ(window->Text(c.box), c.boxAfter);
        ASSERT_EQ(dialogs.Calls().size(), shown + (c.warning ? 1 : 0));
        if (c.warning) {
            EXPECT_EQ(dialogs.Calls().back().text, "Warning: Aliasing will occur with this value!");
            EXPECT_EQ(dialogs.Calls().back().title, common::kApplicationTitle);
        }
        EXPECT_EQ(window->Text(Control::ActualFrequencyTextBox),
                  c.actualFrequency != nullptr ? c.actualFrequency : frequencyBefore);
        EnterText(c.box, c.restore);
    }
    // The stimulus follows the amplitude (sample 250 of 1000 is the crest); the grid follows
    // the sample count.
    EnterText(Control::AmplitudeTextBox, "2.5");
    EXPECT_EQ(window->Core().State().OutputData()[250], 2.5F);
    EnterText(Control::NumberOfSamplesTextBox, "10");
    EXPECT_EQ(window->Grid1().Model().rowCount(), 10);
}

// ---- Start-up ------------------------------------------------------------------------------

TEST_F(AcquireWindowTest, StartUpWithTheDefaultTexts) {
    Open();
    ASSERT_FALSE(window->Ended());
    EXPECT_EQ(window->Grid().Rows(), 1001);
    EXPECT_EQ(window->Grid1().Model().rowCount(), 1000);
    EXPECT_EQ(window->Grid1().Model().headerData(999, Qt::Vertical, Qt::DisplayRole), "1000");
    EXPECT_EQ(window->Grid1().Model().headerData(0, Qt::Horizontal, Qt::DisplayRole), "AO Data");
    EXPECT_EQ(window->Grid1().Model().CellText(0, 0), "Sample");
    EXPECT_EQ(window->Grid1().Model().data(window->Grid1().Model().index(0, 0), Qt::DisplayRole),
              "");
    EXPECT_EQ(window->Text(Control::ActualFrequencyTextBox), " 50");
    EXPECT_EQ(statuses, (std::vector<std::string>{"Initializing Qualvex. . .", "Stopped."}));
    EXPECT_FALSE(window->IsEnabled(Control::cmdStop));
    EXPECT_TRUE(window->IsEnabled(Control::cmdStart));
    for (const Control option :
         {Control::optOverwriteIn, Control::optOverwriteOut, Control::optOverwriteBoth}) {
        EXPECT_EQ(window->Value(option), 1) << ControlName(option);
    }
    EXPECT_EQ(window->Text(Control::FileBoxIn), folder.File("ai.txt"));
    EXPECT_EQ(window->Text(Control::FileBoxOut), folder.File("ao.txt"));
    EXPECT_EQ(window->Text(Control::FileBoxBoth), folder.File("aiao.txt"));
    EXPECT_EQ(window->Text(Control::FileBoxExcelLink), folder.File("layout.xlsx"));
    EXPECT_EQ(window->Text(Control::FileBoxSaveAsExcel), folder.File("rawdata.xlsx"));
    const auto& grid = window->Grid1();
    EXPECT_EQ(grid.verticalHeader()->width(), window->HorizontalPixels(650));
    EXPECT_EQ(grid.columnWidth(0), window->HorizontalPixels(1132));
    EXPECT_EQ(grid.columnWidth(1), window->HorizontalPixels(1132));
    EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(AcquireWindowTest, StartUpWithoutADriverSaysSoAndEnds) {
    board.registry.SetDefault("no such driver");
    Open();
    EXPECT_TRUE(window->Ended());
    EXPECT_EQ(endCodes, std::vector<int>{kExitStartupAbandoned});
    ASSERT_EQ(dialogs.Calls().size(), 1U);
    EXPECT_EQ(dialogs.Calls()[0].text, "No driver opened.");
    EXPECT_EQ(dialogs.Calls()[0].title, "Error Opening Driver");
    EXPECT_EQ(statuses.back(), "Initializing Qualvex. . .");
}

const char kInitQuestion[] =
    "Error initializing qualvex-sim (device 0).\rDo you want to select a different device?";

// The output request fails to initialise (the second initialise request of the board).
TEST_F(AcquireWindowTest, ADeviceThatFailsOnOneRequestCanBeGivenUp) {
    board.settings.failInitialization = 2;
    board.ApplySettings();
    dialogs.AnswerNo();
    Open();
    EXPECT_EQ(endCodes, std::vector<int>{kExitStartupAbandoned});
    ASSERT_EQ(dialogs.Calls().size(), 1U);
    EXPECT_EQ(dialogs.Calls()[0].text, kInitQuestion);
    EXPECT_EQ(dialogs.Calls()[0].title, "Initialization Error");
    EXPECT_EQ(dialogs.Calls()[0].buttons, common::DialogButtons::YesNo);
}

TEST_F(AcquireWindowTest, ADeviceThatFailsOnOneRequestAsksForAnotherNumber) {
    board.settings.failInitialization = 2;
    board.ApplySettings();
    dialogs.AnswerYes();
    for (const char* answer : {"-1", "32768", "1e12", "2.5"}) {
        dialogs.AnswerInput(answer);
    }
    Open();
    ASSERT_FALSE(window->Ended());
    EXPECT_EQ(window->Core().State().DeviceNumber, 2);
    EXPECT_EQ(Status(), "Stopped.");
    const std::string invalid =
        "Invalid Device Number.  Please enter an integer between 0 and 32767.";
    const std::vector<std::string> expected = {
        kInitQuestion, "Please enter a logical device number:",
        invalid,       "Input Logical Device Number",
        invalid,       "Input Logical Device Number",
        invalid,       "Input Logical Device Number"};
    std::vector<std::string> asked;
    for (const common::DialogCall& call : dialogs.Calls()) {
        asked.push_back(call.text);
        if (call.kind == common::DialogCall::Kind::Input) {
            EXPECT_EQ(call.title, "New Device Number");
            EXPECT_EQ(call.defaultText, "0");
        } else if (call.text == invalid) {
            EXPECT_EQ(call.title, "Error");
        }
    }
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(dialogs.UnusedAnswers(), 0U);
}

// ---- Runs ---------------------------------------------------------------------------------

TEST_F(AcquireWindowTest, AOneShotRunEndsByItselfAndTheGridShowsTheResponse) {
    Open();
    statuses.clear();
    ClickOn(Control::cmdStart);
    EXPECT_FALSE(window->IsEnabled(Control::cmdStart));
    EXPECT_TRUE(window->IsEnabled(Control::cmdStop));
    RunToStopped();
    const std::vector<std::string> expected = {"Running. . .",         "Reading buffer 0",
                                               "Reading buffer 1",     "Stopped.",
                                               "Updating Window. . .", "Stopped."};
    EXPECT_EQ(statuses, expected);
    EXPECT_FALSE(window->IsEnabled(Control::cmdStop));
    EXPECT_EQ(QApplication::focusWidget(), W(Control::cmdStart));
    for (const Control box : kParameterBoxes) {
        EXPECT_TRUE(window->IsEnabled(box)) << ControlName(box);
    }
    const MeasurementState& state = window->Core().State();
    const GridModel& grid = window->Grid1().Model();
    const char separator = window->DecimalSeparator();
    for (int i = 0; i < state.NumberOfSamples(); ++i) {
        ASSERT_EQ(grid.CellText(i + 1, 1).toStdString(),
                  common::GridDataText(state.OutputData()[i], separator))
            << "row " << i + 1;
        ASSERT_EQ(grid.CellText(i + 1, 2).toStdString(),
                  common::GridDataText(state.InputData()[i], separator))
            << "row " << i + 1;
    }
    const auto response = state.InputData();
    EXPECT_GT(*std::max_element(response.begin(), response.end()), 0.9F);
}

TEST_F(AcquireWindowTest, AContinuousRunWithTheSaveHoldsEveryBufferItRead) {
    Open();
    const std::string file = folder.File("continuous.txt");
    SetContinuousSave(file);
    EXPECT_EQ(window->Value(Control::chkSaveContinuous), 1);
    constexpr size_t kStopAfter = 3;
    onStatus = [this](const std::string& text) {
        if (text.starts_with("Writing to") && CountStatuses("Writing to") == kStopAfter) {
            ClickLater(Control::cmdStop);
        }
    };
    ClickOn(Control::cmdStart);
    ASSERT_TRUE(RunUntil([this] {
        return !window->IsEnabled(Control::cmdStop) && window->IsEnabled(Control::cmdStart);
    }));
    const size_t buffers = CountStatuses("Writing to");
    EXPECT_GE(buffers, kStopAfter);
    EXPECT_EQ(window->Core().ContinuousBlocksWritten(), buffers);
    EXPECT_EQ(Lines(ReadFile(file)), buffers * 1000);
    // Stopped: the status of the output request's stop, Start enabled, the save box back.
    EXPECT_EQ(Status(), "Qualvex returned  0.");
    EXPECT_TRUE(window->IsEnabled(Control::chkSaveContinuous));
    EXPECT_TRUE(dialogs.Calls().empty());
}

// The input request refuses the stop: its code is shown and Stop goes straight on to the
// output request, whose stop succeeds and waits for the run to end.
TEST_F(AcquireWindowTest, StopWithANonZeroResultGoesOnWithoutWaiting) {
    Open();
    board.settings.nextStopResult = 114;
    board.ApplySettings();
    onStatus = [this](const std::string& text) {
        if (text == "Running. . .") {
            ClickOn(Control::cmdStop);
        }
    };
    ClickOn(Control::cmdStart);
    RunToStopped();
    const auto refused = std::find(statuses.begin(), statuses.end(), "Qualvex returned  114.");
    ASSERT_NE(refused, statuses.end());
    ASSERT_NE(refused + 1, statuses.end());
    EXPECT_EQ(*(refused + 1), "Qualvex returned  0.");
    EXPECT_FALSE(window->IsEnabled(Control::cmdStop));
}

struct LossCase {
    const char* name;
    daq::SrSubsystem on;
};

TEST_F(AcquireWindowTest, DataLostStopsTheRunAndSaysSo) {
    for (const LossCase& c : {LossCase{"input", daq::SrSubsystem::AnalogInput},
                              LossCase{"output", daq::SrSubsystem::AnalogOutput}}) {
        SCOPED_TRACE(c.name);
        board.settings.dataLostAfterBuffers = 2;
        board.settings.dataLostOn = c.on;
        board.ApplySettings();
        Open();
        ClickOn(Control::chkContinuous);
        ClickOn(Control::cmdStart);
        ASSERT_TRUE(RunUntil([this] { return !dialogs.Calls().empty(); }));
        EXPECT_EQ(dialogs.Calls().back().text, "Data lost!");
        EXPECT_EQ(dialogs.Calls().back().title, "Error");
        EXPECT_TRUE(window->IsEnabled(Control::cmdStart));
        EXPECT_FALSE(window->IsEnabled(Control::cmdStop));
        EXPECT_TRUE(window->IsEnabled(Control::NumberOfSamplesTextBox));
        EXPECT_TRUE(endCodes.empty());
        window.reset();
        dialogs = common::ScriptedDialogs();
    }
}

TEST_F(AcquireWindowTest, ACriticalErrorReleasesTheDriverAndEndsTheProgram) {
    board.settings.criticalErrorAfterBuffers = 1;
    board.ApplySettings();
    Open();
    ClickOn(Control::cmdStart);
    ASSERT_TRUE(RunUntil([this] { return window->Ended(); }));
    EXPECT_EQ(endCodes, std::vector<int>{kExitCriticalError});
    ASSERT_EQ(dialogs.Calls().size(), 1U);
    EXPECT_EQ(dialogs.Calls()[0].text, "Critical Error!");
    EXPECT_EQ(dialogs.Calls()[0].title, "Error");
    // Nothing handles the board any more.
    const size_t shown = statuses.size();
    ClickOn(Control::cmdStart);
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses.size(), shown);
}

TEST_F(AcquireWindowTest, ExitDuringARunWaitsForTheRunToEnd) {
    Open();
    ClickOn(Control::chkContinuous);
    size_t exitAt = 0;
    onStatus = [&](const std::string& text) {
        if (text == "Reading buffer 1" && exitAt == 0) {
            exitAt = statuses.size();
            ClickLater(Control::cmdExit);
        }
    };
    ClickOn(Control::cmdStart);
    ASSERT_TRUE(RunUntil([this] { return window->Ended(); }));
    EXPECT_EQ(endCodes, std::vector<int>{kExitNormal});
    ASSERT_GT(exitAt, 0U);
    const auto stopped =
        std::find(statuses.begin() + static_cast<ptrdiff_t>(exitAt), statuses.end(), "Stopped.");
    EXPECT_NE(stopped, statuses.end()) << "the program ended before the task-done event";
    EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(AcquireWindowTest, ClosingTheWindowRunsExit) {
    Open();
    window->close();
    ASSERT_TRUE(RunUntil([this] { return window->Ended(); }));
    EXPECT_EQ(endCodes, std::vector<int>{kExitNormal});
}

// ---- Check boxes and files ------------------------------------------------------------------

TEST_F(AcquireWindowTest, TheContinuousSaveCanOnlyBeTickedForAContinuousRun) {
    Open();
    ClickOn(Control::chkSaveContinuous);
    EXPECT_EQ(window->Value(Control::chkSaveContinuous), 0);
    ClickOn(Control::chkContinuous);
    EXPECT_TRUE(window->IsEnabled(Control::chkSaveContinuous));
    ClickOn(Control::chkSaveContinuous);
    EXPECT_EQ(window->Value(Control::chkSaveContinuous), 1);
    ClickOn(Control::chkContinuous);
    EXPECT_EQ(window->Value(Control::chkSaveContinuous), 0);
    EXPECT_FALSE(window->IsEnabled(Control::chkSaveContinuous));
}

TEST_F(AcquireWindowTest, ASaveIntoAMissingFolderIsReportedAndChangesNothing) {
    Open();
    const std::string file = folder.File("no such folder/ai.txt");
    Box(Control::FileBoxIn)->setText(QString::fromStdString(file));
    statuses.clear();
    ClickOn(Control::cmdSaveIn);
    ASSERT_EQ(dialogs.Calls().size(), 1U);
    EXPECT_EQ(dialogs.Calls()[0].title, "Error");
    EXPECT_NE(dialogs.Calls()[0].text.find(file), std::string::npos) << dialogs.Calls()[0].text;
    EXPECT_NE(dialogs.Calls()[0].text.find("No such file or directory"), std::string::npos)
        << dialogs.Calls()[0].text;
    EXPECT_EQ(statuses, (std::vector<std::string>{"Writing to " + file, "Stopped."}));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "no such folder"));
    EXPECT_TRUE(window->IsEnabled(Control::cmdStart));
}

// ---- The readouts under the panel -----------------------------------------------------------

// After a one-shot run of 20 cycles the readout is the DFT of the run as measure takes it:
// the first buffer is the settling part (20 cycles, fewer than 64), the last buffer, which the
// grid shows too, is analysed. Device 0 at 1 kHz is the RC's corner: 0.7071, -45 degrees.
TEST_F(AcquireWindowTest, AOneShotRunShowsTheDftOfTheRunUnderThePanel) {
    Open();
    EXPECT_EQ(window->Strip().Device(), "device 0: RC low-pass 1 kHz");
    EnterText(Control::CyclesTextBox, "20");
    ClickOn(Control::cmdStart);
    RunToStopped();

    const RunReadout& readout = window->LastReadout();
    ASSERT_TRUE(readout.result) << readout.noResultReason;
    EXPECT_EQ(readout.buffers, 2);
    EXPECT_EQ(readout.settleCycles, 20.0);
    const MeasurementState& state = window->Core().State();
    wave::ResponseSetup setup;
    setup.samplingFrequency = state.SamplingFrequency;
    setup.samplesPerBuffer = state.NumberOfSamples();
    setup.cycles = state.StimulusParameters.Cycles;
    setup.settleCycles = 0;
    const wave::ResponseResult last =
        wave::AnalyseResponse(setup, state.OutputData(), state.InputData());
    EXPECT_EQ(readout.result->gain, last.gain);
    EXPECT_EQ(readout.result->phaseDegrees, last.phaseDegrees);
    EXPECT_NEAR(readout.result->gain, std::sqrt(0.5), 0.002);
    EXPECT_NEAR(readout.result->phaseDegrees, -45.0, 0.3);
    EXPECT_FALSE(readout.result->flags.Any()) << wave::FlagText(readout.result->flags);

    const std::string shown = window->Strip().Readout().toStdString();
    EXPECT_TRUE(shown.starts_with("1000 Hz: gain 0.70")) << shown;
    EXPECT_NE(shown.find(" dB), phase -4"), std::string::npos) << shown;
}

// In a continuous run the readout follows every buffer; a stimulus without a whole cycle in
// the buffer still gets one (each buffer a record of its own), and the flags are shown.
TEST_F(AcquireWindowTest, AContinuousRunUpdatesTheReadoutAtEveryBuffer) {
    Open();
    EnterText(Control::CyclesTextBox, "2.5");
    ClickOn(Control::chkContinuous);
    std::vector<std::string> readouts;
    onStatus = [&](const std::string& status) {
        if (status.starts_with("Reading buffer")) {
            readouts.push_back(window->Strip().Readout().toStdString());
            if (readouts.size() == 5) {
                ClickLater(Control::cmdStop);
            }
        }
    };
    ClickOn(Control::cmdStart);
    ASSERT_TRUE(RunUntil([&] { return window->IsEnabled(Control::cmdStart); }));
    ASSERT_GE(readouts.size(), 5U);
    for (const std::string& text : readouts) {
        EXPECT_TRUE(text.starts_with("125 Hz: gain 0.99")) << text;
    }
    EXPECT_GE(window->LastReadout().buffers, 5);

    // A stimulus of 0 V has nothing at its frequency: the strip says why there is no DFT.
    onStatus = nullptr;
    ClickOn(Control::chkContinuous);
    EnterText(Control::AmplitudeTextBox, "0");
    ClickOn(Control::cmdStart);
    RunToStopped();
    EXPECT_FALSE(window->LastReadout().result);
    EXPECT_TRUE(window->Strip().Readout().startsWith("No DFT: "))
        << window->Strip().Readout().toStdString();
}

// Averaging asked in the strip: a continuous run's readout is the mean of the last buffers
// and says so; the circuit's response (the RC at its corner) stays what it is.
TEST_F(AcquireWindowTest, AContinuousRunAveragesTheReadoutWhenAsked) {
    Open();
    EnterText(Control::CyclesTextBox, "20");
    window->Strip().AverageBox()->setValue(4);
    ClickOn(Control::chkContinuous);
    std::vector<int> averaged;
    onStatus = [&](const std::string& status) {
        if (status.starts_with("Reading buffer")) {
            averaged.push_back(window->LastReadout().averaged);
            if (averaged.size() == 8) {
                ClickLater(Control::cmdStop);
            }
        }
    };
    ClickOn(Control::cmdStart);
    ASSERT_TRUE(RunUntil([&] { return window->IsEnabled(Control::cmdStart); }));
    ASSERT_GE(averaged.size(), 8U);
    EXPECT_EQ(averaged[0], 1);
    EXPECT_EQ(averaged[7], 4);
    const RunReadout& readout = window->LastReadout();
    ASSERT_TRUE(readout.result) << readout.noResultReason;
    EXPECT_EQ(readout.averaged, 4);
    EXPECT_NEAR(readout.result->gain, std::sqrt(0.5), 0.002);
    EXPECT_NEAR(readout.result->phaseDegrees, -45.0, 0.3);
    const std::string shown = window->Strip().Readout().toStdString();
    EXPECT_NE(shown.find("(mean of 4 buffers)"), std::string::npos) << shown;
}

// The device named as the simulated board's circuit, another driver's by its name.
TEST(DeviceDescriptionTest, NamesTheCircuitOfTheSimulatedBoard) {
    EXPECT_EQ(DeviceDescription("qualvex-sim", 2), "device 2: 2nd-order low-pass 2 kHz, Q = 5");
    EXPECT_EQ(DeviceDescription("qualvex-sim", 3), "device 3: RC high-pass 100 Hz");
    EXPECT_EQ(DeviceDescription("qualvex-sim", 9), "device 9 (qualvex-sim)");
    EXPECT_EQ(DeviceDescription("other", 0), "device 0 (other)");
}

// ---- The scope --------------------------------------------------------------------------------

// The scope gets every buffer of a continuous run as it is read and draws at the paints, which
// come at most once a buffer: frames are dropped, buffers never (the continuous save holds
// them all). Its last trace is the panel's InputData.
TEST_F(AcquireWindowTest, TheScopeFollowsEveryBufferOfAContinuousRun) {
    Open();
    EnterText(Control::CyclesTextBox, "20");
    const std::string file = (folder.Path() / "scope-run.txt").string();
    SetContinuousSave(file);
    QTest::mouseClick(window->Strip().ScopeButton(), Qt::LeftButton);
    ASSERT_NE(window->Scope(), nullptr);
    ASSERT_TRUE(window->Scope()->isVisible());
    ScopeView& scope = window->Scope()->View();
    const int64_t givenBefore = scope.TracesGiven();
    int buffers = 0;
    onStatus = [&](const std::string& status) {
        if (status.starts_with("Writing to") && ++buffers == 12) {
            ClickLater(Control::cmdStop);
        }
    };
    ClickOn(Control::cmdStart);
    ASSERT_TRUE(RunUntil([&] { return window->IsEnabled(Control::cmdStart); }));
    QCoreApplication::processEvents();
    const int64_t read = static_cast<int64_t>(window->Core().ContinuousBlocksWritten());
    EXPECT_GE(read, 12);
    EXPECT_EQ(scope.TracesGiven() - givenBefore, read) << "a buffer did not reach the scope";
    EXPECT_GE(scope.FramesDrawn(), 1);
    EXPECT_LE(scope.FramesDrawn(), scope.TracesGiven() + 1) << "frames drawn without a buffer";
    EXPECT_EQ(Lines(ReadFile(file)), static_cast<size_t>(read) * 1000U);
    const std::string picture = std::string(STIMRESP_BUILD_FOLDER) + "/frontpanel-scope.png";
    ASSERT_TRUE(window->Scope()->grab().save(QString::fromStdString(picture))) << picture;
}

// ---- Signals ----------------------------------------------------------------------------------

// SIGTERM during a continuous run with the save, and Ctrl-C at rest, run Exit on the window
// thread: the run stopped as Stop stops it, the continuous file whole (every buffer's lines
// complete), the program ended normally; the previous handlers are back afterwards.
TEST_F(AcquireWindowTest, SigtermAndCtrlCRunExit) {
    struct sigaction before = {};
    sigaction(SIGTERM, nullptr, &before);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM in a continuous run" : "SIGINT at rest");
        Open();
        endCodes.clear();
        ExitOnSignals exitOnSignals([this](int) { ClickOn(Control::cmdExit); });
        const std::string file = (folder.Path() / "interrupted.txt").string();
        if (signal == SIGTERM) {
            SetContinuousSave(file);
            onStatus = [&](const std::string& status) {
                if (status.starts_with("Writing to") && CountStatuses("Writing to") == 3) {
                    std::raise(SIGTERM);
                }
            };
            ClickOn(Control::cmdStart);
        } else {
            std::raise(SIGINT);
        }
        ASSERT_TRUE(RunUntil([this] { return !endCodes.empty(); }));
        onStatus = nullptr;
        EXPECT_EQ(exitOnSignals.Caught(), signal);
        EXPECT_EQ(endCodes, std::vector<int>{kExitNormal});
        if (signal == SIGTERM) {
            const std::string text = ReadFile(file);
            EXPECT_GE(Lines(text), 3000U);
            EXPECT_EQ(Lines(text) % 1000, 0U) << "a buffer's lines cut short";
            EXPECT_TRUE(text.ends_with("\r\n"));
        }
    }
    struct sigaction after = {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// ---- File boxes and kept settings ------------------------------------------------------------

// Each file box shows its whole path in a tooltip, and a double click asks for a file starting
// at the box's path; the answer becomes the box's text (a cancel leaves it), and the next run
// of the program starts its dialogs in the folder chosen last.
TEST_F(AcquireWindowTest, FileBoxesShowTheirPathAndBrowseOnDoubleClick) {
    const std::string ini = (folder.Path() / "settings.ini").string();
    Open();
    window->KeepSettingsIn(
        std::make_unique<QSettings>(QString::fromStdString(ini), QSettings::IniFormat));
    const Control boxes[] = {Control::FileBoxOut, Control::FileBoxIn, Control::FileBoxBoth,
                             Control::FileBoxSaveAsExcel, Control::FileBoxExcelLink};
    for (const Control box : boxes) {
        EXPECT_EQ(Box(box)->toolTip(), Box(box)->text()) << ControlName(box);
    }

    std::vector<std::pair<FileBoxBrowsing::Kind, QString>> asked;
    QString answer;
    window->FileBoxes().SetChooser(
        [&](FileBoxBrowsing::Kind kind, const QString&, const QString& start) {
            asked.emplace_back(kind, start);
            return answer;
        });
    const std::string chosen = (folder.Path() / "chosen" / "response.txt").string();
    std::filesystem::create_directory(folder.Path() / "chosen");
    answer = QString::fromStdString(chosen);
    QTest::mouseDClick(Box(Control::FileBoxIn), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].first, FileBoxBrowsing::Kind::TextToSave);
    EXPECT_EQ(asked[0].second.toStdString(), (folder.Path() / "ai.txt").string());
    EXPECT_EQ(window->Text(Control::FileBoxIn), chosen);
    EXPECT_EQ(Box(Control::FileBoxIn)->toolTip().toStdString(), chosen);

    answer.clear();  // cancelled
    QTest::mouseDClick(Box(Control::FileBoxExcelLink), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[1].first, FileBoxBrowsing::Kind::WorkbookToOpen);
    EXPECT_EQ(window->Text(Control::FileBoxExcelLink), (folder.Path() / "layout.xlsx").string());

    // The save still goes where the box says.
    ClickOn(Control::cmdSaveIn);
    EXPECT_TRUE(std::filesystem::exists(chosen));

    // The next run: the designed texts again, a box in a missing folder starts in the last.
    window->move(50, 60);
    ClickOn(Control::cmdExit);
    Open(false);
    window->KeepSettingsIn(
        std::make_unique<QSettings>(QString::fromStdString(ini), QSettings::IniFormat));
    EXPECT_EQ(window->pos(), QPoint(50, 60));
    window->Load();
    EXPECT_EQ(window->Text(Control::FileBoxIn), (folder.Path() / "ai.txt").string());
    EXPECT_EQ(window->Text(Control::AmplitudeTextBox), "1");
    window->FileBoxes().SetChooser(
        [&](FileBoxBrowsing::Kind kind, const QString&, const QString& start) {
            asked.emplace_back(kind, start);
            return QString();
        });
    Box(Control::FileBoxOut)->setText("/no such folder/ao.txt");
    QTest::mouseDClick(Box(Control::FileBoxOut), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 3U);
    EXPECT_EQ(asked[2].second.toStdString(), (folder.Path() / "chosen" / "ao.txt").string());
}

// Without a store (tests, the offscreen run) the window opens at its designed place.
TEST_F(AcquireWindowTest, WithoutSettingsNothingIsKept) {
    Open(false);
    EXPECT_FALSE(window->Settings().Keeps());
    EXPECT_EQ(window->Settings().LastFolder(), "");
    window->Settings().SetLastFolder("/tmp");
    EXPECT_EQ(window->Settings().LastFolder(), "");
}

// ---- The picture ----------------------------------------------------------------------------

// A one-shot run on device 0 at 1 kHz (20 cycles in 1000 samples at 50 kHz), the window
// grabbed into the build folder for a look.
TEST_F(AcquireWindowTest, AScreenshotAfterAOneShotRunAtOneKilohertz) {
    Open();
    EnterText(Control::CyclesTextBox, "20");
    EXPECT_EQ(window->Text(Control::ActualFrequencyTextBox), " 1000");
    ClickOn(Control::cmdStart);
    RunToStopped();
    const std::string file = std::string(STIMRESP_BUILD_FOLDER) + "/frontpanel-one-shot-1kHz.png";
    ASSERT_TRUE(window->grab().save(QString::fromStdString(file))) << file;
    EXPECT_TRUE(std::filesystem::file_size(file) > 0);
}

}  // namespace
}  // namespace stimresp::frontpanel
