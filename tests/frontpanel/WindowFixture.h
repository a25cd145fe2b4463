#pragma once
// The window Acquire on Qt's offscreen platform, over the test board on its virtual clock:
// dialogs scripted, the end of the program recorded instead of leaving the event loop, every
// status text recorded in order. Clicks and keys go through QTest, so focus moves as it does
// for a user.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BoardForTests.h"
#include "common/Dialogs.h"
#include "frontpanel/window/Acquire.h"

namespace stimresp::frontpanel::testing {

// One QApplication for the whole test program, on the offscreen platform.
class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "frontpanel_window_tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    std::unique_ptr<QApplication> m_application;
};

class WindowFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kLimit{20};

    // Builds the window; with load, runs the start-up and shows the window, active.
    void Open(bool load = true) {
        FrontPanelOptions options;
        options.registry = &board.registry;
        options.programFolder = folder.Path();
        window = std::make_unique<Acquire>(dialogs, options);
        window->SetEndFunction([this](int code) { endCodes.push_back(code); });
        QObject::connect(window.get(), &Acquire::statusChanged, [this](const QString& text) {
            statuses.push_back(text.toStdString());
            if (onStatus) {
                onStatus(statuses.back());
            }
        });
        if (!load) {
            return;
        }
        window->Load();
        if (window->Ended()) {
            return;
        }
        window->show();
        QApplication::setActiveWindow(window.get());
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->isActiveWindow());
    }

    QWidget* W(Control control) const {
        return window->findChild<QWidget*>(
            QString::fromUtf8(ControlName(control).data(), ControlName(control).size()));
    }
    QLineEdit* Box(Control control) const { return qobject_cast<QLineEdit*>(W(control)); }
    QAbstractButton* Button(Control control) const {
        return qobject_cast<QAbstractButton*>(W(control));
    }
    std::string Status() const { return window->Text(Control::StatusLabel); }

    void ClickOn(Control control) { QTest::mouseClick(W(control), Qt::LeftButton); }
    // A click that runs once the current handler has returned.
    void ClickLater(Control control) {
        QMetaObject::invokeMethod(
            window.get(), [this, control] { ClickOn(control); }, Qt::QueuedConnection);
    }

    // Types the text into the box as a user would and leaves it with Tab.
    void EnterText(Control control, const std::string& text) {
        QLineEdit* box = Box(control);
        box->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(box->hasFocus());
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, QString::fromStdString(text));
        QTest::keyClick(box, Qt::Key_Tab);
        ASSERT_FALSE(box->hasFocus());
    }

    bool RunUntil(const std::function<bool()>& done) {
        return window->RunEventsUntil(
            done, std::chrono::duration_cast<std::chrono::milliseconds>(kLimit));
    }
    void RunToStopped() {
        ASSERT_TRUE(RunUntil([this] {
            return window->IsEnabled(Control::cmdStart) && Status() == "Stopped.";
        })) << "the run did not end; status "
            << Status();
    }

    void SetContinuousSave(const std::string& file) {
        ClickOn(Control::chkContinuous);
        ClickOn(Control::chkSaveContinuous);
        Box(Control::FileBoxBoth)->setText(QString::fromStdString(file));
    }

    size_t CountStatuses(const std::string& prefix) const {
        size_t count = 0;
        for (const std::string& status : statuses) {
            count += status.starts_with(prefix) ? 1 : 0;
        }
        return count;
    }

    TestBoard board;
    TemporaryFolder folder;
    common::ScriptedDialogs dialogs;
    std::vector<std::string> statuses;
    std::function<void(const std::string&)> onStatus;
    std::vector<int> endCodes;
    std::unique_ptr<Acquire> window;  // last: gone before the board
};

}  // namespace stimresp::frontpanel::testing
