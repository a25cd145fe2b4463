#pragma once
// The options and help of one command-line verb, on CLI11. A verb builds one VerbCommand,
// declares its options on Cli() (CLI11's own calls) or through the helpers below, and
// calls Parse:
//
//     VerbCommand command("stimulus", "Prints the stimulus samples ...");
//     std::optional<std::string> samples;
//     command.AddNumberOption("--samples", samples, "N", "number of samples");
//     bool json = false;
//     command.Cli().add_flag("--json", json, "print one JSON object");
//     if (const auto done = command.Parse(args, out, err)) {
//         return *done;  // --help printed, or a usage error reported
//     }
//
// The options are read strictly: an unknown option, a stray argument, an option given
// twice, a flag given a value ("--json=1"), an option without its value ("--samples" at
// the end, "--samples=", or "--samples --cycles 3") and a number option whose value is
// not a number in full are usage errors, reported as one line on err:
//   stimresp stimulus: --amplitude needs a number, got "abc" (see stimresp stimulus --help)
// A value that starts with "--" is taken only in the "--name=value" form.

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stimresp::app {

class VerbCommand {
public:
    // description: the paragraph of the verb's --help, after the usage line.
    VerbCommand(std::string_view verb, std::string_view description);

    CLI::App& Cli() { return m_app; }
    const std::string& Verb() const { return m_verb; }

    // An option whose value must be a number in full: optional sign, digits with at most
    // one ".", an optional exponent ("1e-3"), blanks around it allowed. The text is kept
    // as given, for the parameter rules that read it.
    CLI::Option* AddNumberOption(const std::string& name, std::optional<std::string>& text,
                                 const std::string& valueName, const std::string& description);
    // An option with any text as its value.
    CLI::Option* AddTextOption(const std::string& name, std::optional<std::string>& text,
                               const std::string& valueName, const std::string& description);

    // Reads args (the arguments after the verb's name). Returns nothing when the verb is
    // to go on; otherwise the exit code to return: 0 after printing the help on out, 2
    // after reporting a usage error on err.
    std::optional<int> Parse(std::span<const std::string> args, std::ostream& out,
                             std::ostream& err);

    // "stimresp VERB: <what> (see stimresp VERB --help)", with what made printable.
    void ReportUsageError(std::string_view what, std::ostream& err) const;
    // "stimresp VERB: <what>", with what made printable: a failure that is not a usage
    // error (a file that cannot be read, a save that failed).
    void ReportFailure(std::string_view what, std::ostream& err) const;

private:
    // The usage error of args that CLI11 would take in a way the user did not mean.
    std::optional<std::string> CheckOptionForms(std::span<const std::string> args);
    std::optional<std::string> CheckNumbers() const;

    std::string m_verb;
    CLI::App m_app;
    struct NumberOption {
        std::string name;
        const std::optional<std::string>* text;
    };
    std::vector<NumberOption> m_numbers;
};

// Whether text is a number in full, as AddNumberOption takes it.
bool IsNumberText(std::string_view text);

}  // namespace stimresp::app
