// One QApplication for the GUI tests of this folder, on the offscreen platform unless
// the environment names another, so the tests run without a display.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "workbook-view-test";
        static char* argv[] = {name, nullptr};
        m_application = new QApplication(argc, argv);
        // The offscreen platform's one complaint about every top-level window says
        // nothing about the code under test.
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                             const QString& message) {
            if (previous != nullptr && !message.contains(QStringLiteral("propagateSizeHints"))) {
                previous(type, context, message);
            }
        });
    }
    void TearDown() override {
        delete m_application;
        m_application = nullptr;
    }

private:
    QApplication* m_application = nullptr;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
