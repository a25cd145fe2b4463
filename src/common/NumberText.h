#pragma once
// The number texts that the whole program shares. Every function here is locale-free
// except where it takes the decimal separator as an argument; none allocates beyond
// the returned string. "General" means the value rounded to at most seven significant
// digits, trailing zeros and a bare decimal point dropped, and exponent form
// ("1.5E-05", "1E+08") below 1e-4 and from 1e7 on in magnitude. Negative zero is "0".

#include <string>

namespace stimresp::common {

// Status and display texts: one leading blank for a non-negative value, "-" otherwise,
// "." as decimal point (the start-up actual frequency shows " 50").
std::string DisplayText(float value);

// Display texts after a change of samples or rate: no leading blank, the locale's
// decimal separator ("50", "0,5" with ',').
std::string PlainText(float value, char decimalSeparator);

// Data cells of the grid: as PlainText ("1", "0.5", "-0.309017").
std::string GridDataText(float value, char decimalSeparator);

// Values in the text data files: no blanks, "." whatever the locale ("1.5", "-2.25").
std::string ListOutputText(float value);

// Numbers written into spreadsheet formulas: no blank, "." (9, -1, 2.5, 0.3333333, 8192.5).
std::string FormulaNumberText(float value);

// Report and data-file texts of numbers, "." whatever the locale, as std::to_chars
// writes them:
// the shortest text that reads back as the same double ("0.1", "1e+20"), or float,
std::string ShortestText(double value);
std::string ShortestText(float value);
// at most `significant` significant digits ("1234.57", "1e-07" for 6),
std::string SignificantText(double value, int significant);
// `decimals` digits after the point ("-3.10" for 2).
std::string FixedText(double value, int decimals);

}  // namespace stimresp::common
