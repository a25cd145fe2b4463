#include "frontpanel/window/QtDialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace stimresp::frontpanel {

QString DialogText(std::string_view text) {
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

QWidget* QtDialogs::Parent() const {
    return (m_parent != nullptr && m_parent->isVisible()) ? m_parent.data() : nullptr;
}

common::DialogAnswer QtDialogs::Message(std::string_view text, common::DialogButtons buttons,
                                        std::string_view title) {
    const bool yesNo = buttons == common::DialogButtons::YesNo;
    QMessageBox box(QMessageBox::NoIcon, DialogText(title), DialogText(text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, Parent());
    box.setWindowModality(Qt::ApplicationModal);
    const int pressed = box.exec();
    if (!yesNo) {
        return common::DialogAnswer::Ok;
    }
    return pressed == QMessageBox::Yes ? common::DialogAnswer::Yes : common::DialogAnswer::No;
}

std::string QtDialogs::Input(std::string_view prompt, std::string_view title,
                             std::string_view defaultText) {
    bool accepted = false;
    const QString answer =
        QInputDialog::getText(Parent(), DialogText(title), DialogText(prompt), QLineEdit::Normal,
                              DialogText(defaultText), &accepted);
    return accepted ? answer.toStdString() : std::string();
}

}  // namespace stimresp::frontpanel
