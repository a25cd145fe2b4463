#include "app/VerbCommand.h"

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>

#include "app/Printable.h"
#include "common/Trim.h"

namespace stimresp::app {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// "--name" of an argument "--name=value" or "--name"; empty for anything else.
std::string_view OptionName(std::string_view arg) {
    if (arg.size() < 3 || !arg.starts_with("--")) {
        return {};
    }
    return arg.substr(0, arg.find('='));
}

// An argument that CLI11 would read as an option rather than as a value.
bool LooksLikeOption(std::string_view arg) {
    return !OptionName(arg).empty();
}

// The help as "Usage: ..." first, then the description, the arguments and the options.
class VerbHelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) +
               make_groups(app, mode) + make_footer(app);
    }
};

}  // namespace

bool IsNumberText(std::string_view text) {
    text = common::Trim(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const size_t exponentStart = i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
        }
        if (i == exponentStart) {
            return false;
        }
    }
    return i == text.size();
}

VerbCommand::VerbCommand(std::string_view verb, std::string_view description)
    : m_verb(verb), m_app(std::string(description), "stimresp " + std::string(verb)) {
    // Unknown options and stray arguments are collected and reported by Parse, with the
    // argument named as it was given.
    m_app.allow_extras();
    auto formatter = std::make_shared<VerbHelpFormatter>();
    formatter->column_width(26);
    m_app.formatter(formatter);
}

CLI::Option* VerbCommand::AddNumberOption(const std::string& name, std::optional<std::string>& text,
                                          const std::string& valueName,
                                          const std::string& description) {
    m_numbers.push_back({name, &text});
    return AddTextOption(name, text, valueName, description);
}

CLI::Option* VerbCommand::AddTextOption(const std::string& name, std::optional<std::string>& text,
                                        const std::string& valueName,
                                        const std::string& description) {
    return m_app.add_option(name, text, description)->type_name(valueName);
}

std::optional<std::string> VerbCommand::CheckOptionForms(std::span<const std::string> args) {
    std::map<std::string, int, std::less<>> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            break;
        }
        const std::string_view name = OptionName(arg);
        if (name.empty()) {
            continue;
        }
        const CLI::Option* option = m_app.get_option_no_throw(std::string(name));
        if (option == nullptr || option == m_app.get_help_ptr()) {
            continue;  // unknown ones are CLI11's extras, reported after the parse
        }
        if (++seen[std::string(name)] > 1) {
            return std::string(name) + " is given more than once";
        }
        const bool inlineValue = arg.size() > name.size();
        if (option->get_items_expected_max() == 0) {
            if (inlineValue) {
                return std::string(name) + " takes no value";
            }
            continue;
        }
        if (inlineValue) {
            if (arg.size() == name.size() + 1) {
                return std::string(name) + " needs a value";
            }
            continue;
        }
        if (i + 1 >= args.size() || LooksLikeOption(args[i + 1])) {
            return std::string(name) + " needs a value";
        }
        ++i;
    }
    return std::nullopt;
}

std::optional<std::string> VerbCommand::CheckNumbers() const {
    for (const NumberOption& number : m_numbers) {
        if (*number.text && !IsNumberText(**number.text)) {
            std::string what = number.name + " needs a number, got " + Quoted(**number.text);
            if ((*number.text)->find(',') != std::string::npos) {
                what += " (\".\" is the decimal point)";
            }
            return what;
        }
    }
    return std::nullopt;
}

std::optional<int> VerbCommand::Parse(std::span<const std::string> args, std::ostream& out,
                                      std::ostream& err) {
    if (std::find_if(args.begin(), args.end(), [](const std::string& a) {
            return a == "--help" || a == "-h";
        }) != args.end()) {
        out << m_app.help();
        return 0;
    }
    if (const auto problem = CheckOptionForms(args)) {
        ReportUsageError(*problem, err);
        return 2;
    }
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        m_app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        ReportUsageError(error.what(), err);
        return 2;
    }
    if (const std::vector<std::string> extras = m_app.remaining(); !extras.empty()) {
        const std::string& first = extras.front();
        const bool optionLike = first.size() > 1 && first[0] == '-' && !IsNumberText(first);
        ReportUsageError(optionLike
                             ? "unknown option " + std::string(first.substr(0, first.find('=')))
                             : "unexpected argument " + Quoted(first),
                         err);
        return 2;
    }
    if (const auto problem = CheckNumbers()) {
        ReportUsageError(*problem, err);
        return 2;
    }
    return std::nullopt;
}

void VerbCommand::ReportUsageError(std::string_view what, std::ostream& err) const {
    err << "stimresp " << m_verb << ": " << Printable(what) << " (see stimresp " << m_verb
        << " --help)\n";
}

void VerbCommand::ReportFailure(std::string_view what, std::ostream& err) const {
    err << "stimresp " << m_verb << ": " << Printable(what) << "\n";
}

}  // namespace stimresp::app
