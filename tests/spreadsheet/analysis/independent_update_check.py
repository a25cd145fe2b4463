#!/usr/bin/env python3
"""Checks `stimresp update` against a second implementation of the analysis written from
its definitions alone: the transform length, the window, a radix-2 FFT of its own, the
magnitude and phase formulas, the result cells, the crest phase and the
frequency-response log. Each seeded case (data that no unit test holds) runs the verb on
a fresh layout workbook, compares its JSON, and then reads the saved workbook with
openpyxl: the values the sheet cached in every analysed row and in the log.

usage: independent_update_check.py STIMRESP"""
import cmath
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

try:
    import openpyxl
except ImportError:
    raise SystemExit("openpyxl is not installed for " + sys.executable + "; run tools/install-deps")

K = 6.28318530717958        # the synthesis' full circle
ANGULAR = 6.283185307178    # the log's angular-frequency factor


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def general7(x):
    """A single value as the phase formula writes it: 7 significant digits."""
    text = "%.7G" % x
    return "0" if text == "-0" else text


def transform_length(n):
    length = 1
    while length < n:
        length *= 2
    return length


def fft(values):
    """The forward DFT, X[k] = sum x[m] exp(-2 pi i k m / N), by recursive halving."""
    n = len(values)
    if n == 1:
        return [complex(values[0])]
    even = fft(values[0::2])
    odd = fft(values[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k] = even[k] + t
        out[k + n // 2] = even[k] - t
    return out


def crests(signal):
    """Crest positions (1-based) at the first of the widths 3, 2, 1 that finds any."""
    last = len(signal) - 1
    for w in (3, 2, 1):
        found = []
        for j in range(1, last + 1):
            s = signal[j]
            if w <= j <= last - w and all(signal[j - d] < s and signal[j + d] < s for d in range(1, w + 1)):
                found.append(j + 1.0)
            elif w < j < last - w and signal[j + 1] == s and signal[j + 2] < s and signal[j - 1] < s:
                found.append(j + 1.5)
        if found:
            return found
    return []


def phase_degrees(response, stimulus, cycles, n):
    """The value the sheet's phase cell takes, or None for "#ERR"."""
    r = crests(response)
    s = crests(stimulus)
    if not r or not s:
        return None
    r = [f32(x - 1.0) for x in r]
    per_cycle = float(f32(n)) / cycles
    if len(r) == len(s):
        total = 0.0
        for a, b in zip(r, s):
            total = f32(total + f32(a - b))
        mean = f32(total / len(r))
        test = f32((mean * 360.0) / per_cycle)
        number = float(general7(mean))
    else:
        test = f32(((r[0] - s[0]) * 360.0) / per_cycle)
        number = float(general7(r[0])) - float(general7(s[0]))
    turn = 360 if test < -180 else -360 if test > 180 else 0
    return 360 * (number / (n / cycles)) + turn


def parse_complex(text):
    """The complex-number text of the Fourier tool: "a", "bi", "a+bi", "a-i", ..."""
    if isinstance(text, (int, float)):
        return complex(text)
    t = text.replace("E", "e")
    if not t.endswith("i"):
        return complex(float(t))
    body = t[:-1]
    split = max(body.rfind("+"), body.rfind("-"))
    while split > 0 and body[split - 1] == "e":
        split = max(body.rfind("+", 0, split - 1), body.rfind("-", 0, split - 1))
    real = body[:split] if split > 0 else ""
    imag = body[split:] if split > 0 else body
    imag = imag + "1" if imag in ("", "+", "-") else imag
    return complex(float(real) if real else 0.0, float(imag))


def close(a, b, tolerance):
    return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))


