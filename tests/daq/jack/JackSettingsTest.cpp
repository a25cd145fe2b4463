#include "daq/jack/JackSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stimresp::daq::jack {
namespace {

TEST(JackSettings, ReadsServerPortsReferenceAndVolts) {
    std::vector<std::string> errors;
    const auto settings = ParseJackSettings(
        " server=lab , d0.output=rc:in+ref:in, d0.input=rc:out, d0.reference=ref:out,"
        "d0.volts-out=2.5, d0.volts-in=0.5, d3.output=system:playback_2, "
        "d3.input=system:capture_1",
        errors);
    ASSERT_TRUE(settings) << errors.front();
    EXPECT_EQ(settings->server, "lab");
    const DevicePorts& d0 = settings->devices.at(0);
    EXPECT_EQ(d0.outputs, (std::vector<std::string>{"rc:in", "ref:in"}));
    EXPECT_EQ(d0.input, "rc:out");
    EXPECT_EQ(d0.reference, "ref:out");
    EXPECT_EQ(d0.voltsOut, 2.5);
    EXPECT_EQ(d0.voltsIn, 0.5);
    EXPECT_FALSE(d0.serverDefaults);
    const DevicePorts& d3 = settings->devices.at(3);
    EXPECT_FALSE(d3.reference);
    EXPECT_EQ(d3.voltsOut, 1.0);
    EXPECT_FALSE(settings->devices.contains(1));
}

TEST(JackSettings, DeviceZeroTakesTheServersPortsWhenNoneAreGiven) {
    for (const char* text : {"", "server=x", "d2.output=a:b,d2.input=c:d"}) {
        SCOPED_TRACE(text);
        std::vector<std::string> errors;
        const auto settings = ParseJackSettings(text, errors);
        ASSERT_TRUE(settings);
        EXPECT_TRUE(settings->devices.at(0).serverDefaults);
    }
}

TEST(JackSettings, ReportsEveryBadItemAtOnce) {
    std::vector<std::string> errors;
    const auto settings = ParseJackSettings(
        "d0.output=nocolon, colour=blue, d1.volts-in=-2, d16.input=a:b, server=, novalue,"
        "d2.input=x:y, d4.output=a:b+, d5.gain=3",
        errors);
    EXPECT_FALSE(settings);
    const std::vector<std::string> expected = {
        "bad JACK setting \"d0.output=nocolon\": not a port name of the form client:port",
        "bad JACK setting \"colour=blue\": unknown key",
        "bad JACK setting \"d1.volts-in=-2\": not a number of volts",
        "bad JACK setting \"d16.input=a:b\": unknown key",
        "bad JACK setting \"server=\": the server's name is empty",
        "bad JACK setting \"novalue\": not key=value",
        "bad JACK setting \"d4.output=a:b+\": not a port name",
        "bad JACK setting \"d5.gain=3\": unknown key",
        "device 0 has no input port (d0.input)",
        "device 1 has no output port (d1.output)",
        "device 1 has no input port (d1.input)",
        "device 2 has no output port (d2.output)",
        "device 4 has no input port (d4.input)",
        "device 5 has no output port (d5.output)",
        "device 5 has no input port (d5.input)",
    };
    ASSERT_EQ(errors.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(errors[i].starts_with(expected[i])) << i << ": " << errors[i];
    }
}

}  // namespace
}  // namespace stimresp::daq::jack
