// The criteria functions: SUMIF, SUMIFS, COUNTIF, COUNTIFS, AVERAGEIF, AVERAGEIFS, MAXIFS,
// MINIFS and COUNTBLANK, over one way of reading a criterion ("5", ">=2", "<>x", "a*",
// "~*", TRUE, an empty cell) and matching a cell against it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/engine/detail/SheetStore.h"
#include "spreadsheet/engine/functions/Coercion.h"
#include "spreadsheet/engine/functions/FunctionDeclaration.h"
#include "spreadsheet/engine/functions/LookupSupport.h"

namespace stimresp::spreadsheet::engine::detail {

namespace {

// A criterion: a comparison and the value compared with. From a text, its leading "=",
// "<>", "<", "<=", ">" or ">=" is the comparison and the rest the value: a number, TRUE
// or FALSE, an error value, or else a text (with wildcards for "=" and "<>"). Any other
// value is compared for equality.
struct Criterion {
    enum class Op : uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
    Op op = Op::Equal;
    Value operand;
    // From a text: a text cell equal to it as text matches too ("5" matches 5 and "5").
    std::string text;
    bool fromText = false;
    bool wildcard = false;
    // "=" alone matches empty cells only; "" matches them and empty texts.
    bool onlyEmpty = false;
};

Criterion ReadCriterion(const Value& value) {
    Criterion criterion;
    if (!value.IsText()) {
        // An empty cell given as the criterion stands for 0, as Excel documents.
        criterion.operand = value.IsEmpty() ? Value::Number(0.0) : value;
        return criterion;
    }
    std::string_view text = value.AsText();
    using Op = Criterion::Op;
    bool opGiven = true;
    if (text.starts_with("<=")) {
        criterion.op = Op::LessEqual;
        text.remove_prefix(2);
    } else if (text.starts_with(">=")) {
        criterion.op = Op::GreaterEqual;
        text.remove_prefix(2);
    } else if (text.starts_with("<>")) {
        criterion.op = Op::NotEqual;
        text.remove_prefix(2);
    } else if (text.starts_with("<")) {
        criterion.op = Op::Less;
        text.remove_prefix(1);
    } else if (text.starts_with(">")) {
        criterion.op = Op::Greater;
        text.remove_prefix(1);
    } else if (text.starts_with("=")) {
        text.remove_prefix(1);
    } else {
        opGiven = false;
    }
    criterion.fromText = true;
    criterion.text = std::string(text);
    if (text.empty()) {
        criterion.operand = Value::Text("");
        criterion.onlyEmpty = opGiven;
        return criterion;
    }
    if (const auto parsed = ParseNumberText(text)) {
        criterion.operand = Value::Number(*parsed);
    } else if (text == "TRUE" || text == "true" || text == "True") {
        criterion.operand = Value::Boolean(true);
    } else if (text == "FALSE" || text == "false" || text == "False") {
        criterion.operand = Value::Boolean(false);
    } else if (const auto error = ParseErrorText(text)) {
        criterion.operand = Value::Error(*error);
    } else {
        criterion.operand = Value::Text(text);
        criterion.wildcard =
            (criterion.op == Op::Equal || criterion.op == Op::NotEqual) && HasWildcards(text);
    }
    return criterion;
}

bool Equals(const Criterion& criterion, const Value& cell) {
    const Value& operand = criterion.operand;
    if (cell.IsEmpty()) {
        return operand.IsText() && operand.AsText().empty();
    }
    if (criterion.onlyEmpty) {
        return false;
    }
    if (operand.IsText()) {
        if (!cell.IsText()) {
            return false;
        }
        return criterion.wildcard ? WildcardMatch(operand.AsText(), cell.AsText())
                                  : CompareTextsIgnoringCase(operand.AsText(), cell.AsText()) == 0;
    }
    if (criterion.fromText && cell.IsText()) {
        return CompareTextsIgnoringCase(criterion.text, cell.AsText()) == 0;
    }
    if (cell.Kind() != operand.Kind()) {
        return false;
    }
    if (cell.IsError()) {
        return cell.AsError() == operand.AsError();
    }
    return CompareSameKind(cell, operand) == 0;
}

bool Matches(const Criterion& criterion, const Value& cell) {
    using Op = Criterion::Op;
    switch (criterion.op) {
        case Op::Equal:
            return Equals(criterion, cell);
        case Op::NotEqual:
            return !Equals(criterion, cell);
        default:
            break;
    }
    const Value& operand = criterion.operand;
    if (cell.IsEmpty() || cell.Kind() != operand.Kind() || cell.IsError()) {
        return false;
    }
    const int order = CompareSameKind(cell, operand);
    switch (criterion.op) {
        case Op::Less:
            return order < 0;
        case Op::LessEqual:
            return order <= 0;
        case Op::Greater:
            return order > 0;
        default:
            return order >= 0;
    }
}

// A range argument: a reference or an array, read element by element.
struct Range {
    const Args* args = nullptr;
    size_t index = 0;
    int32_t rows = 1;
    int32_t columns = 1;

