#pragma once
// The window's five file-name boxes as a user reaches them: each shows its whole path in a
// tooltip (the box shows only what fits), and a double click opens a file dialog on the
// box's path; the name chosen there becomes the box's text. Everything else about the boxes
// stays theirs: the panel reads the text when a command runs, as before. The dialogs start
// in the box's folder when it exists, else in the last folder chosen (kept in the settings).
//
// GUI thread only.

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QLineEdit;

namespace stimresp::frontpanel {

class WindowSettings;

class FileBoxBrowsing final : public QObject {
public:
    // What the box is for, which sets the dialog's kind and filter.
    enum class Kind { TextToSave, WorkbookToSave, WorkbookToOpen };

    // Asks for a file: given the box's kind, the dialog's title and the path to start from;
    // returns the chosen path, empty when the user cancelled.
    using Chooser = std::function<QString(Kind kind, const QString& title, const QString& start)>;

    FileBoxBrowsing(WindowSettings& settings, QObject* parent);

    void Add(QLineEdit* box, Kind kind, const QString& title);
    // Replaces the file dialog (tests).
    void SetChooser(Chooser chooser) { m_chooser = std::move(chooser); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Box {
        QLineEdit* box;
        Kind kind;
        QString title;
    };
    void Browse(const Box& box);
    QString StartPath(const QString& text) const;

    WindowSettings& m_settings;
    Chooser m_chooser;
    std::vector<Box> m_boxes;
};

}  // namespace stimresp::frontpanel
