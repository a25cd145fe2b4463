#include "frontpanel/window/Acquire.h"

#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>

#include <filesystem>

#include "frontpanel/view/WorkbookView.h"
#include "frontpanel/window/CaptionWidgets.h"
#include "frontpanel/window/CheckBoxValue.h"
#include "frontpanel/window/FileBoxBrowsing.h"
#include "frontpanel/window/GridView.h"
#include "frontpanel/window/QtDialogs.h"
#include "frontpanel/window/ReadoutStrip.h"
#include "frontpanel/window/ScopeWindow.h"
#include "frontpanel/window/SpreadsheetWindow.h"

namespace stimresp::frontpanel {
namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr int kGridRowHeightTwips = 240;

// Fonts like the design's where it is not installed: metric-compatible or narrow sans faces
// keep the captions inside their controls.
const QStringList kFallbackFamilies = {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                                       QStringLiteral("DejaVu Sans Condensed")};

QFont DesignFont(const QString& family, double pointSize, bool bold) {
    QFont font;
    font.setFamilies(QStringList{family} + kFallbackFamilies);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Qt::Alignment LabelAlignment(TextAlignment alignment) {
    return (alignment == TextAlignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft) |
           Qt::AlignVCenter;
}

}  // namespace

Acquire::Acquire(common::Dialogs& dialogs, FrontPanelOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_dialogs(dialogs) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        m_dpiX = screen->logicalDotsPerInchX();
        m_dpiY = screen->logicalDotsPerInchY();
    }
    setObjectName(ToQString(kWindowName));
    setWindowTitle(ToQString(kWindowCaption));
    // The window's own font: the dialog font the design was laid out with, 8 points.
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.0, false));
    move(HorizontalPixels(kWindowPlace.left), VerticalPixels(kWindowPlace.top));
    // The designed client area, and under it the strip of readouts.
    const int designedHeight = VerticalPixels(kWindowPlace.height);
    const int stripHeight = ReadoutStrip::PreferredHeight(font());
    setFixedSize(HorizontalPixels(kWindowPlace.width), designedHeight + stripHeight);
    BuildControls();
    m_strip = new ReadoutStrip(this);
    m_strip->setGeometry(0, designedHeight, width(), stripHeight);
    connect(m_strip->ScopeButton(), &QPushButton::clicked, this, [this] { OpenScope(); });
    connect(m_strip->AverageBox(), &QSpinBox::valueChanged, this,
            [this](int count) { m_average.SetCount(count); });
    m_fileBoxes = new FileBoxBrowsing(m_settings, this);
    const struct {
        Control box;
        FileBoxBrowsing::Kind kind;
        const char* title;
    } fileBoxes[] = {
        {Control::FileBoxOut, FileBoxBrowsing::Kind::TextToSave, "AO Text Data File"},
        {Control::FileBoxIn, FileBoxBrowsing::Kind::TextToSave, "AI Text Data File"},
        {Control::FileBoxBoth, FileBoxBrowsing::Kind::TextToSave, "AO/AI Text Data File"},
        {Control::FileBoxSaveAsExcel, FileBoxBrowsing::Kind::WorkbookToSave, "Excel Data File"},
        {Control::FileBoxExcelLink, FileBoxBrowsing::Kind::WorkbookToOpen, "Layout Workbook"},
    };
    for (const auto& box : fileBoxes) {
        m_fileBoxes->Add(static_cast<QLineEdit*>(Widget(box.box)), box.kind,
                         QString::fromUtf8(box.title));
    }
    m_spreadsheetWindow = std::make_unique<SpreadsheetWindow>([this] {
        const std::filesystem::path layout(Text(Control::FileBoxExcelLink));
        return ToQString(layout.filename().string() + " - " +
                         std::string(common::kApplicationTitle));
    });
    if (auto* qtDialogs = dynamic_cast<QtDialogs*>(&dialogs)) {
        qtDialogs->SetFrontWindow(m_spreadsheetWindow->Window());
    }
    options.spreadsheetObserver = m_spreadsheetWindow.get();
    FollowRuns(options);
    m_core = std::make_unique<FrontPanel>(*this, m_dialogs, std::move(options));
}

Acquire::~Acquire() {
    m_core.reset();  // the requests stop their workers while every widget is still there
    // The grid's view reads the text store, which is destroyed with this object's members,
    // before the base class destroys the child widgets.
    delete m_grid;
    m_grid = nullptr;
    m_widgets[static_cast<size_t>(Control::MSFlexGrid1)] = nullptr;
}