    const Value& At(int32_t row, int32_t column) const {
        if (args->IsReference(index)) {
            const AreaReference& reference = args->Reference(index);
            return args->Context().Cell(*reference.sheet, reference.area.first.row + row,
                                        reference.area.first.column + column);
        }
        return args->Array(index).At(row, column);
    }
    // The rows and columns from the top-left that hold stored cells (the rest is empty).
    void StoredExtent(int32_t& storedRows, int32_t& storedColumns) const {
        if (!args->IsReference(index)) {
            storedRows = rows;
            storedColumns = columns;
            return;
        }
        RangeAddress trimmed;
        const AreaReference& reference = args->Reference(index);
        if (!TrimToStored(reference, trimmed)) {
            storedRows = 0;
            storedColumns = 0;
            return;
        }
        storedRows = trimmed.last.row - reference.area.first.row + 1;
        storedColumns = trimmed.last.column - reference.area.first.column + 1;
    }
};

Range RangeOf(const Args& args, size_t i) {
    Range range;
    range.args = &args;
    range.index = i;
    if (args.IsReference(i)) {
        range.rows = args.Reference(i).area.RowCount();
        range.columns = args.Reference(i).area.ColumnCount();
    } else {
        range.rows = args.Array(i).rows;
        range.columns = args.Array(i).columns;
    }
    return range;
}

enum class Aggregate : uint8_t { Sum, Count, Average, Max, Min };

// The matching cells' values of the aggregated range (for Count: the matching cells) in
// the order of rows, then columns.
struct Total {
    double sum = 0.0;
    double count = 0.0;
    std::optional<double> extreme;
    std::optional<ErrorCode> error;

    void Add(Aggregate aggregate, const Value& value) {
        if (aggregate == Aggregate::Count) {
            count += 1;
            return;
        }
        if (error) {
            return;
        }
        if (value.IsError()) {
            error = value.AsError();
            return;
        }
        if (!value.IsNumber()) {
            return;
        }
        const double x = value.AsNumber();
        sum += x;
        count += 1;
        if (!extreme || (aggregate == Aggregate::Max ? x > *extreme : x < *extreme)) {
            extreme = x;
        }
    }

