#!/usr/bin/env bash
# Times `stimresp recalc` of a 16384-row analysis workbook against LibreOffice headless
# converting the same file with a profile that recalculates every formula on load, and
# against openpyxl loading and saving it (openpyxl computes nothing; it is the floor of
# a Python round trip). Two workbooks: the one openpyxl writes itself
# (make_openpyxl_analysis_workbook.py: every formula on its own, no cached values, inline
# strings) and our own (shared formulas, values cached). Each is run pinned to one core
# and on all cores; prints the median wall time and peak memory of each, and the ratios.
#
# usage: bench/spreadsheet/xlsx/recalc_against_others.sh [BUILD_DIR] [RUNS] [CORE]
#   BUILD_DIR: a build of this project (default build); RUNS: runs of each (default 5);
#   CORE: the core of the pinned runs (default 11)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
core=${3:-11}
work=$(mktemp -d /tmp/stimresp-recalc-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python=/usr/bin/python3
"$python" -c 'import openpyxl' || { echo "python3 with openpyxl is needed" >&2; exit 1; }
command -v soffice >/dev/null || { echo "LibreOffice (soffice) is needed" >&2; exit 1; }
"$python" "$here/make_openpyxl_analysis_workbook.py" "$work/openpyxl.xlsx"
"$build/bench/spreadsheet/xlsx/xlsx_make_analysis_workbook" "$work/ours.xlsx"

profile="$work/profile"
mkdir -p "$profile/user"
cat > "$profile/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
XCU
# The first LibreOffice start sets up the profile; it is not timed.
soffice -env:UserInstallation="file://$profile" --headless --convert-to csv --outdir "$work/warm" \
  "$work/ours.xlsx" >/dev/null 2>&1

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
# Runs the command RUNS times; prints "median-seconds median-peak-MB".
measure() {
  local times=() peaks=()
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
    read -r seconds kilobytes <"$work/time"
    times+=("$seconds")
    peaks+=("$(echo "$kilobytes / 1024" | bc -l)")
  done
  echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${peaks[@]}" | median)"
}

printf '%s runs each, median wall time and peak resident memory\n' "$runs"
for workbook in openpyxl ours; do
  file="$work/$workbook.xlsx"
  printf '\nworkbook written by %s (%s bytes)\n' "$workbook" "$(stat -c %s "$file")"
  for where in pinned all; do
    pin=()
    [ "$where" = pinned ] && pin=(taskset -c "$core")
    read -r o om < <(measure "${pin[@]}" "$build/src/app/stimresp" recalc "$file" "$work/out.xlsx")
    read -r l lm < <(measure "${pin[@]}" soffice -env:UserInstallation="file://$profile" --headless \
      --convert-to xlsx --outdir "$work/lo" "$file")
    read -r p pm < <(measure "${pin[@]}" "$python" -c \
      'import openpyxl, sys; openpyxl.load_workbook(sys.argv[1]).save(sys.argv[2])' \
      "$file" "$work/openpyxl-out.xlsx")
    label=$([ "$where" = pinned ] && echo "pinned to core $core" || echo "all $(nproc) cores")
    printf '  %s\n' "$label"
    printf '    stimresp recalc          %7.3f s %6.1f MB\n' "$o" "$om"
    printf '    LibreOffice convert      %7.3f s %6.1f MB  (%.1f x ours; goal >= 20)\n' \
      "$l" "$lm" "$(echo "$l / $o" | bc -l)"
    printf '    openpyxl load + save     %7.3f s %6.1f MB  (%.1f x ours; goal >= 10)\n' \
      "$p" "$pm" "$(echo "$p / $o" | bc -l)"
  done
done
