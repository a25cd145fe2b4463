#!/usr/bin/env python3
"""Peak memory of a continuous measure on the simulated board's virtual clock, by the length
of the simulated run, at the board's top rate (333333 samples a second, 32766 samples a
buffer): with --save-continuous (to /dev/null, to a pipe read by this script, and to a file
for the shorter runs) the run is streamed and the peak should not grow with its length;
without it the run is kept (and refused beyond 5e7 samples).

    bench/app/continuous_memory.py build/src/app/stimresp [--seconds 10,60,600] [--folder DIR]

The file runs write about 6.6 MB a simulated second into DIR (default: a temporary folder,
removed afterwards); runs longer than 60 s go to /dev/null and the pipe only.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

RATE = 333333
SAMPLES = 32766
CYCLES = 1000


def run(program, args, pipe=False):
    """Runs the program; returns (exit code, peak RSS in MB, seconds, bytes read from stdout)."""
    env = dict(os.environ, STIMRESP_SIM_SETTINGS="clock=virtual")
    start = time.monotonic()
    child = subprocess.Popen([program] + args, env=env,
                             stdout=subprocess.PIPE if pipe else subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    read = 0
    if pipe:
        while True:
            chunk = child.stdout.read(1 << 20)
            if not chunk:
                break
            read += len(chunk)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    err = child.stderr.read().decode(errors="replace").strip()
    seconds = time.monotonic() - start
    return child.returncode, usage.ru_maxrss / 1024.0, seconds, read, err


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--seconds", default="10,60,600")
    parser.add_argument("--folder")
    options = parser.parse_args()
    folder = options.folder or tempfile.mkdtemp(prefix="continuous-memory-")
    print(f"{'simulated':>10} {'buffers':>8} {'target':<22} {'exit':>4} {'peak RSS':>9} "
          f"{'wall':>7} {'written':>10}")
    for seconds in [float(s) for s in options.seconds.split(",")]:
        buffers = math.ceil(seconds * RATE / SAMPLES)
        base = ["measure", "--continuous", "--rate", str(RATE), "--samples", str(SAMPLES),
                "--cycles", str(CYCLES), "--buffers", str(buffers)]
        cases = [("kept (no save)", base, False, None),
                 ("/dev/null", base + ["--save-continuous", "/dev/null"], False, None),
                 ("- (a pipe)", base + ["--save-continuous", "-", "--json"], True, None)]
        if seconds <= 60:
            path = os.path.join(folder, "continuous.txt")
            cases.append(("a file", base + ["--save-continuous", path], False, path))
        for name, args, pipe, path in cases:
            code, peak, wall, read, err = run(options.program, args, pipe)
            written = read
            if path and os.path.exists(path):
                written = os.path.getsize(path)
                os.remove(path)
            note = "" if code == 0 else "  " + err.splitlines()[-1] if err else ""
            print(f"{seconds:>9.0f}s {buffers:>8} {name:<22} {code:>4} {peak:>7.1f}MB "
                  f"{wall:>6.1f}s {written / 1e6:>8.1f}MB{note}")
            sys.stdout.flush()
    if not options.folder:
        os.rmdir(folder)


if __name__ == "__main__":
    main()
