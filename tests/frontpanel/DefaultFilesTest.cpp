// Where the default files go: beside a program in a build tree, in the user's data folder
// for an installed program, with the layout workbook copied there once and kept after.
#include "frontpanel/DefaultFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "BoardForTests.h"
#include "HeadlessFixture.h"

namespace stimresp::frontpanel {
namespace {

using testing::ReadFile;
using testing::TemporaryFolder;

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

TEST(UserDataFolderTest, FollowsTheXdgRule) {
    struct Case {
        const char* name;
        const char* xdgDataHome;
        const char* home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME absolute", "/data/me", "/home/me", "/data/me/stimresp"},
        {"XDG_DATA_HOME unset", nullptr, "/home/me", "/home/me/.local/share/stimresp"},
        {"XDG_DATA_HOME empty", "", "/home/me", "/home/me/.local/share/stimresp"},
        // The base-directory rule: a relative XDG_DATA_HOME is ignored.
        {"XDG_DATA_HOME relative", "data", "/home/me", "/home/me/.local/share/stimresp"},
        {"HOME relative", nullptr, "me", ""},
        {"neither", nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UserDataFolder(c.xdgDataHome, c.home), c.expected);
    }
}

// An installed prefix (PREFIX/bin with PREFIX/share/stimresp/layout.xlsx) and a user data
// folder, both in a fresh temporary folder.
class DefaultFileFolderTest : public ::testing::Test {
protected:
    void InstallTemplate(const std::string& content = "the template") {
        WriteFile(prefix / "share" / "stimresp" / "layout.xlsx", content);
        std::filesystem::create_directories(bin);
    }

    TemporaryFolder root;
    std::filesystem::path prefix = root.Path() / "usr";
    std::filesystem::path bin = prefix / "bin";
    std::filesystem::path data = root.Path() / "home" / ".local" / "share" / "stimresp";
};

TEST_F(DefaultFileFolderTest, ABuildTreeKeepsTheFilesBesideTheProgram) {
    const std::filesystem::path program = root.Path() / "build" / "src" / "app";
    std::filesystem::create_directories(program);
    EXPECT_EQ(DefaultFileFolder(program, data), program);
    EXPECT_FALSE(std::filesystem::exists(data));
}

TEST_F(DefaultFileFolderTest, AFolderNamedBinWithoutTheTemplateIsNotAnInstallation) {
    std::filesystem::create_directories(bin);
    EXPECT_FALSE(IsInstalledProgramFolder(bin));
    EXPECT_EQ(DefaultFileFolder(bin, data), bin);
}

TEST_F(DefaultFileFolderTest, AnInstalledProgramCopiesTheLayoutIntoTheDataFolder) {
    InstallTemplate();
    ASSERT_TRUE(IsInstalledProgramFolder(bin));
    EXPECT_EQ(DefaultFileFolder(bin, data), data);
    EXPECT_EQ(ReadFile(data / "layout.xlsx"), "the template");
    // Nothing else is left there (no temporary copy), and the template is as it was.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(ReadFile(LayoutTemplate(bin)), "the template");
}

TEST_F(DefaultFileFolderTest, TheUsersLayoutIsNeverReplaced) {
    InstallTemplate("the new template");
    WriteFile(data / "layout.xlsx", "the user's log");
    EXPECT_EQ(DefaultFileFolder(bin, data), data);
    EXPECT_EQ(ReadFile(data / "layout.xlsx"), "the user's log");

    // A dangling link in its place is the user's too: left as it is.
    std::filesystem::remove(data / "layout.xlsx");
    std::filesystem::create_symlink(root.Path() / "elsewhere.xlsx", data / "layout.xlsx");
    EXPECT_EQ(DefaultFileFolder(bin, data), data);
    EXPECT_TRUE(std::filesystem::is_symlink(data / "layout.xlsx"));
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "elsewhere.xlsx"));
}

TEST_F(DefaultFileFolderTest, AProgramFolderThatCannotBeWrittenUsesTheDataFolder) {
    // A folder that does not exist cannot be written, for root too.
    const std::filesystem::path gone = root.Path() / "gone";
    EXPECT_EQ(DefaultFileFolder(gone, data), data);
    EXPECT_TRUE(std::filesystem::is_directory(data));
    EXPECT_FALSE(std::filesystem::exists(data / "layout.xlsx"));  // no template to copy
}

TEST_F(DefaultFileFolderTest, NoDataFolderKeepsTheProgramFolder) {
    InstallTemplate();
    EXPECT_EQ(DefaultFileFolder(bin, {}), bin);
}

// Sets an environment variable for the scope of the object, then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The panel's file boxes of an installed program point into XDG_DATA_HOME/stimresp.
class InstalledPanelTest : public testing::HeadlessFixture {};

TEST_F(InstalledPanelTest, TheFileBoxesPointIntoTheDataFolder) {
    const std::filesystem::path bin = folder.Path() / "usr" / "bin";
    const std::filesystem::path dataHome = folder.Path() / "data";
    WriteFile(LayoutTemplate(bin), "the template");
    std::filesystem::create_directories(bin);
    const ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.string());

    FrontPanelOptions options;
    options.registry = &board.registry;
    options.programFolder = bin;
    core = std::make_unique<FrontPanel>(panel, dialogs, options);
    core->Load();

    const std::filesystem::path data = dataHome / "stimresp";
    EXPECT_EQ(panel.Text(Control::FileBoxIn), (data / "ai.txt").string());
    EXPECT_EQ(panel.Text(Control::FileBoxOut), (data / "ao.txt").string());
    EXPECT_EQ(panel.Text(Control::FileBoxBoth), (data / "aiao.txt").string());
    EXPECT_EQ(panel.Text(Control::FileBoxExcelLink), (data / "layout.xlsx").string());
    EXPECT_EQ(panel.Text(Control::FileBoxSaveAsExcel), (data / "rawdata.xlsx").string());
    EXPECT_EQ(ReadFile(data / "layout.xlsx"), "the template");
}

}  // namespace
}  // namespace stimresp::frontpanel
