#pragma once
// A parsed formula: its tokens in postfix order, evaluated with a value stack and
// rendered back to text with an operand stack, so neither recurses (a defined name's own
// tree is evaluated in place of the name, a few levels at most). References are stored
// relative to the cell that holds the formula (RefCorner, absolute parts as they are),
// which lets every cell of a filled-down block share one tree.
//
// Array evaluation. A token marked `array` is evaluated element by element when an
// operand is a range of several cells or an array: the operators, and function calls
// whose arguments want single values, give an array of results. The tokens of an array
// formula are all marked, and so are those inside an argument that a function takes as
// an array (SUMPRODUCT's). Internal to the engine.

#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/engine/ReferenceText.h"
#include "spreadsheet/engine/functions/ArrayValue.h"

namespace stimresp::spreadsheet::engine::detail {

enum class Op : uint8_t {
    Number,
    Text,      // strings[index]
    Boolean,   // number != 0
    Error,     // index is the ErrorCode
    Missing,   // an omitted argument: F(1,)
    Ref,       // one cell: a
    Area,      // a:b
    Name,      // a defined name as written, strings[index]; target: its id in the workbook,
               // sheet: the sheet named before it ("Data!rate") or kSameSheet
    External,  // a reference into another workbook ("[1]Data!A1"), strings[index] as written
    Array,     // an array constant {1,2;3,4}: arrays[index]
    Negate,
    Plus,  // unary +
    Percent,
    Intersect,  // the cells two references share ("A1:B2 B1:C3"), written as a blank
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
    Concat,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Paren,        // kept for rendering the formula as written
    Call,         // function `function` with argc operands; unknown: strings[index]. IF and
                  // IFERROR inside array evaluation are calls too, evaluating every argument
    IfJump,       // IF: pop the condition; false: jump to target; error: to target2
    Jump,         // to target
    IfErrorJump,  // IFERROR: top not an error: jump to target, else pop it
    EndCall,      // end of IF / IFERROR (argc as written), for rendering
};

inline constexpr uint32_t kSameSheet = UINT32_MAX;
inline constexpr uint16_t kUnknownFunction = UINT16_MAX;
// A Call's target when the function's name is rendered as written, strings[index].
inline constexpr int32_t kNameAsWritten = 1;

// How an Area was written: "A1:B2", whole columns "A:B" or whole rows "1:2". Whole
// columns hold absolute rows 1 and kMaxRows, whole rows absolute columns 1 and kMaxColumns.
enum class AreaForm : uint8_t { Cells, Columns, Rows };

struct Token {
    Op op = Op::Number;
    AreaForm form = AreaForm::Cells;
    uint8_t argc = 0;
    bool array = false;  // evaluated element by element (see above)
    uint16_t function = kUnknownFunction;
    uint32_t sheet = kSameSheet;  // Ref / Area: sheet id, or kSameSheet when not named
    int32_t index = 0;
    int32_t target = 0;
    int32_t target2 = 0;
    double number = 0.0;
    RefCorner a;
    RefCorner b;
};

struct FormulaTree {
    std::vector<Token> tokens;
    std::vector<std::string> strings;
    std::vector<ArrayValue> arrays;  // the array constants
    bool namesOtherSheet = false;    // some reference carries a sheet id, or a name is used
    bool hasReferences = false;      // some reference or name
    bool usesNames = false;
    // Calls a function whose value may change without any cell it reads changing (RAND,
    // NOW, INDIRECT): computed again by every calculation and after every change.
    bool isVolatile = false;
    // The index of the formula's last operation, the parentheses around it aside: the
    // residue rule of a sum is for it (see the evaluator). Set by the parser.
    size_t lastOperation = SIZE_MAX;
    // An array formula over arrayRows x arrayColumns cells (1 x 1: a single-cell one);
    // 0 x 0 for every other formula.
    int32_t arrayRows = 0;
    int32_t arrayColumns = 0;
    // A formula from a file that the parser refused: kept as written (without "="); it
    // keeps its value (see WorkbookModel.h).
    std::string unparsedText;
    bool unparsed = false;
};

}  // namespace stimresp::spreadsheet::engine::detail
