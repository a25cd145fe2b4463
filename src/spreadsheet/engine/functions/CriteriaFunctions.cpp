#include "spreadsheet/engine/functions/FunctionDeclaration.h"

namespace stimresp::spreadsheet::engine::detail {

std::span<const FunctionDeclaration> CriteriaFunctions() {
    return {};
}

}  // namespace stimresp::spreadsheet::engine::detail