def run(binary, *args):
    done = subprocess.run([binary, *args], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise SystemExit(f"stimresp {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


def check_case(binary, rng, folder, log):
    n = rng.choice([3, 37, 100, 256, 500, 1000, 1500, rng.randint(8, 4096)])
    cycles = f32(rng.choice([1, 2, 3.5, round(rng.uniform(1, n / 8), 2)]))
    rate = rng.choice([1000.0, 48000.0, round(rng.uniform(100, 200000), 1)])
    amplitude = rng.uniform(0.1, 5)
    offset = rng.choice([0.0, rng.uniform(-1, 1)])
    windowed = rng.random() < 0.7
    stimulus = [f32(amplitude * math.sin((float(cycles) * (K / n)) * i) + offset) for i in range(n)]
    delay = rng.randint(0, max(1, n // 3))
    gain = rng.uniform(0.05, 3)
    response = [f32(gain * stimulus[(i - delay) % n] + 1e-3 * math.sin(7.0 * i)) for i in range(n)]
    ai = os.path.join(folder, "ai.txt")
    ao = os.path.join(folder, "ao.txt")
    # Nine digits: every single-precision value reads back as itself.
    with open(ai, "w") as f:
        f.write("".join("%.9g\n" % v for v in response))
    with open(ao, "w") as f:
        f.write("".join("%.9g\n" % v for v in stimulus))
    args = ["update", "--layout", log, "--ai", ai, "--ao", ao, "--cycles", repr(float(cycles)),
            "--rate", repr(rate), "--json"] + ([] if windowed else ["--no-hanning"])
    out = json.loads(run(binary, *args))

    problems = []
    length = transform_length(n)
    frequency = f32(rate / (n / float(cycles)))
    half_stimulus = (max(stimulus) - min(stimulus)) / 2
    half_response = (max(response) - min(response)) / 2
    want_gain = half_response / half_stimulus
    want_phase = phase_degrees(response, stimulus, float(cycles), n)
    if out["frequency_hz"] != frequency:
        problems.append(f"frequency {out['frequency_hz']} != {frequency}")
    if not close(out["gain"], want_gain, 1e-14):
        problems.append(f"gain {out['gain']} != {want_gain}")
    if not close(out["gain_db"], 20 * math.log10(want_gain), 1e-13):
        problems.append(f"gain in dB {out['gain_db']} != {20 * math.log10(want_gain)}")
    if (out["phase_degrees"] is None) != (want_phase is None) or (
            want_phase is not None and not close(out["phase_degrees"], want_phase, 1e-12)):
        problems.append(f"phase {out['phase_degrees']} != {want_phase}")

    # The saved workbook, as another program reads its cached values.
    book = openpyxl.load_workbook(log, data_only=True)
    sheet = book["Sheet1"]
    cells = {}
    for row in sheet.iter_rows(min_row=1, max_row=max(length + 2, 21), max_col=23, values_only=True):
        cells[len(cells) + 1] = row
    x = [(stimulus[j] if j < n else 0.0) for j in range(length)]
    y = [(response[j] if j < n else 0.0) for j in range(length)]
    weight = [0.5 - 0.5 * math.cos(2 * math.pi * (j + 1) / length) for j in range(length)]
    if windowed:
        x = [a * w for a, w in zip(x, weight)]
        y = [a * w for a, w in zip(y, weight)]
    spectra = (fft(x), fft(y))
    scales = [max(abs(z) for z in s) or 1.0 for s in spectra]
    for j in range(length):
        row = cells[j + 2]
        a, b, c, d, e, f, g, h, i, jj, k, l, m = row[:13]
        where = f"row {j + 2}"
        if a != j + 1 or c != (stimulus[j] if j < n else 0) or d != (response[j] if j < n else 0):
            problems.append(f"{where}: data {a}, {c}, {d}")
        if not close(b, j * rate / length, 1e-14):
            problems.append(f"{where}: frequency column {b}")
        for column, text, spectrum, scale, db, deg in (
                ("E", e, spectra[0], scales[0], g, i), ("F", f, spectra[1], scales[1], h, jj)):
            z = parse_complex(text)
            if abs(z - spectrum[j]) > 1e-9 * scale:
                problems.append(f"{where}: {column} {text} against {spectrum[j]}")
            want_db = -100 if abs(z) == 0 else 20 * math.log10(abs(z))
            if not close(db, want_db, 1e-12):
                problems.append(f"{where}: magnitude of {column} {db} != {want_db}")
            want_deg = "#DIV/0!" if z == 0 else math.degrees(math.atan2(z.imag, z.real))
            if (deg != want_deg) if isinstance(want_deg, str) else not close(deg, want_deg, 1e-12):
                problems.append(f"{where}: phase of {column} {deg} != {want_deg}")
        if windowed:
            if not (close(k, weight[j], 1e-15) and close(l, x[j], 1e-14) and close(m, y[j], 1e-14)):
                problems.append(f"{where}: window {k}, {l}, {m}")
        elif (k, l, m) != (None, None, None):
            problems.append(f"{where}: window columns not cleared: {k}, {l}, {m}")
        if len(problems) > 10:
            break
    if cells.get(length + 2, (None,))[0] is not None:
        problems.append(f"row {length + 2} is not cleared")

    def n_cell(row):
        return cells[row][13]

    results = {2: half_stimulus, 4: half_response, 6: want_gain, 8: 20 * math.log10(want_gain),
               12: 1 / frequency, 14: frequency, 17: float(cycles), 18: length, 19: rate, 20: n}
    for row, want in results.items():
        if not close(n_cell(row), want, 1e-14):
            problems.append(f"N{row} {n_cell(row)} != {want}")
    if want_phase is None:
        if n_cell(10) != "#ERR":
            problems.append(f"N10 {n_cell(10)} != #ERR")
    elif not close(n_cell(10), want_phase, 1e-12):
        problems.append(f"N10 {n_cell(10)} != {want_phase}")

    # The log: this point's row, found by its frequency.
    rows = [r for r in book["Sheet2"].iter_rows(min_row=2, max_col=5, values_only=True) if r[0] is not None]
    mine = [r for r in rows if r[0] == frequency]
    if len(mine) != 1:
        problems.append(f"the log holds {len(mine)} rows of {frequency} Hz")
    else:
        f_, w_, g_, db_, p_ = mine[0]
        want_p = "#ERR" if want_phase is None else want_phase
        if not (w_ == frequency * ANGULAR and close(g_, want_gain, 1e-14)
                and close(db_, 20 * math.log10(want_gain), 1e-13)
                and (p_ == want_p if isinstance(want_p, str) else close(p_, want_p, 1e-12))):
            problems.append(f"log row {mine[0]}")
    frequencies = [r[0] for r in rows]
    if len(frequencies) > 2 and frequencies[:-1] != sorted(frequencies[:-1]):
        problems.append(f"the log is not sorted: {frequencies}")
    return n, windowed, problems


def main():
    binary = sys.argv[1]
    rng = random.Random(20260611)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "layout.xlsx")
        run(binary, "make-layout", log)
        for case in range(8):
            n, windowed, problems = check_case(binary, rng, folder, log)
            if problems:
                failures += 1
                print(f"case {case} (n = {n}, {'windowed' if windowed else 'plain'}):")
                for p in problems[:10]:
                    print("  " + p)
    if failures:
        raise SystemExit(f"{failures} of 8 cases disagree")
    print("8 cases agree")


if __name__ == "__main__":
    main()
