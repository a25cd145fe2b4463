// All families in one table, looked up by name in any case.
#include <string>
#include <unordered_map>
#include <vector>

#include "common/AsciiCase.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

struct Registry {
    std::vector<const FunctionDeclaration*> specs;
    std::unordered_map<std::string, uint16_t> byName;

    Registry() {
        for (auto family :
             {MathFunctions(), TrigFunctions(), LogicFunctions(), InformationFunctions(),
              StatisticsFunctions(), ComplexFunctions(), TextFunctions(), LookupFunctions(),
              CriteriaFunctions(), DateFunctions(), EngineeringFunctions(), FinancialFunctions()}) {
            for (const FunctionDeclaration& spec : family) {
                byName.emplace(std::string(spec.name), static_cast<uint16_t>(specs.size()));
                specs.push_back(&spec);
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

std::span<const FunctionDeclaration* const> FunctionTable() {
    return TheRegistry().specs;
}

}  // namespace stimresp::spreadsheet::engine::detail
