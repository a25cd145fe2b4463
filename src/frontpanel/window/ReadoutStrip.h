#pragma once
// The strip under the window's designed area: the DFT readout of the last run (frequency,
// gain as a ratio and in dB, phase with a lag negative, the quality flags), the device in use
// with the circuit it drives for the simulated board, and the buttons that open the
// instrument windows. It is read-only and covers no designed control: the window grows by
// its height.
//
// GUI thread only.

#include <QWidget>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class QSpinBox;

namespace stimresp::frontpanel {

// The device as the strip names it: "device 0: RC low-pass 1 kHz" on the simulated board
// (its circuit), "device 5 (DRIVER)" on another driver.
std::string DeviceDescription(const std::string& driverName, int16_t device);

class ReadoutStrip final : public QWidget {
    Q_OBJECT

public:
    explicit ReadoutStrip(QWidget* parent);

    void SetReadout(const QString& text);
    void SetDevice(const QString& text);
    QString Readout() const;
    QString Device() const;

    // How many buffers of a continuous run the readout averages (1: none), as a vector mean
    // (ReadoutAverage).
    QSpinBox* AverageBox() const { return m_average; }
    // The button that opens the scope window.
    QPushButton* ScopeButton() const { return m_scope; }
    // Adds a button beside it (for another instrument window), named objectName.
    QPushButton* AddButton(const QString& caption, const QString& objectName);

    // Height the strip needs, pixels.
    static int PreferredHeight(const QFont& font);

private:
    QLabel* m_readout = nullptr;
    QLabel* m_device = nullptr;
    QPushButton* m_scope = nullptr;
    QSpinBox* m_average = nullptr;
    int m_buttons = 1;  // in the second row, right of the stretch
};

}  // namespace stimresp::frontpanel
