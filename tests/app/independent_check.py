#!/usr/bin/env python3
"""Checks `stimresp stimulus` and `stimresp analyse` against a second implementation
written from the definitions alone (Python floats as doubles, struct for the narrowing
to single precision, the crest rule in its closed form rather than the flag scan), on
seeded random cases that the unit tests do not contain."""
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

K = 6.28318530717958


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def general(x):
    text = "%.7G" % x
    return "0" if text == "-0" else text


def stimulus(n, cycles, amplitude, offset):
    step = K / n
    c, a, o = f32(cycles), f32(amplitude), f32(offset)
    return [f32(a * math.sin((c * step) * i) + o) for i in range(n)]


def crests_of_width(s, w):
    last = len(s) - 1
    found = []
    for j in range(1, last + 1):
        if w <= j <= last - w and all(s[j - l] < s[j] and s[j + l] < s[j] for l in range(1, w + 1)):
            found.append(j + 1.0)
        elif w < j < last - w and s[j + 1] == s[j] and s[j + 2] < s[j] and s[j - 1] < s[j]:
            found.append(j + 1.5)
    return found


def find_peaks(s):
    for w in (3, 2, 1):
        found = crests_of_width(s, w)
        if found:
            return found
    return []


def phase(response, stim, cycles, n):
    r = find_peaks(response)
    s = find_peaks(stim)
    if not r or not s:
        return r, s, "#ERR", None
    shifted = [f32(x - 1.0) for x in r]
    spc = float(f32(n)) / float(f32(cycles))
    if len(r) == len(s):
        total = 0.0
        for a, b in zip(shifted, s):
            total = f32(total + f32(a - b))
        mean = f32(total / len(r))
        tail_phase = f32((mean * 360.0) / spc)
        number = general(mean)
    else:
        tail_phase = f32(((shifted[0] - s[0]) * 360.0) / spc)
        number = general(shifted[0]) + "-" + general(s[0])
    tail, add = ")/($N$20/$N$17))", 0
    if tail_phase < -180:
        tail, add = tail + "+360", 360
    elif tail_phase > 180:
        tail, add = tail + "-360", -360
    value = eval(number.replace("E", "e"))  # the number part as the sheet reads it
    degrees = 360 * (value / (n / float(f32(cycles)))) + add
    return r, s, "=360*((" + number + tail, degrees


def run(binary, *args):
    done = subprocess.run([binary, *args], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise SystemExit(f"stimresp {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


def main():
    binary = sys.argv[1]
    rng = random.Random(20261222)
    failures = 0
    cases = 0
    with tempfile.TemporaryDirectory() as tmp:
        for case in range(40):
            n = rng.choice([5, 7, 64, 100, 333, 1000, 1024, 4096, 9999, 32766, rng.randint(2, 32766)])
            cycles = rng.choice([1, 2, 3, 0.5, 2.5, 7.25, round(rng.uniform(0.1, n / 3), 3)])
            amplitude = rng.choice([1, 0.25, 2.5, round(rng.uniform(0.01, 10), 4)])
            offset = rng.choice([0, 0.5, -1.25, round(rng.uniform(-2, 2), 4)])
            args = ["--samples", str(n), "--cycles", repr(cycles), "--amplitude", repr(amplitude),
                    "--offset", repr(offset)]
            got = run(binary, "stimulus", *args).splitlines()
            want = stimulus(n, cycles, amplitude, offset)
            cases += 1
            if got != [general(v) for v in want]:
                bad = next(i for i, (g, w) in enumerate(zip(got, want)) if g != general(w)) if len(got) == len(want) else -1
                print(f"case {case}: stimulus {args}: first difference at index {bad}")
                failures += 1
                continue

            # A response: the stimulus delayed, scaled and with a small seeded ripple.
            delay = rng.randint(0, max(1, n // 2))
            gain = rng.uniform(0.1, 2)
            ripple = rng.choice([0.0, 1e-3])
            resp = [f32(gain * want[(i - delay) % n] + ripple * math.sin(17.0 * i)) for i in range(n)]
            ai = os.path.join(tmp, "ai.txt")
            ao = os.path.join(tmp, "ao.txt")
            with open(ai, "w", newline="") as f:
                f.write("".join(general(v) + "\r\n" for v in resp))
            with open(ao, "w", newline="") as f:
                f.write("".join(general(v) + "\n" for v in want))
            # The files hold seven digits: analyse what was written, as stimresp reads it.
            resp_read = [f32(float(general(v))) for v in resp]
            stim_read = [f32(float(general(v))) for v in want]
            out = json.loads(run(binary, "analyse", "--ai", ai, "--ao", ao, "--cycles", repr(cycles), "--json"))
            r, s, formula, degrees = phase(resp_read, stim_read, cycles, n)
            swing = (max(stim_read) - min(stim_read)) / 2
            expected_gain = ((max(resp_read) - min(resp_read)) / 2) / swing if swing > 0 else None
            cases += 1
            problems = []
            if out["response_crests"] != r:
                problems.append(f"response crests {out['response_crests'][:5]} != {r[:5]}")
            if out["stimulus_crests"] != s:
                problems.append(f"stimulus crests {out['stimulus_crests'][:5]} != {s[:5]}")
            if out["phase_formula"] != formula:
                problems.append(f"formula {out['phase_formula']} != {formula}")
            if (out["phase_degrees"] is None) != (degrees is None) or (
                    degrees is not None and abs(out["phase_degrees"] - degrees) > 1e-9 * max(1, abs(degrees))):
                problems.append(f"phase {out['phase_degrees']} != {degrees}")
            if (out["gain"] is None) != (expected_gain is None) or (
                    expected_gain is not None and abs(out["gain"] - expected_gain) > 1e-12 * max(1, expected_gain)):
                problems.append(f"gain {out['gain']} != {expected_gain}")
            if problems:
                print(f"case {case}: analyse n={n} cycles={cycles} delay={delay}: " + "; ".join(problems))
                failures += 1
    # The dispatcher: an unknown verb or option is a usage error with exit code 2; without
    # arguments the program opens its window, which without a display it refuses the same way.
    no_display = {k: v for k, v in os.environ.items()
                  if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    for args in (["frobnicate"], ["stimulus", "--bogus"], []):
        done = subprocess.run([binary, *args], capture_output=True, text=True, check=False,
                              env=no_display)
        cases += 1
        if done.returncode != 2 or done.stdout or not done.stderr:
            print(f"usage error {args}: exit {done.returncode}, stdout {done.stdout[:40]!r}")
            failures += 1
    print(f"{cases - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
