#include "app/Options.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace stimresp::app {

std::optional<std::string> ParsedOptions::Value(std::string_view name) const {
    const auto it = values.find(name);
    if (it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

ParsedOptions ParseOptions(std::span<const std::string> args, std::span<const OptionSpec> specs,
                           size_t maxPositional) {
    ParsedOptions parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (parsed.positional.size() >= maxPositional) {
                throw std::invalid_argument("unexpected argument \"" + arg + "\"");
            }
            parsed.positional.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto spec = std::find_if(specs.begin(), specs.end(),
                                       [&](const OptionSpec& s) { return s.name == name; });
        if (spec == specs.end()) {
            throw std::invalid_argument("unknown option --" + name);
        }
        if (spec->valueName.empty()) {
            if (inlineValue) {
                throw std::invalid_argument("option --" + name + " takes no value");
            }
            parsed.values[name] = "";
        } else if (inlineValue) {
            parsed.values[name] = *inlineValue;
        } else {
            if (i + 1 >= args.size()) {
                throw std::invalid_argument("option --" + name + " needs a value");
            }
            parsed.values[name] = args[++i];
        }
    }
    return parsed;
}

std::optional<ParsedOptions> ParseVerbOptions(std::string_view verb,
                                              std::span<const std::string> args,
                                              std::span<const OptionSpec> specs, std::ostream& err,
                                              size_t maxPositional) {
    try {
        return ParseOptions(args, specs, maxPositional);
    } catch (const std::invalid_argument& e) {
        ReportUsageError(verb, e.what(), err);
        return std::nullopt;
    }
}

void ReportUsageError(std::string_view verb, std::string_view what, std::ostream& err) {
    err << "stimresp " << verb << ": " << what << " (see stimresp " << verb << " --help)\n";
}

std::string HelpText(std::string_view verb, std::string_view usage, std::string_view summary,
                     std::span<const OptionSpec> specs) {
    std::string text = "usage: stimresp " + std::string(verb) + " " + std::string(usage) + "\n\n" +
                       std::string(summary) + "\n";
    if (!specs.empty()) {
        text += "\noptions:\n";
    }
    for (const auto& s : specs) {
        std::string left = "  --" + std::string(s.name);
        if (!s.valueName.empty()) {
            left += " " + std::string(s.valueName);
        }
        if (left.size() < 24) {
            left.resize(24, ' ');
        } else {
            left += "  ";
        }
        text += left + std::string(s.description) + "\n";
    }
    text += "  --help                this text\n";
    return text;
}

}  // namespace stimresp::app