void Acquire::KeepSettingsIn(std::unique_ptr<QSettings> store) {
    m_settings.SetStore(std::move(store));
    m_settings.RestoreGeometry(objectName(), *this);
}

int Acquire::HorizontalPixels(int twips) const {
    return static_cast<int>(std::lround(twips * m_dpiX / kTwipsPerInch));
}

int Acquire::VerticalPixels(int twips) const {
    return static_cast<int>(std::lround(twips * m_dpiY / kTwipsPerInch));
}

void Acquire::Load() {
    m_core->Load();
    if (!m_core->Ended()) {
        m_strip->SetDevice(
            ToQString(DeviceDescription(m_core->DriverName(), m_core->State().DeviceNumber)));
    }
}

// ---- Following the runs --------------------------------------------------------------------

void Acquire::FollowRuns(FrontPanelOptions& options) {
    // Each hook of the caller's (tests) still runs, after the window's own.
    options.taskStarted = [this, next = std::move(options.taskStarted)] {
        const MeasurementState& state = m_core->State();
        m_runResponse.Begin(state.SamplingFrequency, state.OutputData(),
                            state.StimulusParameters.Cycles);
        m_average.Clear();
        if (next) {
            next();
        }
    };
    options.bufferRead = [this, next = std::move(options.bufferRead)](
                             int16_t index, std::span<const float> samples) {
        m_runResponse.Add(samples);
        if (m_scope != nullptr && m_scope->isVisible()) {
            FeedScope(samples, index);
        }
        // A continuous run shows every buffer's readout; a one-shot run its end's.
        if (Value(Control::chkContinuous) != 0) {
            ShowReadout(true);
        }
        if (next) {
            next(index, samples);
        }
        if (m_bufferFollower) {
            m_bufferFollower(index, samples);
        }
    };
    options.taskDone = [this, next = std::move(options.taskDone)] {
        ShowReadout(false);
        if (next) {
            next();
        }
    };
}

void Acquire::OpenScope() {
    if (m_scope == nullptr) {
        m_scope = new ScopeWindow(this);
        m_settings.RestoreGeometry(m_scope->objectName(), *m_scope);
        m_scope->SetCaption(QStringLiteral("The stimulus and the last buffer read"));
        const MeasurementState& state = m_core->State();
        m_scope->View().SetTraces(state.OutputData(), state.InputData(), state.SamplingFrequency);
    }
    m_scope->show();
    m_scope->raise();
}

void Acquire::FeedScope(std::span<const float> response, int16_t bufferIndex) {
    const MeasurementState& state = m_core->State();
    m_scope->View().SetTraces(state.OutputData(), response, state.SamplingFrequency);
    m_scope->SetCaption(QStringLiteral("Buffer %1 of the run (index %2): %3 samples at %4 Hz")
                            .arg(m_runResponse.Buffers())
                            .arg(bufferIndex)
                            .arg(response.size())
                            .arg(state.SamplingFrequency, 0, 'g', 7));
}

void Acquire::ShowReadout(bool newBuffer) {
    RunReadout readout = m_runResponse.Analyse();
    if (readout.result && m_average.Count() > 1) {
        if (newBuffer) {
            readout.result = m_average.Add(*readout.result);
            readout.averaged = m_average.Averaged();
        } else if (m_average.Averaged() > 1) {
            // The task's end after a continuous run: its last buffer is in the mean already.
            readout.result = m_lastReadout.result;
            readout.averaged = m_lastReadout.averaged;
        }
    }
    m_lastReadout = std::move(readout);
    m_strip->SetReadout(ToQString(ReadoutText(m_lastReadout)));
}

// ---- Building the controls ---------------------------------------------------------------

QButtonGroup* Acquire::GroupOf(const ControlSpec& spec) {
    size_t slot = 2;
    if (spec.container == Control::Frame1) {
        slot = 0;
    } else if (spec.container == Control::Frame3) {
        slot = 1;
    }
    if (m_optionGroups[slot] == nullptr) {
        m_optionGroups[slot] = new QButtonGroup(this);
        m_optionGroups[slot]->setExclusive(true);
    }
    return m_optionGroups[slot];
}

