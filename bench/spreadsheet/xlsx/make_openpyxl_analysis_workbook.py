#!/usr/bin/python3
"""Writes a 16384-row analysis workbook the way another program does: openpyxl writes
every formula on its own (no shared formulas, 131,072 of them in B and G to M), no
cached values, and every text as an inline string. The cells are those of the analysis
sheet after an update (samples in A, C, D; the two transforms as complex-number texts
in E and F; the row formulas; the results in N), with the two charts of each sheet.

usage: make_openpyxl_analysis_workbook.py FILE [ROWS]
"""
import math
import sys

from openpyxl import Workbook
from openpyxl.chart import Reference, ScatterChart, Series


def complex_text(real, imaginary):
    # The form the Fourier tool writes: shortest digits, "i" suffix, no "+0i".
    def number(x):
        return repr(float(x)).replace("e+", "E+").replace("e-", "E-")

    if imaginary == 0:
        return number(real)
    sign = "+" if imaginary > 0 else "-"
    return f"{number(real)}{sign}{number(abs(imaginary))}i"


def scatter(sheet, title, x_column, y_columns, first_row, last_row, anchor):
    chart = ScatterChart()
    chart.title = title
    x = Reference(sheet, min_col=x_column, min_row=first_row, max_row=last_row)
    for column in y_columns:
        y = Reference(sheet, min_col=column, min_row=first_row, max_row=last_row)
        chart.series.append(Series(y, x, title=sheet.cell(1, column).value))
    sheet.add_chart(chart, anchor)


def main():
    path = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
    book = Workbook()
    sheet = book.active
    sheet.title = "Sheet1"
    headings = ["Sample", "Frequency (Hz)", "Stimulus (V)", "Response (V)", "Stimulus FFT",
                "Response FFT", "Stimulus (dB)", "Response (dB)", "Stimulus phase (deg)",
                "Response phase (deg)", "Hanning weight", "Windowed stimulus (V)",
                "Windowed response (V)", "Results"]
    for column, text in enumerate(headings, start=1):
        sheet.cell(1, column, text)
    for j in range(rows):
        r = j + 2
        angle = 2 * math.pi * 5 * j / rows
        sheet.cell(r, 1, j + 1)
        sheet.cell(r, 2, f"=(($A{r}-1)*$N$19)/$N$18")
        sheet.cell(r, 3, math.sin(angle))
        sheet.cell(r, 4, 0.5 * math.sin(angle - 0.3))
        sheet.cell(r, 5, complex_text(math.cos(0.1 * j) * 1234.5678901234,
                                      -math.sin(0.1 * j) * 987.654321))
        sheet.cell(r, 6, complex_text(math.cos(0.1 * j) * 617.2839450617,
                                      -math.sin(0.1 * j) * 493.8271605))
        sheet.cell(r, 7, f"=IF(IMABS($E{r})=0,-100,20*LOG10(IMABS($E{r})))")
        sheet.cell(r, 8, f"=IF(IMABS($F{r})=0,-100,20*LOG10(IMABS($F{r})))")
        sheet.cell(r, 9, f"=DEGREES(ATAN2(IMREAL($E{r}),IMAGINARY($E{r})))")
        sheet.cell(r, 10, f"=DEGREES(ATAN2(IMREAL($F{r}),IMAGINARY($F{r})))")
        sheet.cell(r, 11, f"=(0.5-0.5*COS(2*PI()*$A{r}/$N$18))")
        sheet.cell(r, 12, f"=$C{r}*$K{r}")
        sheet.cell(r, 13, f"=$D{r}*$K{r}")
    last = rows + 1
    sheet["N2"] = f"=(MAX($C$2:$C${last})-MIN($C$2:$C${last}))/2"
    sheet["N4"] = f"=(MAX($D$2:$D${last})-MIN($D$2:$D${last}))/2"
    sheet["N6"] = "=$N$4/$N$2"
    sheet["N8"] = "=20*LOG10($N$6)"
    sheet["N10"] = "=360*((-1)/($N$20/$N$17))"
    sheet["N12"] = "=(1/$N$14)"
    sheet["N14"] = 50.0
    sheet["N17"] = 5.0
    sheet["N18"] = rows
    sheet["N19"] = 16384.0
    sheet["N20"] = rows
    scatter(sheet, "Time domain", 1, [3, 4], 2, last, "P2")
    scatter(sheet, "Frequency domain", 2, [7, 8], 2, last, "P22")

    log = book.create_sheet("Sheet2")
    for column, text in enumerate(["Frequency (Hz)", "Angular frequency (rad/s)", "Gain",
                                   "Gain (dB)", "Phase (deg)"], start=1):
        log.cell(1, column, text)
    scatter(log, "Gain", 1, [4], 2, 3, "G2")
    scatter(log, "Phase", 1, [5], 2, 3, "G22")
    book.save(path)


if __name__ == "__main__":
    main()
