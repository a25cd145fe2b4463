#!/usr/bin/env python3
"""Times one 31-point sweep of device 0 (10 Hz to 20 kHz, with the layout workbook's log,
the CSV and the PNG) on the simulated board's real-time clock, and compares it with its
acquisition bound: the sum over the points of (settling + analysed cycles) / frequency.
The sweep should take at most 1.5 times the bound plus 2 s.

    bench/app/realtime_sweep_bound.py build/src/app/stimresp
"""
import json
import os
import subprocess
import sys
import tempfile
import time


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/src/app/stimresp"
    environment = dict(os.environ)
    environment.pop("STIMRESP_SIM_SETTINGS", None)  # the real-time clock, the default
    environment.setdefault("QT_QPA_PLATFORM", "offscreen")
    with tempfile.TemporaryDirectory() as folder:
        command = [program, "sweep", "--device", "0", "--from", "10", "--to", "20000",
                   "--points", "31", "--layout", os.path.join(folder, "layout.xlsx"),
                   "--csv", os.path.join(folder, "bode.csv"),
                   "--png", os.path.join(folder, "bode.png"), "--json"]
        started = time.monotonic()
        result = subprocess.run(command, env=environment, capture_output=True, text=True)
        seconds = time.monotonic() - started
    if result.returncode != 0:
        sys.exit("the sweep failed: " + result.stderr)
    sweep = json.loads(result.stdout)
    settle = sweep["parameters"]["settle_cycles"]
    bound = sum((settle + p["analysed_cycles"]) / p["frequency_hz"] for p in sweep["points"])
    limit = 1.5 * bound + 2.0
    print(f"sweep {seconds:.2f} s, acquisition bound {bound:.2f} s, "
          f"ratio {seconds / bound:.3f}, limit 1.5 x bound + 2 s = {limit:.2f} s: "
          + ("within" if seconds <= limit else "OVER"))
    sys.exit(0 if seconds <= limit else 1)


if __name__ == "__main__":
    main()
