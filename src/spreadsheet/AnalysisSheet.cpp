// WriteAnalysisSheet and the transform length.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/ExcelInterface.h"
#include "spreadsheet/detail/Addresses.h"
#include "wave/WaveAnalysis.h"

namespace stimresp::spreadsheet {

namespace {

// The last row every update clears, whatever the transform length.
constexpr int32_t kLastClearedRow = 37768;

// Bin k of an L-point transform (row k + 2, sample number k + 1) lies at k * fs / L: bin 0
// is DC, and a stimulus of f sits on bin f * L / fs. (Sample number * fs / n would put
// every bin one bin high, and with zero padding stretch the axis by L / n.)
constexpr const char* kFrequencyFormula = "=(($A2-1)*$N$19)/$N$18";
constexpr const char* kStimulusDbFormula = "=IF(IMABS($E2)=0,-100,20*LOG10(IMABS($E2)))";
constexpr const char* kResponseDbFormula = "=IF(IMABS($F2)=0,-100,20*LOG10(IMABS($F2)))";
constexpr const char* kStimulusPhaseFormula = "=DEGREES(ATAN2(IMREAL($E2),IMAGINARY($E2)))";
constexpr const char* kResponsePhaseFormula = "=DEGREES(ATAN2(IMREAL($F2),IMAGINARY($F2)))";
constexpr const char* kHanningFormula = "=(0.5-0.5*COS(2*PI()*$A2/$N$18))";
constexpr const char* kWindowedStimulusFormula = "=$C2*$K2";
constexpr const char* kWindowedResponseFormula = "=$D2*$K2";

// Rows firstRow to lastRow of one column set in one call, each to the number value(row);
// nothing for an empty span of rows. The sheet ends as with one cell written at a time.
template <typename F>
void WriteColumn(const host::Worksheet& sheet, char column, int32_t firstRow, int32_t lastRow,
                 F&& value) {
    if (lastRow < firstRow) {
        return;
    }
    std::vector<engine::Value> values;
    values.reserve(static_cast<size_t>(lastRow - firstRow + 1));
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        values.push_back(engine::Value::Number(value(row)));
    }
    sheet.Range(column + std::to_string(firstRow) + ":" + column + std::to_string(lastRow))
        .SetConstants(values);
}

// "=(MAX($C$2:$C$" + (n+1) + ")-MIN($C$2:$C$" + (n+1) + "))/2"
std::string HalfPeakToPeakFormula(char column, int32_t lastRow) {
    const std::string range =
        std::string("$") + column + "$2:$" + column + "$" + std::to_string(lastRow);
    return "=(MAX(" + range + ")-MIN(" + range + "))/2";
}

}  // namespace

int32_t TransformLength(int16_t n) {
    if (n < 1) {
        throw std::invalid_argument("TransformLength: the sample count must be at least 1");
    }
    const double x = std::log(static_cast<double>(n)) / std::log(2.0);
    double e = std::nearbyint(x);  // halves to even in the default rounding mode
    if (x - e > 0) {
        e += 1;
    }
    return int32_t{1} << static_cast<int>(e);
}

std::string TooManySamplesMessage(int32_t n) {
    return "The analysis handles at most " + std::to_string(kMaxAnalysisSamples) +
           " samples; this measurement has " + std::to_string(n) + ".";
}

