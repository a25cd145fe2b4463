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
        for (auto family : {MathFunctions(), TrigFunctions(), LogicFunctions(),
                            InformationFunctions(), StatisticsFunctions(), ComplexFunctions(),
                            TextFunctions(), EngineeringFunctions(), FinancialFunctions()}) {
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
    // "_xlfn.IFNA": files name the newer functions with a prefix.
    constexpr std::string_view kPrefix = "_xlfn.";
    if (name.size() > kPrefix.size() &&
        common::EqualsIgnoringAsciiCase(name.substr(0, kPrefix.size()), kPrefix)) {
        name.remove_prefix(kPrefix.size());
    }
    const auto& registry = TheRegistry();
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
