#pragma once
// Running the measurement verbs for their tests: in the test process (the simulated board
// on the virtual clock, set before the board is first opened), or as the stimresp program
// with an environment of its own (injected faults); reading back their CSV and JSON.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/Verbs.h"
#include "support/TestFolders.h"

extern char** environ;

namespace stimresp::app::measure::testing {

// The virtual clock for every measurement in this process, and Qt on its offscreen
// platform for the Bode plot, unless the environment already says otherwise.
class VirtualBoardEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("STIMRESP_SIM_SETTINGS", "clock=virtual", 0);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
};

struct VerbRun {
    int code = -1;
    std::string out;
    std::string err;
};

inline VerbRun RunVerb(VerbFunction verb, const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = verb(args, out, err);
    return {code, out.str(), err.str()};
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::filesystem::path BuildFolder() {
    return stimresp::testing::BuildFolder();
}

// Runs the stimresp program with args and the environment changed by `environment`
// (a value of "" removes the variable); stdout and stderr captured through files in
// `folder`.
inline VerbRun RunProgram(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& environment,
                          const std::filesystem::path& folder) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : environment) {
        if (value.empty()) {
            variables.erase(name);
        } else {
            variables[name] = value;
        }
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const std::string outPath = (folder / "program-stdout.txt").string();
    const std::string errPath = (folder / "program-stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv = {STIMRESP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    VerbRun run;
    pid_t child = 0;
    if (posix_spawn(&child, STIMRESP_PROGRAM, &actions, nullptr, pointers.data(), envp.data()) ==
        0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

// A CSV file as rows of fields by the heading's names.
struct CsvTable {
    std::vector<std::string> heading;
    std::vector<std::map<std::string, std::string>> rows;

    double Number(size_t row, const std::string& column) const {
        return std::stod(rows.at(row).at(column));
    }
};

inline std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

inline CsvTable ReadCsv(const std::filesystem::path& path) {
    CsvTable table;
    std::istringstream in(ReadFile(path));
    std::string line;
    if (!std::getline(in, line)) {
        return table;
    }
    table.heading = SplitFields(line);
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = SplitFields(line);
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < table.heading.size() && i < fields.size(); ++i) {
            row[table.heading[i]] = fields[i];
        }
        table.rows.push_back(row);
    }
    return table;
}

// A private folder for one test.
class TestFolder {
public:
    TestFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        for (char& c : name) {
            if (c == '/') {
                c = '-';
            }
        }
        m_path = std::filesystem::temp_directory_path() /
                 ("stimresp-measure-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace stimresp::app::measure::testing
