#include "frontpanel/window/WindowSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace stimresp::frontpanel {
namespace {

const QString kGeometryGroup = QStringLiteral("geometry/");
const QString kLastFolder = QStringLiteral("files/lastFolder");

}  // namespace

std::unique_ptr<QSettings> WindowSettings::DesktopStore() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("stimresp"), QStringLiteral("stimresp"));
}

WindowSettings::WindowSettings(std::unique_ptr<QSettings> store) : m_store(std::move(store)) {}

void WindowSettings::SetStore(std::unique_ptr<QSettings> store) {
    if (m_store) {
        m_store->sync();
    }
    m_store = std::move(store);
}

WindowSettings::~WindowSettings() {
    if (m_store) {
        m_store->sync();
    }
}

void WindowSettings::SaveGeometry(const QString& name, const QWidget& window) {
    if (m_store) {
        m_store->setValue(kGeometryGroup + name, QRect(window.pos(), window.size()));
    }
}

bool WindowSettings::RestoreGeometry(const QString& name, QWidget& window) const {
    if (!m_store) {
        return false;
    }
    const QRect kept = m_store->value(kGeometryGroup + name).toRect();
    // A place kept on a screen that is gone is no place to open on.
    if (!kept.isValid() || QGuiApplication::screenAt(kept.center()) == nullptr) {
        return false;
    }
    window.move(kept.topLeft());
    if (window.minimumSize() != window.maximumSize()) {
        window.resize(kept.size());
    }
    return true;
}

QString WindowSettings::LastFolder() const {
    return m_store ? m_store->value(kLastFolder).toString() : QString();
}

void WindowSettings::SetLastFolder(const QString& folder) {
    if (m_store && !folder.isEmpty()) {
        m_store->setValue(kLastFolder, folder);
    }
}

QVariant WindowSettings::Value(const QString& key, const QVariant& otherwise) const {
    return m_store ? m_store->value(key, otherwise) : otherwise;
}

void WindowSettings::SetValue(const QString& key, const QVariant& value) {
    if (m_store) {
        m_store->setValue(key, value);
    }
}

}  // namespace stimresp::frontpanel