void WriteAnalysisSheet(host::Worksheet& sheet, std::span<const float> InputData,
                        std::span<const float> OutputData,
                        const wave::StimulusParameters& StimulusParameters, int16_t L, int16_t n,
                        double samplingFrequency, bool windowed) {
    if (n < 1 || L < n || L > kMaxAnalysisSamples) {
        throw std::invalid_argument("WriteAnalysisSheet: needs 1 <= n <= L <= 16384");
    }
    if (InputData.size() < static_cast<size_t>(n) || OutputData.size() < static_cast<size_t>(n)) {
        throw std::invalid_argument("WriteAnalysisSheet: the arrays hold fewer than n samples");
    }
    const int32_t lastRow = L + 1;

    // 1. The samples, three cells a row (a column at a time: the cells are independent):
    // row j + 2 holds sample j + 1, the stimulus and the response.
    const int32_t lastDataRow = n + 1;
    WriteColumn(sheet, 'A', 2, lastDataRow, [](int32_t row) { return row - 1; });
    WriteColumn(sheet, 'C', 2, lastDataRow,
                [&](int32_t row) { return static_cast<double>(OutputData[row - 2]); });
    WriteColumn(sheet, 'D', 2, lastDataRow,
                [&](int32_t row) { return static_cast<double>(InputData[row - 2]); });

    // 2. The row-2 formulas.
    sheet.Range("B2").SetValue(kFrequencyFormula);
    sheet.Range("G2").SetValue(kStimulusDbFormula);
    sheet.Range("H2").SetValue(kResponseDbFormula);
    sheet.Range("I2").SetValue(kStimulusPhaseFormula);
    sheet.Range("J2").SetValue(kResponsePhaseFormula);

    // 3. Whatever an earlier, longer update left below the transform rows.
    sheet.Range("$A$" + std::to_string(L + 2) + ":$T$" + std::to_string(kLastClearedRow)).Clear();
    // The earlier update's transforms too: the Fourier step replaces them, and the
    // calculation before it would only work out their levels and phases for nothing.
    sheet.Range(detail::FromRow2("E", "F", lastRow)).Clear();

    // 4. The formulas down to the last transform row.
    sheet.Range(detail::FromRow2("B", "B", lastRow)).FillDown();
    sheet.Range(detail::FromRow2("G", "J", lastRow)).FillDown();

    // 5. The result and parameter cells, in this order.
    sheet.Range("N2").SetValue(HalfPeakToPeakFormula('C', lastDataRow));
    sheet.Range("N4").SetValue(HalfPeakToPeakFormula('D', lastDataRow));
    sheet.Range("N6").SetValue("=$N$4/$N$2");
    sheet.Range("N8").SetValue("=20*LOG10($N$6)");
    sheet.Range("N10").SetValue(wave::PhaseShiftFormula(InputData.first(static_cast<size_t>(n)),
                                                        OutputData.first(static_cast<size_t>(n)),
                                                        StimulusParameters, n));
    sheet.Range("N12").SetValue("=(1/$N$14)");
    sheet.Range("N14").SetValue(static_cast<double>(StimulusParameters.ActualFrequency));
    sheet.Range("N17").SetValue(static_cast<double>(StimulusParameters.Cycles));
    sheet.Range("N18").SetValue(static_cast<int>(L));
    sheet.Range("N19").SetValue(samplingFrequency);
    sheet.Range("N20").SetValue(static_cast<int>(n));

    // 6. The transform input: the n samples followed by L - n zeros.
    WriteColumn(sheet, 'A', lastDataRow + 1, lastRow, [](int32_t row) { return row - 1; });
    WriteColumn(sheet, 'C', lastDataRow + 1, lastRow, [](int32_t) { return 0; });
    WriteColumn(sheet, 'D', lastDataRow + 1, lastRow, [](int32_t) { return 0; });

    // 7. The Hanning window, or its columns cleared.
    if (windowed) {
        sheet.Range("K2").SetValue(kHanningFormula);
        sheet.Range(detail::FromRow2("K", "K", lastRow)).FillDown();
        sheet.Range("L2").SetValue(kWindowedStimulusFormula);
        sheet.Range("M2").SetValue(kWindowedResponseFormula);
        sheet.Range(detail::FromRow2("L", "L", lastRow)).FillDown();
        sheet.Range(detail::FromRow2("M", "M", lastRow)).FillDown();
        WriteColumn(sheet, 'V', lastDataRow + 1, lastRow, [](int32_t) { return 0; });
        WriteColumn(sheet, 'W', lastDataRow + 1, lastRow, [](int32_t) { return 0; });
    } else {
        sheet.Range(detail::FromRow2("K", "M", lastRow)).Clear();
    }
}

}  // namespace stimresp::spreadsheet
