// Ctrl-C and SIGTERM during stimresp measure (simulated board, virtual clock), raised in the
// test process at a chosen status text: before the run nothing is measured; during a
// continuous run the run stops as Stop would, the last whole buffer is saved and analysed
// into the layout, and one line says how far it got; after the run the saves and the
// update are completed. Every case ends with exit code 128 + the signal and whole files.
#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "VerbTestSupport.h"
#include "app/Interrupt.h"
#include "app/Verbs.h"

namespace stimresp::app::measure {
namespace {

using testing::ReadFile;
using testing::TestFolder;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::VirtualBoardEnvironment);

// A stderr that raises `signal` in this thread once the count-th line starting with
// `status` has been written (with --verbose the verb prints every status text there as it
// passes).
class SignallingOutput : public std::stringbuf {
public:
    SignallingOutput(std::string status, int count, int signal)
        : m_status(std::move(status)), m_count(count), m_signal(signal) {}

protected:
    int sync() override {
        const std::string text = str();
        size_t seen = 0;
        for (size_t at = text.find(m_status); at != std::string::npos;
             at = text.find(m_status, at + 1)) {
            if (at == 0 || text[at - 1] == '\n') {
                ++seen;
            }
        }
        if (!m_raised && static_cast<int>(seen) >= m_count) {
            m_raised = true;
            ::raise(m_signal);
        }
        return 0;
    }

private:
    std::string m_status;
    int m_count;
    int m_signal;
    bool m_raised = false;
};

size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

TEST(MeasureInterrupt, StopsTheRunAndKeepsWhatItRead) {
    struct Case {
        const char* name;
        const char* status;  // the signal is raised after this status text
        int count;           // ... has passed this often
        int signal;
        const char* line;  // the one line on stderr (a regular expression)
        bool filesWritten;
        bool resultsPrinted;
    };
    const Case cases[] = {
        {"Ctrl-C at the start-up", "Initializing", 1, SIGINT,
         "stimresp measure: interrupted by Ctrl-C before the run: nothing was measured\n", false,
         false},
        {"Ctrl-C in the run", "Reading buffer", 3, SIGINT,
         "stimresp measure: interrupted by Ctrl-C after ([0-9]+) of 50 buffers: the saves and "
         "the update ran on the last whole buffer\n",
         true, true},
        {"SIGTERM in the run", "Reading buffer", 7, SIGTERM,
         "stimresp measure: interrupted by SIGTERM after ([0-9]+) of 50 buffers: the saves and "
         "the update ran on the last whole buffer\n",
         true, true},
        {"Ctrl-C in the update", "Performing FFT", 1, SIGINT,
         "stimresp measure: interrupted by Ctrl-C after the run: its saves and update were "
         "completed\n",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const std::string layout = folder / "layout.xlsx";
        ASSERT_EQ(testing::RunVerb(RunMakeLayoutVerb, {layout}).code, 0);
        const std::string before = ReadFile(layout);
        const std::string ai = folder / "ai.txt";
        const std::string both = folder / "both.txt";
        SignallingOutput buffer(c.status, c.count, c.signal);
        std::ostream err(&buffer);
        std::ostringstream out;
        const int code = RunMeasureVerb(
            std::vector<std::string>{"--samples", "1000", "--cycles", "10", "--continuous",
                                     "--buffers", "50", "--settle", "5", "--save-ai", ai,
                                     "--save-both", both, "--update-layout", layout, "--verbose"},
            out, err);
        EXPECT_EQ(code, 128 + c.signal);
        EXPECT_FALSE(Interrupt::Requested()) << "the handlers outlived the verb";
        std::smatch match;
        // The last line of stderr, after the status texts.
        std::string message = buffer.str();
        message = message.substr(message.rfind('\n', message.size() - 2) + 1);
        ASSERT_TRUE(std::regex_match(message, match, std::regex(c.line))) << message;
        if (match.size() > 1) {
            const int buffers = std::stoi(match[1]);
            EXPECT_GE(buffers, c.count);
            EXPECT_LT(buffers, 50);
        }
        EXPECT_EQ(std::filesystem::exists(ai), c.filesWritten);
        if (c.filesWritten) {
            // The last whole buffer: 1000 lines, and as many pairs.
            EXPECT_EQ(LineCount(ReadFile(ai)), 1000U);
            EXPECT_EQ(LineCount(ReadFile(both)), 1000U);
            EXPECT_NE(ReadFile(layout), before);
        } else {
            EXPECT_EQ(ReadFile(layout), before);
        }
        EXPECT_EQ(out.str().find("frequency (Hz):") != std::string::npos, c.resultsPrinted);
    }
}

// A signal in a run streamed to the continuous save: the run stops as Stop would, and the
// file holds every buffer read, each block whole, as many as the line says.
TEST(MeasureInterrupt, TheContinuousSaveKeepsEveryBufferRead) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "Ctrl-C" : "SIGTERM");
        TestFolder folder;
        const std::string file = folder / "continuous.txt";
        SignallingOutput buffer("Reading buffer", 9, signal);
        std::ostream err(&buffer);
        std::ostringstream out;
        const int code =
            RunMeasureVerb(std::vector<std::string>{"--samples", "1000", "--cycles", "10",
                                                    "--continuous", "--buffers", "1000000",
                                                    "--save-continuous", file, "--verbose"},
                           out, err);
        EXPECT_EQ(code, InterruptedExit(signal));
        std::string message = buffer.str();
        message = message.substr(message.rfind('\n', message.size() - 2) + 1);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(
            message, match,
            std::regex("stimresp measure: interrupted by (Ctrl-C|SIGTERM) after ([0-9]+) of "
                       "1000000 buffers: the saves and the update ran on the last whole "
                       "buffer; .*continuous.txt holds all ([0-9]+)\n")))
            << message;
        // The buffers read, and those the stop read after them.
        const size_t read = std::stoul(match[2]);
        const size_t held = std::stoul(match[3]);
        EXPECT_GE(held, read);
        EXPECT_LE(held, read + 2);
        const std::string text = ReadFile(file);
        EXPECT_EQ(LineCount(text), 1000 * held);
        EXPECT_TRUE(text.ends_with("\r\n"));
        EXPECT_NE(out.str().find("frequency (Hz):"), std::string::npos);
    }
}

}  // namespace
}  // namespace stimresp::app::measure
