#pragma once
// Worksheet functions declared as data. Each family (math, trig, logic, information,
// statistics, complex numbers, text, lookup, criteria, engineering, financial) lists its functions
// in a table of FunctionDeclaration: the name, the arity and the kind of each argument. The
// evaluator checks nothing per function: arity is checked once when the formula is parsed, and
// before a function runs its arguments are evaluated left to right and coerced to their kinds, the
// first error among them being the result (errors propagate leftmost first). Internal to the
// engine.

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/CellAddress.h"
#include "spreadsheet/engine/Value.h"
#include "spreadsheet/engine/functions/ArrayValue.h"
#include "spreadsheet/engine/functions/Coercion.h"

namespace stimresp::spreadsheet::engine::detail {

// Argument kinds, one letter each in FunctionDeclaration::kinds:
//  'n' number: numbers; TRUE 1, FALSE 0; a number text; empty 0; other text #VALUE!
//  'b' logical: booleans; a number is TRUE unless 0; "TRUE"/"FALSE" in any case; empty
//      FALSE; other text #VALUE!
//  't' text: texts; a number as NumberText writes it; TRUE/FALSE; empty ""
//  'c' complex: a complex-number text or a number; empty 0; a malformed text #NUM!; a
//      boolean #VALUE!
//  's' scalar: the value as it is (an empty cell stays empty); errors propagate
//  'a' any: the value as it is, errors included (ISERROR, IFERROR)
//  'v' values: references and ranges kept whole for aggregation (see Args)
//  'm' array: the argument as an array (Args::Array), a range as the array of its cells,
//      a single value as a 1 x 1 array; its expression is evaluated element by element
//      (SUMPRODUCT((A1:A3>1)*B1:B3))
//  'r' reference or array: a reference stays one (Args::Reference, its cells read through
//      Args::Context), anything else is an array as for 'm'; its expression is evaluated
//      element by element too (MATCH(1,(A1:A3>1)*1,0), INDEX, the criteria ranges)
// A multi-cell range given where one value is wanted yields the cell in the formula's
// own row or column (implicit intersection), otherwise #VALUE!; under array evaluation
// the function is called for each element instead and gives an array.
enum class ArgKind : char {
    Number = 'n',
    Logical = 'b',
    Text = 't',
    Complex = 'c',
    Scalar = 's',
    Any = 'a',
    Values = 'v',
    Array = 'm',
    Reference = 'r',
};

// IF and IFERROR evaluate only the argument they return; the parser compiles them to
// jumps.
enum class FunctionForm : uint8_t { Plain, If, IfError };

inline constexpr uint8_t kVariadic = 255;
inline constexpr bool kVolatile = true;

// What a function is beyond its arguments: bits of FunctionDeclaration::traits.
enum FunctionTrait : uint8_t {
    // SUBTOTAL: the cells of its references whose formulas call such a function do not
    // count, so that a total over subtotals does not count them twice.
    kSkipsTotals = 1,
};

class Args;
using FunctionImpl = Value (*)(const Args& args);

struct SheetStore;

// An area of a sheet, as a function is given one or gives one back.
struct AreaReference {
    SheetStore* sheet = nullptr;
    RangeAddress area;
};

// What functions over references need of the evaluation (lookups, INDEX, OFFSET,
// INDIRECT, ROW): implemented by the evaluator for the call that runs.
class CallContext {
public:
    // The value of a cell as a formula reads it: an out-of-date formula cell is computed
    // first (the evaluation runs again), a kept one passes its reason on.
    virtual const Value& Cell(SheetStore& sheet, int32_t row, int32_t column) const = 0;
    // The cell that holds the formula, and its sheet.
    virtual CellAddress FormulaCell() const = 0;
    virtual SheetStore& FormulaSheet() const = 0;
    // The sheet of that name (any case), nullptr when there is none.
    virtual SheetStore* SheetNamed(std::string_view name) const = 0;
    // Makes the call's result this reference (its value is what the function returns):
    // =SUM(OFFSET(A1,0,0,3)) sums the cells it gives.
    virtual void GiveReference(const AreaReference& reference) const = 0;
    // A number that changes whenever a cell's value may have changed: what a function
    // learnt of an area's values holds while it stays the same.
    virtual uint64_t ValuesEpoch() const = 0;
    // A place for what a function keeps between calls while ValuesEpoch stays (the index
    // of a lookup table): one slot per kind of cache, made by the function, dropped with
    // the evaluator.
    virtual std::shared_ptr<void>& CacheSlot(int kind) const = 0;
    // Notes a reason to keep the formula's value that a cache remembered.
    virtual void Keep(uint16_t reason) const = 0;
    // What the evaluation met so far, so that a function can tell whether the cells it
    // read were all current: the out-of-date cells read, whether a cell being computed
    // was read (a cycle), and the first reason to keep (0 for none).
    virtual size_t OutOfDateReadCount() const = 0;
    virtual bool MetCycleSoFar() const = 0;
    virtual uint16_t KeptSoFar() const = 0;

protected:
    ~CallContext() = default;
};

struct FunctionDeclaration {
    std::string_view name;
    uint8_t minArgs;
    uint8_t maxArgs;
    std::string_view kinds;  // the last letter stands for all further arguments
    FunctionImpl impl;
    FunctionForm form = FunctionForm::Plain;
    // kVolatile: the value may change while nothing it reads does (RAND, NOW, INDIRECT,
    // OFFSET); every formula that calls it is computed again by each calculation, and in
    // automatic mode after every change of a cell.
    bool isVolatile = false;
    uint8_t traits = 0;  // FunctionTrait bits

