#pragma once
// The JACK driver's settings: which server, and for each logical device the ports that its
// output is connected to and that its response (and optionally a reference) is read from,
// with the volts at full scale. Read from STIMRESP_JACK_SETTINGS when the driver is created.
//
// Pure data and parsing; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stimresp::daq::jack {

inline constexpr const char* kJackSettingsVariable = "STIMRESP_JACK_SETTINGS";
inline constexpr int16_t kMaxJackDevice = 15;  // devices 0 to 15 can be given ports

struct DevicePorts {
    // The ports the device's output is connected to (one or more; a real interface usually
    // has one, a test graph feeds the circuit and the reference loop from the same output).
    std::vector<std::string> outputs;
    std::string input;                     // the port the response is read from
    std::optional<std::string> reference;  // the port that carries the output looped back
    double voltsOut = 1.0;                 // volts at full scale of the output (sample 1.0)
    double voltsIn = 1.0;                  // volts at full scale of the input
    // The ports were not given: device 0 then takes the server's first playback port and
    // first two capture ports (the second as the reference) when it is initialised.
    bool serverDefaults = false;
};

struct JackSettings {
    std::optional<std::string> server;  // nothing: the default server
    std::map<int16_t, DevicePorts> devices;
};

// Reads "key=value" items separated by commas, blanks around them ignored:
//   server=<name>  dD.output=<port>[+<port>...]  dD.input=<port>  dD.reference=<port>
//   dD.volts-out=<volts>  dD.volts-in=<volts>
// D is a device number 0 to kMaxJackDevice. A device with some keys needs both an output and
// an input. Device 0 without any key takes the server's default ports. Returns nothing when
// any item is bad, with one line per bad item in errors (all of them, in the order given).
std::optional<JackSettings> ParseJackSettings(std::string_view text,
                                              std::vector<std::string>& errors);

}  // namespace stimresp::daq::jack
