// The panel core names the user's data folder by the XDG rule without Qt; the window's Qt
// names it through QStandardPaths::AppDataLocation. Both must be the same folder, for the
// program's name and no organisation, as the program runs (its QApplication is unnamed).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdlib>
#include <string>

#include "frontpanel/DefaultFiles.h"

namespace {

TEST(DataFolderTest, TheCoreAndQtNameTheSameFolder) {
    struct Case {
        const char* name;
        const char* xdgDataHome;  // null: unset
        const char* home;
    };
    // A relative XDG_DATA_HOME is left out: the base-directory rule ignores it, and the
    // core follows the rule, while Qt 6.4 takes it as it is.
    const Case cases[] = {
        {"XDG_DATA_HOME absolute", "/srv/data/me", "/home/me"},
        {"XDG_DATA_HOME unset", nullptr, "/home/me"},
        {"XDG_DATA_HOME empty", "", "/home/lab user"},
    };
    int argc = 1;
    char name[] = "stimresp";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdgDataHome != nullptr) {
            setenv("XDG_DATA_HOME", c.xdgDataHome, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        setenv("HOME", c.home, 1);
        const std::string qt =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
        EXPECT_EQ(stimresp::frontpanel::UserDataFolder(std::getenv("XDG_DATA_HOME"), c.home), qt);
    }
}

}  // namespace
