#include "frontpanel/window/FileBoxBrowsing.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "frontpanel/window/WindowSettings.h"

namespace stimresp::frontpanel {
namespace {

QString FilterOf(FileBoxBrowsing::Kind kind) {
    if (kind == FileBoxBrowsing::Kind::TextToSave) {
        return QStringLiteral("Text files (*.txt);;All files (*)");
    }
    return QStringLiteral("Workbooks (*.xlsx);;All files (*)");
}

QString AskWithFileDialog(QWidget* parent, FileBoxBrowsing::Kind kind, const QString& title,
                          const QString& start) {
    if (kind == FileBoxBrowsing::Kind::WorkbookToOpen) {
        return QFileDialog::getOpenFileName(parent, title, start, FilterOf(kind));
    }
    // Whether an existing file is overwritten or appended to is the panel's option buttons'
    // business, so the dialog does not ask.
    return QFileDialog::getSaveFileName(parent, title, start, FilterOf(kind), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

}  // namespace

FileBoxBrowsing::FileBoxBrowsing(WindowSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings) {}

void FileBoxBrowsing::Add(QLineEdit* box, Kind kind, const QString& title) {
    m_boxes.push_back({box, kind, title});
    box->setToolTip(box->text());
    connect(box, &QLineEdit::textChanged, box,
            [box](const QString& text) { box->setToolTip(text); });
    box->installEventFilter(this);
}

bool FileBoxBrowsing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (const Box& box : m_boxes) {
            if (box.box == watched && box.box->isEnabled()) {
                Browse(box);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

QString FileBoxBrowsing::StartPath(const QString& text) const {
    const QFileInfo current(text);
    if (!text.isEmpty() && current.absoluteDir().exists()) {
        return current.absoluteFilePath();
    }
    const QString last = m_settings.LastFolder();
    return last.isEmpty() ? current.fileName() : last + QLatin1Char('/') + current.fileName();
}

void FileBoxBrowsing::Browse(const Box& box) {
    const QString start = StartPath(box.box->text());
    const QString chosen = m_chooser
                               ? m_chooser(box.kind, box.title, start)
                               : AskWithFileDialog(box.box->window(), box.kind, box.title, start);
    if (chosen.isEmpty()) {
        return;
    }
    box.box->setText(chosen);
    m_settings.SetLastFolder(QFileInfo(chosen).absolutePath());
}

}  // namespace stimresp::frontpanel
