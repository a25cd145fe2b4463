// All families in one table, looked up by name in any case.
#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

// The functions of the engine's families that files name with "_xlfn." (the file
// formats' list of functions added since 2010).
constexpr std::string_view kPrefixedInFiles[] = {
    "AGGREGATE",
    "CEILING.MATH",
    "CEILING.PRECISE",
    "CONCAT",
    "COVARIANCE.P",
    "COVARIANCE.S",
    "DAYS",
    "FLOOR.MATH",
    "FLOOR.PRECISE",
    "FORECAST.LINEAR",
    "IFNA",
    "IFS",
    "ISFORMULA",
    "ISOWEEKNUM",
    "MAXIFS",
    "MINIFS",
    "MODE.SNGL",
    "PERCENTILE.INC",
    "PERCENTILE.EXC",
    "QUARTILE.INC",
    "QUARTILE.EXC",
    "RANK.EQ",
    "RANK.AVG",
    "STDEV.P",
    "STDEV.S",
    "SWITCH",
    "TEXTJOIN",
    "UNICHAR",
    "UNICODE",
    "VAR.P",
    "VAR.S",
    "XOR",
    "NUMBERVALUE",
    "SHEET",
    "SHEETS",
    "FORMULATEXT",
    "BITAND",
    "BITOR",
    "BITXOR",
    "BITLSHIFT",
    "BITRSHIFT",
    "ERF.PRECISE",
    "ERFC.PRECISE",
    "GAMMALN.PRECISE",
    "COT",
    "COTH",
    "CSC",
    "CSCH",
    "SEC",
    "SECH",
    "ACOT",
    "ACOTH",
    "ARABIC",
    "BASE",
    "DECIMAL",
    "COMBINA",
    "PERMUTATIONA",
    "PDURATION",
    "RRI",
};

struct Registry {
    std::vector<const FunctionDeclaration*> specs;
    std::unordered_map<std::string, uint16_t> byName;
    std::vector<bool> prefixed;

    Registry() {
        for (auto family :
             {MathFunctions(), TrigFunctions(), LogicFunctions(), InformationFunctions(),
              StatisticsFunctions(), ComplexFunctions(), TextFunctions(), LookupFunctions(),
              CriteriaFunctions(), DateFunctions(), EngineeringFunctions(), FinancialFunctions()}) {
            for (const FunctionDeclaration& spec : family) {
                byName.emplace(std::string(spec.name), static_cast<uint16_t>(specs.size()));
                specs.push_back(&spec);
                prefixed.push_back(std::find(std::begin(kPrefixedInFiles),
                                             std::end(kPrefixedInFiles),
                                             spec.name) != std::end(kPrefixedInFiles));
            }
        }
    }
};

const Registry& TheRegistry() {
    static const Registry registry;
    return registry;
}

}  // namespace

std::optional<uint16_t> FindFunction(std::string_view name) {
    const auto& registry = TheRegistry();
    // Files name the functions added since 2010 with a prefix ("_xlfn.STDEV.S").
    for (std::string_view prefix : {"_xlfn.", "_xlws."}) {
        if (name.size() > prefix.size() &&
            common::EqualsIgnoringAsciiCase(name.substr(0, prefix.size()), prefix)) {
            name.remove_prefix(prefix.size());
        }
    }
    const auto it = registry.byName.find(common::ToAsciiUpper(name));
    if (it == registry.byName.end()) {
        return std::nullopt;
    }
    return it->second;
}

const FunctionDeclaration& FunctionAt(uint16_t index) {
    return *TheRegistry().specs[index];
}

bool PrefixedInFiles(uint16_t index) {
    return TheRegistry().prefixed[index];
}

std::span<const FunctionDeclaration* const> FunctionTable() {
    return TheRegistry().specs;
}

}  // namespace stimresp::spreadsheet::engine::detail
