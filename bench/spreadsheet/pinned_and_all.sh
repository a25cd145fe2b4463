#!/usr/bin/env bash
# Runs a Google Benchmark program twice in one go, pinned to one core and then on all
# cores, and prints the median and the min-max of each benchmark (and of its counters)
# over the repetitions, side by side.
#
# usage: bench/spreadsheet/pinned_and_all.sh PROGRAM [FILTER] [REPETITIONS] [CORE]
#   e.g. bench/spreadsheet/pinned_and_all.sh build/bench/spreadsheet/xlsx/xlsx_bench Recalc
#   FILTER: a --benchmark_filter regex (default all); REPETITIONS: default 5;
#   CORE: the core of the pinned run (default 11)
set -euo pipefail
program=$1
filter=${2:-.}
repetitions=${3:-5}
core=${4:-11}
work=$(mktemp -d /tmp/stimresp-pinned.XXXXXX)
trap 'rm -rf "$work"' EXIT

run() {
  "$@" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    --benchmark_format=json 2>/dev/null
}
taskset -c "$core" "$program" --benchmark_list_tests >/dev/null
run taskset -c "$core" "$program" >"$work/pinned.json"
run "$program" >"$work/all.json"

/usr/bin/python3 - "$work/pinned.json" "$work/all.json" "$core" "$(nproc)" <<'PY'
import json, statistics, sys
def runs(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        values, label = out.setdefault(name, ({}, b.get("label", "")))
        unit = b["time_unit"]
        for key, value in (("time " + unit, b["real_time"]), ("cpu " + unit, b["cpu_time"])):
            values.setdefault(key, []).append(value)
        for key, value in b.items():
            if key.endswith(("_ms", "_MB", "_pct", "_k")):
                values.setdefault(key, []).append(value)
    return out
def shown(values):
    if not values:
        return f"{'-':>24}"
    text = f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"
    return f"{text:>24}"
pinned, everywhere = runs(sys.argv[1]), runs(sys.argv[2])
print(f"median (min-max) of the repetitions; pinned = taskset -c {sys.argv[3]}, "
      f"all = {sys.argv[4]} cores")
print(f"{'benchmark':52} {'value':10} {'pinned':>24} {'all':>24}")
for name, (values, label) in pinned.items():
    other = everywhere.get(name, ({}, ""))[0]
    for key, mine in values.items():
        shown_name = f"{name} {label}".strip()
        print(f"{shown_name:52} {key:10} {shown(mine)} {shown(other.get(key, []))}")
PY