    Value Result(Aggregate aggregate) const {
        if (error) {
            return Value::Error(*error);
        }
        switch (aggregate) {
            case Aggregate::Sum:
            case Aggregate::Count:
                return Value::Number(aggregate == Aggregate::Sum ? sum : count);
            case Aggregate::Average:
                return count == 0 ? Value::Error(ErrorCode::Div0) : Value::Number(sum / count);
            default:
                return Value::Number(extreme.value_or(0.0));
        }
    }
};

// The positions of a one-column (or one-row) reference that an equality criterion can
// match, from the area's index, in order; nothing when the criterion is not of that
// kind (it may match empty cells, or is a pattern).
std::optional<std::vector<int32_t>> Candidates(const Args& args, const Range& range,
                                               const Criterion& criterion) {
    if (!args.IsReference(range.index) || (range.rows > 1 && range.columns > 1) ||
        criterion.op != Criterion::Op::Equal || criterion.wildcard ||
        (criterion.operand.IsText() && criterion.operand.AsText().empty()) ||
        static_cast<int64_t>(range.rows) * range.columns < 64) {
        return std::nullopt;
    }
    const auto index = IndexOf(args.Context(), args.Reference(range.index), true);
    std::vector<int32_t> positions;
    auto add = [&](const Value& key) {
        const auto it = index->allPositions.find(LookupIndex::KeyOf(key));
        if (it != index->allPositions.end()) {
            positions.insert(positions.end(), it->second.begin(), it->second.end());
        }
    };
    add(criterion.operand);
    if (criterion.fromText && !criterion.operand.IsText()) {
        add(Value::Text(criterion.text));
        std::sort(positions.begin(), positions.end());
    }
    return positions;
}

// The aggregate of `target` (the cells of the criteria ranges when none) over the
// positions where every criteria range matches its criterion. All ranges have the shape
// of the first criteria range; #VALUE! when one differs.
Value Conditional(const Args& args, Aggregate aggregate, std::optional<Range> target,
                  const std::vector<std::pair<Range, Criterion>>& criteria) {
    const Range& first = criteria.front().first;
    for (const auto& [range, criterion] : criteria) {
        if (range.rows != first.rows || range.columns != first.columns) {
            return Value::Error(ErrorCode::Value);
        }
    }
    if (target && (target->rows != first.rows || target->columns != first.columns)) {
        return Value::Error(ErrorCode::Value);
    }
    Total total;
    auto visit = [&](int32_t row, int32_t column) {
        for (const auto& [range, criterion] : criteria) {
            if (!Matches(criterion, range.At(row, column))) {
                return;
            }
        }
        total.Add(aggregate, target ? target->At(row, column) : Value());
    };
    // One criterion that an index answers gives the candidates.
    for (const auto& [range, criterion] : criteria) {
        if (const auto positions = Candidates(args, range, criterion)) {
            const bool column = range.columns == 1;
            for (const int32_t p : *positions) {
                if (column) {
                    visit(p, 0);
                } else {
                    visit(0, p);
                }
            }
            return total.Result(aggregate);
        }
    }
    // Otherwise every cell, as far as some range holds cells; beyond that every range is
    // empty there.
    int32_t rows = 0;
    int32_t columns = 0;
    auto grow = [&](const Range& range) {
        int32_t r = 0;
        int32_t c = 0;
        range.StoredExtent(r, c);
        rows = std::max(rows, r);
        columns = std::max(columns, c);
    };
    for (const auto& [range, criterion] : criteria) {
        grow(range);
    }
    if (target) {
        grow(*target);
    }
    rows = std::min(rows, first.rows);
    columns = std::min(columns, first.columns);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            visit(r, c);
        }
    }
    if (aggregate == Aggregate::Count) {
        const bool emptyMatches = std::all_of(criteria.begin(), criteria.end(), [](const auto& c) {
            return Matches(c.second, Value());
        });
        if (emptyMatches) {
            total.count += static_cast<double>(first.rows) * first.columns -
                           static_cast<double>(rows) * columns;
        }
    }
    return total.Result(aggregate);
}

// SUMIF(range, criterion, [sum_range]) and AVERAGEIF: the other range, of the same
// shape, from its top-left cell.
Value SingleCriterion(const Args& args, Aggregate aggregate) {
    std::vector<std::pair<Range, Criterion>> criteria;
    const Range range = RangeOf(args, 0);
    criteria.emplace_back(range, ReadCriterion(args.Scalar(1)));
    std::optional<Range> target = range;
    if (args.Count() > 2 && !args.Missing(2)) {
        target = RangeOf(args, 2);
        if (args.IsReference(2)) {
            target->rows = range.rows;
            target->columns = range.columns;
        } else if (target->rows != range.rows || target->columns != range.columns) {
            return Value::Error(ErrorCode::Value);
        }
    }
    return Conditional(args, aggregate, target, criteria);
}