QWidget* Acquire::MakeControl(const ControlSpec& spec, QWidget* parent) {
    const QString caption = ToQString(spec.caption);
    switch (spec.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(caption, parent);
            label->setAlignment(LabelAlignment(spec.alignment));
            if (spec.border) {
                label->setFrameStyle(QFrame::Box | QFrame::Plain);
                label->setLineWidth(1);
            }
            return label;
        }
        case ControlKind::TextBox: {
            auto* box = new QLineEdit(caption, parent);
            if (spec.readOnly) {
                box->setReadOnly(true);
                box->setFocusPolicy(Qt::NoFocus);
            }
            return box;
        }
        case ControlKind::Button: {
            auto* button = new CaptionButton(caption, parent);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this,
                    [this, id = spec.id] { m_core->Click(id); });
            return button;
        }
        case ControlKind::Frame:
            return new QGroupBox(caption, parent);
        case ControlKind::OptionButton: {
            auto* option = new QRadioButton(caption, parent);
            option->setChecked(spec.value != 0);
            GroupOf(spec)->addButton(option);
            return option;
        }
        case ControlKind::CheckBox: {
            auto* check = new ThreeStateCheckBox(caption, parent);
            check->setCheckState(QtCheckState(spec.value));
            if (spec.id == Control::chkContinuous) {
                connect(check, &QCheckBox::clicked, this,
                        [this] { m_core->Click(Control::chkContinuous); });
            }
            return check;
        }
        case ControlKind::Grid: {
            auto* grid = new GridView(m_gridStore, parent);
            grid->verticalHeader()->setDefaultSectionSize(VerticalPixels(kGridRowHeightTwips));
            m_grid = grid;
            return grid;
        }
        case ControlKind::OleContainer: {
            // Empty until the first update links it to the layout workbook. It shows the
            // workbook as a spreadsheet does, in the desktop's font rather than the window's
            // dialog font.
            m_view = new view::WorkbookView(parent);
            const QFont desktop = QApplication::font();
            QFont font(desktop.family());
            font.setPointSizeF(desktop.pointSizeF());
            m_view->setFont(font);
            return m_view;
        }
    }
    return new QWidget(parent);
}

void Acquire::BuildControls() {
    for (const ControlSpec& spec : ControlTable()) {
        QWidget* parent = spec.container ? Widget(*spec.container) : this;
        QWidget* widget = MakeControl(spec, parent);
        widget->setObjectName(ToQString(spec.name));
        widget->setGeometry(HorizontalPixels(spec.place.left), VerticalPixels(spec.place.top),
                            HorizontalPixels(spec.place.width), VerticalPixels(spec.place.height));
        if (spec.font) {
            widget->setFont(
                DesignFont(ToQString(spec.font->family), spec.font->pointSize, spec.font->bold));
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // A caption wider than its label is drawn smaller rather than cut off; a centred
            // label that reaches past the window's edge keeps its caption inside the window.
            QRect room = label->contentsRect();
            const int overhang = widget->geometry().right() - parent->width() + 1;
            if (overhang > 0 && spec.alignment == TextAlignment::Centre) {
                room.adjust(overhang, 0, -overhang, 0);
            }
            const QFont fitted = FittedFont(label->font(), label->text(), room, Qt::AlignCenter);
            if (fitted.pointSizeF() < label->font().pointSizeF()) {
                label->setFont(fitted);
            }
        }
        widget->setEnabled(spec.enabled);
        m_widgets[static_cast<size_t>(spec.id)] = widget;
    }
    for (const Control box : kParameterBoxes) {
        Widget(box)->installEventFilter(this);
    }
}

// ---- Panel -------------------------------------------------------------------------------

std::string Acquire::Text(Control control) const {
    const QWidget* widget = Widget(control);
    QString text;
    if (const auto* box = qobject_cast<const QLineEdit*>(widget)) {
        text = box->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    } else if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
        text = frame->title();
    }
    return text.toStdString();
}

void Acquire::SetText(Control control, std::string_view text) {
    QWidget* widget = Widget(control);
    const QString value = ToQString(text);
    if (auto* box = qobject_cast<QLineEdit*>(widget)) {
        box->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        frame->setTitle(value);
    }
    if (control == Control::StatusLabel) {
        // Shown at once: long operations (an update, a save) set it from inside a handler.
        widget->repaint();
        emit statusChanged(value);
    }
}

bool Acquire::IsEnabled(Control control) const {
    return Widget(control)->isEnabled();
}

void Acquire::SetEnabled(Control control, bool enabled) {
    Widget(control)->setEnabled(enabled);
}

