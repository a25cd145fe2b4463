#pragma once
// What the user set around the panel that the program keeps from one run to the next, in
// the desktop's settings store (QSettings: ~/.config/stimresp/stimresp.conf on Linux): the
// windows' places, the last folder of the file dialogs and the Sweep window's settings.
// The panel's own start-up values are never kept: every run starts with the designed ones.
//
// A WindowSettings without a store keeps nothing and gives the defaults (tests, the offscreen
// one-shot run).
//
// GUI thread only.

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

class QWidget;

namespace stimresp::frontpanel {

class WindowSettings {
public:
    // The program's store in the desktop's place.
    static std::unique_ptr<QSettings> DesktopStore();

    explicit WindowSettings(std::unique_ptr<QSettings> store = nullptr);
    ~WindowSettings();
    WindowSettings(const WindowSettings&) = delete;
    WindowSettings& operator=(const WindowSettings&) = delete;

    // Keeps the settings in store from now on (null: nothing is kept).
    void SetStore(std::unique_ptr<QSettings> store);
    bool Keeps() const { return m_store != nullptr; }

    // A window's place and size under its name; Restore returns false when none is kept (or
    // the kept one no longer fits a screen), leaving the window as it is.
    void SaveGeometry(const QString& name, const QWidget& window);
    bool RestoreGeometry(const QString& name, QWidget& window) const;

    // The folder the last file dialog chose in; empty when none was kept.
    QString LastFolder() const;
    void SetLastFolder(const QString& folder);

    QVariant Value(const QString& key, const QVariant& otherwise = {}) const;
    void SetValue(const QString& key, const QVariant& value);

private:
    std::unique_ptr<QSettings> m_store;
};

}  // namespace stimresp::frontpanel