// SUMIFS(target, range1, criterion1, ...) and its kin; COUNTIFS without the target.
Value MultipleCriteria(const Args& args, Aggregate aggregate, bool withTarget) {
    const size_t first = withTarget ? 1 : 0;
    if ((args.Count() - first) % 2 != 0) {
        return Value::Error(ErrorCode::Value);
    }
    std::vector<std::pair<Range, Criterion>> criteria;
    for (size_t i = first; i < args.Count(); i += 2) {
        criteria.emplace_back(RangeOf(args, i), ReadCriterion(args.Scalar(i + 1)));
    }
    std::optional<Range> target;
    if (withTarget) {
        target = RangeOf(args, 0);
    }
    return Conditional(args, aggregate, target, criteria);
}

Value SumIf(const Args& args) {
    return SingleCriterion(args, Aggregate::Sum);
}
Value AverageIf(const Args& args) {
    return SingleCriterion(args, Aggregate::Average);
}
Value CountIf(const Args& args) {
    return SingleCriterion(args, Aggregate::Count);
}
Value SumIfs(const Args& args) {
    return MultipleCriteria(args, Aggregate::Sum, true);
}
Value AverageIfs(const Args& args) {
    return MultipleCriteria(args, Aggregate::Average, true);
}
Value CountIfs(const Args& args) {
    return MultipleCriteria(args, Aggregate::Count, false);
}
Value MaxIfs(const Args& args) {
    return MultipleCriteria(args, Aggregate::Max, true);
}
Value MinIfs(const Args& args) {
    return MultipleCriteria(args, Aggregate::Min, true);
}

// COUNTBLANK(range): empty cells and empty texts.
Value CountBlank(const Args& args) {
    std::vector<std::pair<Range, Criterion>> criteria;
    criteria.emplace_back(RangeOf(args, 0), ReadCriterion(Value::Text("")));
    return Conditional(args, Aggregate::Count, std::nullopt, criteria);
}

// Criteria arguments come in pairs: a range, then its criterion (any value, errors
// included: =COUNTIF(A:A,#N/A) counts that error).
constexpr std::string_view kPairs =
    "rarararararararararararararararararararararararararararararararararararararararararararararara"
    "rarararararararararararararararararararararararararararararararararararararararararararararara"
    "rarararararararararararararararararararararararararararararararara";
constexpr std::string_view kTargetAndPairs =
    "rrarararararararararararararararararararararararararararararararararararararararararararararar"
    "ararararararararararararararararararararararararararararararararararararararararararararararar"
    "ararararararararararararararararararararararararararararararararara";

constexpr FunctionDeclaration kFunctions[] = {
    {"SUMIF", 2, 3, "rar", SumIf},
    {"SUMIFS", 3, 255, kTargetAndPairs, SumIfs},
    {"AVERAGEIF", 2, 3, "rar", AverageIf},
    {"AVERAGEIFS", 3, 255, kTargetAndPairs, AverageIfs},
    {"COUNTIF", 2, 2, "ra", CountIf},
    {"COUNTIFS", 2, 254, kPairs, CountIfs},
    {"MAXIFS", 3, 255, kTargetAndPairs, MaxIfs},
    {"MINIFS", 3, 255, kTargetAndPairs, MinIfs},
    {"COUNTBLANK", 1, 1, "r", CountBlank},
};

}  // namespace

std::span<const FunctionDeclaration> CriteriaFunctions() {
    return kFunctions;
}

}  // namespace stimresp::spreadsheet::engine::detail