int Acquire::Value(Control control) const {
    const QWidget* widget = Widget(control);
    if (const auto* check = qobject_cast<const QCheckBox*>(widget)) {
        return CheckBoxValue(check->checkState());
    }
    if (const auto* option = qobject_cast<const QRadioButton*>(widget)) {
        return option->isChecked() ? 1 : 0;
    }
    return 0;
}

void Acquire::SetValue(Control control, int value) {
    QWidget* widget = Widget(control);
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        check->setCheckState(QtCheckState(value));
    } else if (auto* option = qobject_cast<QRadioButton*>(widget)) {
        if (value != 0) {
            option->setChecked(true);
        } else if (option->isChecked()) {
            // An exclusive group keeps one button checked; clearing needs it lifted.
            QButtonGroup* group = option->group();
            group->setExclusive(false);
            option->setChecked(false);
            group->setExclusive(true);
        }
    }
}

void Acquire::SetFocus(Control control) {
    Widget(control)->setFocus(Qt::OtherFocusReason);
}

void Acquire::GridChanged() {
    m_grid->Refresh(HorizontalPixels(m_gridStore.ColumnWidthTwips(0)),
                    {HorizontalPixels(m_gridStore.ColumnWidthTwips(1)),
                     HorizontalPixels(m_gridStore.ColumnWidthTwips(2))});
}

char Acquire::DecimalSeparator() const {
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point.front().unicode() < 0x80) {
        return static_cast<char>(point.front().unicode());
    }
    return '.';
}

bool Acquire::RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The timer only wakes the wait at the limit; each pass handles what has arrived.
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    limitTimer.start(limit);
    while (!done()) {
        if (m_ended || !limitTimer.isActive()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Acquire::CloseLink() {
    m_view->CloseLink();
}

void Acquire::OpenLink(std::unique_ptr<spreadsheet::engine::Workbook> saved) {
    const std::filesystem::path file(Text(Control::FileBoxExcelLink));
    if (saved) {
        m_view->OpenLink(file, std::move(saved));
    } else {
        m_view->OpenLink(file);
    }
}

void Acquire::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}

void Acquire::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(
        this, [call = std::move(call)] { call(); }, Qt::QueuedConnection);
}

void Acquire::EndProgram(int exitCode) {
    if (m_ended) {
        return;
    }
    m_ended = true;
    m_exitCode = exitCode;
    m_settings.SaveGeometry(objectName(), *this);
    // The instrument windows (the scope, the sweep): kept where they were, closed with it.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() && child->isVisible() && !child->objectName().isEmpty()) {
            m_settings.SaveGeometry(child->objectName(), *child);
            child->hide();
        }
    }
    if (m_end) {
        m_end(exitCode);
        return;
    }
    hide();
    QCoreApplication::exit(exitCode);
}

// ---- Keys, focus and closing -------------------------------------------------------------

void Acquire::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        auto* target =
            focused != nullptr ? focused : static_cast<QPushButton*>(Widget(Control::cmdStart));
        // The box keeps the focus, but its text is what the user means the run to use: its
        // value is taken first, as leaving it would, and Start then runs with it.
        if (const std::optional<ParameterBox> box = FocusedParameterBox()) {
            m_core->LostFocus(*box);
        }
        if (target->isEnabled() && !m_ended) {
            target->click();
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        auto* exit = static_cast<QPushButton*>(Widget(Control::cmdExit));
        if (exit->isEnabled()) {
            exit->click();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Acquire::closeEvent(QCloseEvent* event) {
    if (m_ended) {
        event->accept();
        return;
    }
    // Closing the window is Exit: stop, release the driver, close the files, then end.
    event->ignore();
    QMetaObject::invokeMethod(
        this, [this] { m_core->Click(Control::cmdExit); }, Qt::QueuedConnection);
}

std::optional<ParameterBox> Acquire::FocusedParameterBox() const {
    const QWidget* focused = focusWidget();
    for (const Control box : kParameterBoxes) {
        if (Widget(box) == focused && focused->isEnabled() && focused->hasFocus()) {
            return FrontPanel::BoxOf(box);
        }
    }
    return std::nullopt;
}

bool Acquire::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a popup is not leaving the box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            const auto* widget = qobject_cast<QWidget*>(watched);
            for (const Control box : kParameterBoxes) {
                if (Widget(box) == widget && widget->isEnabled()) {
                    m_core->LostFocus(*FrontPanel::BoxOf(box));
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace stimresp::frontpanel
