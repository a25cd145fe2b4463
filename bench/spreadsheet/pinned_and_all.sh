#!/usr/bin/env bash
# Runs a Google Benchmark program twice in one go, pinned to one core and then on all
# cores, and prints the median of each benchmark (and of its counters) side by side.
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
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null
}
taskset -c "$core" "$program" --benchmark_list_tests >/dev/null
run taskset -c "$core" "$program" >"$work/pinned.json"
run "$program" >"$work/all.json"

/usr/bin/python3 - "$work/pinned.json" "$work/all.json" "$core" "$(nproc)" <<'PY'
import json, sys
def medians(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        values = {"time": (b["real_time"], b["time_unit"]), "cpu": (b["cpu_time"], b["time_unit"])}
        for key, value in b.items():
            if key.endswith("_ms") or key.endswith("_MB") or key.endswith("_pct"):
                values[key] = (value, "")
        out[name] = (values, b.get("label", ""))
    return out
pinned, everywhere = medians(sys.argv[1]), medians(sys.argv[2])
print(f"medians; pinned = taskset -c {sys.argv[3]}, all = {sys.argv[4]} cores")
print(f"{'benchmark':58} {'value':14} {'pinned':>12} {'all':>12}")
for name, (values, label) in pinned.items():
    other = everywhere.get(name, ({}, ""))[0]
    for key, (value, unit) in values.items():
        theirs = other.get(key, (float('nan'), unit))[0]
        shown = f"{name} {label}".strip()
        print(f"{shown:58} {key + (' ' + unit if unit else ''):14} {value:12.2f} {theirs:12.2f}")
PY
