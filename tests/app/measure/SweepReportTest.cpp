// What the sweep's report says of what was measured: the Bode plot's title names the range
// and the points of a whole sweep, and of an interrupted one how far it got and the range
// it measured, not the range it was asked for.
#include "app/report/SweepReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stimresp::app {
namespace {

measure::SweepRow Row(float frequencyHz, bool refined = false) {
    measure::SweepRow row;
    row.frequencyHz = frequencyHz;
    row.refined = refined;
    return row;
}

TEST(SweepReportTest, ThePlotTitleSaysWhatWasMeasured) {
    SweepParameters parameters;
    parameters.device = 2;
    parameters.grid.fromHz = 10;
    parameters.grid.toHz = 20000;
    const struct {
        const char* name;
        std::vector<measure::SweepRow> rows;
        size_t gridPoints;
        bool interrupted;
        const char* title;
    } cases[] = {
        {"whole", {Row(10), Row(20000)}, 31, false, "Device 2: 10 Hz to 20000 Hz, 31 points"},
        {"whole, refined",
         {Row(10), Row(1979.6F, true), Row(1980.5F, true), Row(20000)},
         31,
         false,
         "Device 2: 10 Hz to 20000 Hz, 31 points, 2 refined"},
        {"interrupted on the grid",
         {Row(10), Row(12.8835F), Row(16.5985F), Row(21.3847F), Row(27.551F)},
         5,
         true,
         "Device 2: interrupted after 5 of 31 points, measured 10 Hz to 27.551 Hz"},
        {"interrupted in the refinement",
         {Row(10), Row(1979.6F, true), Row(20000)},
         31,
         true,
         "Device 2: interrupted after 31 of 31 points, measured 10 Hz to 20000 Hz, 1 refined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        measure::SweepOutcome outcome;
        outcome.rows = c.rows;
        outcome.gridPointsMeasured = c.gridPoints;
        outcome.interrupted = c.interrupted;
        EXPECT_EQ(SweepPlotTitle(parameters, 31, outcome), c.title);
    }
}

}  // namespace
}  // namespace stimresp::app
