#include "frontpanel/window/ReadoutStrip.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <string>

#include "daq/sim/SimDriver.h"
#include "daq/sim/TestCircuit.h"
#include "frontpanel/window/ReadoutAverage.h"

namespace stimresp::frontpanel {
namespace {

constexpr int kMargin = 4;
constexpr int kSpacing = 2;

const char* CircuitName(daq::sim::CircuitKind kind) {
    switch (kind) {
        case daq::sim::CircuitKind::RcLowPass:
            return "RC low-pass 1 kHz";
        case daq::sim::CircuitKind::Wire:
            return "direct wire";
        case daq::sim::CircuitKind::ResonantLowPass:
            return "2nd-order low-pass 2 kHz, Q = 5";
        case daq::sim::CircuitKind::HighPass:
            return "RC high-pass 100 Hz";
        case daq::sim::CircuitKind::SoftClipRc:
            return "soft clip and RC low-pass 1 kHz";
    }
    return "";
}

}  // namespace

std::string DeviceDescription(const std::string& driverName, int16_t device) {
    const std::string number = "device " + std::to_string(device);
    if (driverName == daq::sim::kSimDriverName) {
        if (const auto circuit = daq::sim::CircuitForDevice(device)) {
            return number + ": " + CircuitName(*circuit);
        }
    }
    return driverName.empty() ? number : number + " (" + driverName + ")";
}

ReadoutStrip::ReadoutStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReadoutStrip"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);

    m_readout = new QLabel(QStringLiteral("No run yet."), this);
    m_readout->setObjectName(QStringLiteral("RunReadout"));
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_readout->setFocusPolicy(Qt::NoFocus);
    // A new text is drawn in place: the strip is not laid out again at every buffer.
    m_readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_readout->setToolTip(QStringLiteral(
        "The DFT of the last run at the stimulus frequency (after the settling part), as "
        "stimresp measure gives it; the workbook's crest phase counts a lag as positive"));
    m_device = new QLabel(this);
    m_device->setObjectName(QStringLiteral("DeviceInUse"));
    m_scope = new QPushButton(QStringLiteral("Scope\u2026"), this);
    m_scope->setObjectName(QStringLiteral("cmdOpenScope"));
    m_scope->setAutoDefault(false);
    m_scope->setFocusPolicy(Qt::NoFocus);

    // The averaging box sits at the right of the stretch, before the instrument buttons.
    auto* averaging = new QWidget(this);
    auto* averagingLayout = new QHBoxLayout(averaging);
    averagingLayout->setContentsMargins(0, 0, 0, 0);
    averagingLayout->setSpacing(kSpacing);
    auto* averageLabel = new QLabel(QStringLiteral("Average"), averaging);
    m_average = new QSpinBox(averaging);
    m_average->setObjectName(QStringLiteral("ReadoutAverage"));
    m_average->setRange(1, kMaxReadoutAverage);
    m_average->setValue(1);
    m_average->setSuffix(QStringLiteral(" buffers"));
    m_average->setSpecialValueText(QStringLiteral("off"));
    m_average->setFocusPolicy(Qt::ClickFocus);
    m_average->setToolTip(QStringLiteral(
        "A continuous run's readout as the vector mean of the last N buffers' responses "
        "(noise averages out of the gain and the phase); 1 shows each buffer's own"));
    averageLabel->setBuddy(m_average);
    averagingLayout->addStretch(1);
    averagingLayout->addWidget(averageLabel);
    averagingLayout->addWidget(m_average);

    layout->addWidget(m_readout, 0, 0, 1, 3);
    layout->addWidget(m_device, 1, 0);
    layout->addWidget(averaging, 1, 1);
    layout->setColumnStretch(1, 1);
    layout->addWidget(m_scope, 1, 2);
}

void ReadoutStrip::SetReadout(const QString& text) {
    m_readout->setText(text);
}

void ReadoutStrip::SetDevice(const QString& text) {
    m_device->setText(text);
}

QString ReadoutStrip::Readout() const {
    return m_readout->text();
}

QString ReadoutStrip::Device() const {
    return m_device->text();
}

QPushButton* ReadoutStrip::AddButton(const QString& caption, const QString& objectName) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(button, 1, 2 + m_buttons);
    ++m_buttons;
    grid->removeWidget(m_readout);
    grid->addWidget(m_readout, 0, 0, 1, 2 + m_buttons);
    return button;
}

int ReadoutStrip::PreferredHeight(const QFont& font) {
    const QFontMetrics metrics(font);
    // A line of text and a row of buttons (a button is about a line and a half high).
    return 2 * kMargin + kSpacing + metrics.height() + metrics.height() * 2;
}

}  // namespace stimresp::frontpanel
