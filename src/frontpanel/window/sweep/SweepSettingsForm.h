#pragma once
// The settings of a sweep from the window, as boxes: from and to (Hz), the points (a decade
// or in all), the amplitude (V), the settling cycles, the buffers averaged, the distortion,
// the refinement of the readouts, and the log into the panel's layout workbook (on or off,
// and whether it is reset first). The same settings `stimresp sweep` takes as options, read
// by the same rules (the plan refuses what it cannot sweep).
//
// The form can be kept in the window's settings store (read at KeepIn, written at Keep).
//
// GUI thread only.

#include <QWidget>

#include <optional>
#include <string>

#include "app/measure/SweepPlan.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace stimresp::frontpanel {

class WindowSettings;

// What the form asks for: the grid and the plan's options (the board's clock left to the
// caller), and the run's.
struct SweepRequest {
    app::measure::GridRequest grid;
    app::measure::PlanOptions options;
    std::string amplitudeText;
    bool distortion = false;
    bool refine = true;
    bool logIntoLayout = false;
    bool resetLog = false;
};

class SweepSettingsForm final : public QWidget {
    Q_OBJECT

public:
    explicit SweepSettingsForm(QWidget* parent = nullptr);

    // The request the boxes hold. A frequency or settling box whose text is not a number
    // gives NaN, which the plan refuses with its own message; a count box (points, average)
    // that holds no whole number gives nothing, and the message in problem.
    std::optional<SweepRequest> Request(QString& problem) const;

    // Reads the boxes from the store (those it holds), and from now on Keep writes them.
    void KeepIn(WindowSettings* settings);
    void Keep() const;

    QLineEdit* FromBox() const { return m_from; }
    QLineEdit* ToBox() const { return m_to; }
    QLineEdit* PointsBox() const { return m_points; }
    // "a decade" (index 0) or "in all" (index 1).
    QComboBox* SpacingBox() const { return m_spacing; }
    QLineEdit* AmplitudeBox() const { return m_amplitude; }
    QLineEdit* SettleBox() const { return m_settle; }
    QLineEdit* AverageBox() const { return m_average; }
    QCheckBox* DistortionBox() const { return m_distortion; }
    QCheckBox* RefineBox() const { return m_refine; }
    QCheckBox* LogBox() const { return m_log; }
    QCheckBox* ResetLogBox() const { return m_resetLog; }

private:
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QLineEdit* m_points = nullptr;
    QComboBox* m_spacing = nullptr;
    QLineEdit* m_amplitude = nullptr;
    QLineEdit* m_settle = nullptr;
    QLineEdit* m_average = nullptr;
    QCheckBox* m_distortion = nullptr;
    QCheckBox* m_refine = nullptr;
    QCheckBox* m_log = nullptr;
    QCheckBox* m_resetLog = nullptr;
    WindowSettings* m_settings = nullptr;
};

}  // namespace stimresp::frontpanel
