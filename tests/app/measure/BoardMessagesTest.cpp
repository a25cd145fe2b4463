// Messages of the board on the command line name what they refer to: the driver asked for
// and the drivers there are, the device that failed and the devices there are, a refused
// request's result code and its meaning.
#include <gtest/gtest.h>

#include <string>

#include "VerbTestSupport.h"
#include "app/measure/PanelSession.h"

namespace stimresp::app::measure {
namespace {

using testing::RunProgram;
using testing::TestFolder;

TEST(BoardMessages, AResultCodeIsGivenWithItsMeaning) {
    const struct {
        const char* status;
        const char* text;
    } cases[] = {
        {"Qualvex returned  109.", "result code 109 (bad clock source or period)"},
        {"Qualvex returned -5.", "result code -5 (unknown result code)"},
        {"Qualvex returned  113.", "result code 113 (initialisation failed)"},
        {"Qualvex did not confirm the stop.", "Qualvex did not confirm the stop."},
        {"Qualvex returned  99999.", "Qualvex returned  99999."},
        {"Qualvex returned  1x.", "Qualvex returned  1x."},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(BoardStatusText(c.status), c.text);
    }
}

TEST(BoardMessages, TheDriverAndTheDeviceAreNamedWithThoseThereAre) {
    const std::string devices =
        "the simulated board's devices are 0 (RC low-pass, corner 1 kHz), 1 (wire), 2 (resonant "
        "low-pass, 2 kHz, Q = 5), 3 (high-pass, corner 100 Hz) and 4 (soft clip, then the RC "
        "low-pass)\n";
    const std::string noDriver =
        "No driver opened. There is no driver \"bogus\" (STIMRESP_DAQ_DRIVER); the drivers are "
        "qualvex-sim and jack\n";
    const std::vector<std::string> sweep = {"sweep", "--from",   "100", "--to",
                                            "1000",  "--points", "3"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string driver;
        std::string err;
    };
    const Case cases[] = {
        {"measure, no such driver", {"measure"}, "bogus", "stimresp measure: " + noDriver},
        {"sweep, no such driver",
         {"sweep", "--device", "0", "--from", "100", "--to", "1000", "--points", "3"},
         "bogus",
         "stimresp sweep: " + noDriver},
        {"measure, no such device",
         {"measure", "--device", "9"},
         "",
         "stimresp measure: Error initializing qualvex-sim (device 9); " + devices},
        {"sweep, no such device",
         {"sweep", "--device", "5", "--from", "100", "--to", "1000", "--points", "3"},
         "",
         "stimresp sweep: Error initializing qualvex-sim (device 5); " + devices},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const testing::VerbRun r = RunProgram(c.args,
                                              {{"STIMRESP_SIM_SETTINGS", "clock=virtual"},
                                               {"STIMRESP_DAQ_DRIVER", c.driver},
                                               {"QT_QPA_PLATFORM", "offscreen"}},
                                              folder.Path());
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace stimresp::app::measure
