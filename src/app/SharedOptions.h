#pragma once
// Options that several verbs declare alike, with one name and one help text each.

#include <CLI/CLI.hpp>

namespace stimresp::app {

// --verbose: the panel's status texts on stderr as they pass.
inline CLI::Option* AddVerboseFlag(CLI::App& cli, bool& verbose) {
    return cli.add_flag("--verbose", verbose, "print the panel's status texts on stderr");
}

// --json: one object on stdout instead of the text.
inline CLI::Option* AddJsonFlag(CLI::App& cli, bool& json) {
    return cli.add_flag("--json", json, "print one JSON object instead of text");
}

}  // namespace stimresp::app