    ArgKind KindOf(size_t index) const {
        return static_cast<ArgKind>(kinds[index < kinds.size() ? index : kinds.size() - 1]);
    }
};

std::span<const FunctionDeclaration> MathFunctions();
std::span<const FunctionDeclaration> TrigFunctions();
std::span<const FunctionDeclaration> LogicFunctions();
std::span<const FunctionDeclaration> InformationFunctions();
std::span<const FunctionDeclaration> StatisticsFunctions();
std::span<const FunctionDeclaration> ComplexFunctions();
std::span<const FunctionDeclaration> TextFunctions();
std::span<const FunctionDeclaration> LookupFunctions();
std::span<const FunctionDeclaration> CriteriaFunctions();
std::span<const FunctionDeclaration> DateFunctions();
std::span<const FunctionDeclaration> EngineeringFunctions();
std::span<const FunctionDeclaration> FinancialFunctions();

// Lookup over all families, the name in any case.
std::optional<uint16_t> FindFunction(std::string_view name);
const FunctionDeclaration& FunctionAt(uint16_t index);
// Whether files name the function with the prefix "_xlfn." (those added since 2010).
bool PrefixedInFiles(uint16_t index);
// Every function by index, FunctionAt's table: for a caller that looks up many.
std::span<const FunctionDeclaration* const> FunctionTable();

// One coerced argument.
struct ArgValue {
    double number = 0.0;
    bool flag = false;
    std::complex<double> complex;
    char suffix = 'i';
    Value value;                        // 's', 'a' and 't' (as Value::Text)
    const ArrayValue* array = nullptr;  // 'm', and 'r' when no reference
    AreaReference reference;            // 'r' when a reference (sheet set)
    bool missing = false;
};

// What a function sees: its arguments coerced to their kinds. For 'v' arguments the
// aggregation helpers walk references and direct values in argument order.
class Args {
public:
    // What a 'v' argument visit reports: a value and whether it came from a reference
    // (cells of a range or a single-cell reference) or was given directly.
    using Visitor = bool (*)(void* state, const Value& value, bool fromReference);
    using AggregateWalker = bool (*)(const void* self, size_t index, void* state, Visitor visit);

    Args(const ArgValue* values, size_t count, const void* walkerSelf, AggregateWalker walker)
        : m_values(values), m_count(count), m_walkerSelf(walkerSelf), m_walker(walker) {}

    size_t Count() const { return m_count; }
    bool Missing(size_t i) const { return m_values[i].missing; }
    double Number(size_t i) const { return m_values[i].number; }
    bool Logical(size_t i) const { return m_values[i].flag; }
    std::string_view Text(size_t i) const { return m_values[i].value.AsText(); }
    std::complex<double> Complex(size_t i) const { return m_values[i].complex; }
    char Suffix(size_t i) const { return m_values[i].suffix; }
    const Value& Scalar(size_t i) const { return m_values[i].value; }
    const ArrayValue& Array(size_t i) const { return *m_values[i].array; }
    // 'r': whether argument i is a reference, and which.
    bool IsReference(size_t i) const { return m_values[i].reference.sheet != nullptr; }
    const AreaReference& Reference(size_t i) const { return m_values[i].reference; }
    const CallContext& Context() const { return *m_context; }
    void SetContext(const CallContext* context) { m_context = context; }

    // count arguments from index first on, as another function sees them (SUBTOTAL hands
    // its references to SUM; LARGE counts the numbers of its first argument only).
    Args Part(size_t first, size_t count) const {
        Args part = *this;
        part.m_values += first;
        part.m_count = count;
        part.m_first += first;
        return part;
    }

    // Visits every value of 'v' argument i (cells of references in column order, empty
    // cells skipped); the visitor returns false to stop. False when stopped.
    template <class F>
    bool Visit(size_t i, F&& f) const {
        return m_walker(m_walkerSelf, m_first + i, &f,
                        [](void* state, const Value& value, bool fromReference) {
                            return (*static_cast<F*>(state))(value, fromReference);
                        });
    }

    // The numbers of all 'v' arguments with the rules of SUM, MAX, MIN and AVERAGE: in
    // references only numbers count (text, booleans and empty cells are skipped); given
    // directly, booleans count as 1 and 0, number texts (ReadNumberText) as their number, an
    // omitted argument as 0, other text is #VALUE!. The first error met is returned.
    template <class F>
    std::optional<ErrorCode> ForEachNumber(F&& f) const {
        std::optional<ErrorCode> error;
        for (size_t i = 0; i < m_count && !error; ++i) {
            if (m_values[i].missing) {
                f(0.0);
                continue;
            }
            Visit(i, [&](const Value& v, bool fromReference) {
                switch (v.Kind()) {
                    case ValueKind::Number:
                        f(v.AsNumber());
                        return true;
                    case ValueKind::Error:
                        error = v.AsError();
                        return false;
                    case ValueKind::Boolean:
                        if (!fromReference) {
                            f(v.AsBoolean() ? 1.0 : 0.0);
                        }
                        return true;
                    case ValueKind::Text:
                        if (!fromReference) {
                            const auto n = ReadNumberText(v.AsText());
                            if (!n) {
                                error = ErrorCode::Value;
                                return false;
                            }
                            f(*n);
                        }
                        return true;
                    case ValueKind::Empty:
                        return true;
                }
                return true;
            });
        }
        return error;
    }

private:
    const ArgValue* m_values;
    size_t m_count;
    const void* m_walkerSelf;
    AggregateWalker m_walker;
    const CallContext* m_context = nullptr;
    size_t m_first = 0;  // the index the walker knows the first argument by
};

// Common results.
inline Value ErrorResult(ErrorCode code) {
    return Value::Error(code);
}

}  // namespace stimresp::spreadsheet::engine::detail
