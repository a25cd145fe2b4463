#!/usr/bin/env bash
# SIGTERM at random moments of a continuous save, on the simulated board: each run of
#   stimresp measure --continuous --buffers 1000000 --samples 1000 --save-continuous FILE
# gets a SIGTERM (or, with --twice, two a millisecond apart) at a random moment in its first
# MAX_MS milliseconds. Afterwards FILE must be missing or empty (nothing read yet) or hold
# whole blocks of 1000 well-formed "stimulus,response" CR LF lines; the tally counts torn
# files, exit codes and the message lines.
#
#   bench/app/continuous_kill_soak.sh build/src/app/stimresp [RUNS=100] [MAX_MS=400]
#       [--twice] [--real-clock]
#
# The virtual clock writes as fast as the lines can be formatted (a few hundred MB a
# second), so most kills land inside a write; --real-clock runs 10 buffers a second.
set -u
program=$(realpath "$1")
runs=${2:-100}
max_ms=${3:-400}
twice=0
clock=virtual
for option in "$@"; do
    case "$option" in
        --twice) twice=1 ;;
        --real-clock) clock=realtime ;;
    esac
done
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
file="$folder/continuous.txt"
torn=0
whole=0
empty=0
declare -A codes messages
for ((run = 1; run <= runs; ++run)); do
    rm -f "$file"
    settings="clock=$clock"
    [ "$clock" = realtime ] && settings=""
    STIMRESP_SIM_SETTINGS="$settings" "$program" measure --continuous --buffers 1000000 \
        --samples 1000 --rate 10000 --cycles 10 --save-continuous "$file" \
        >"$folder/out.txt" 2>"$folder/err.txt" &
    pid=$!
    sleep "$(awk -v seed="$RANDOM$run" -v most="$max_ms" \
        'BEGIN { srand(seed); printf "%.4f", rand() * most / 1000 }')"
    kill -TERM "$pid" 2>/dev/null
    if ((twice)); then
        sleep 0.001
        kill -TERM "$pid" 2>/dev/null
    fi
    wait "$pid"
    code=$?
    codes[$code]=$((${codes[$code]:-0} + 1))
    message=$(tail -n 1 "$folder/err.txt" | sed -E 's/[0-9]+/K/g; s#/tmp/[^ ]*#FILE#g')
    messages[${message:-"(none)"}]=$((${messages[${message:-"(none)"}]:-0} + 1))
    if [ ! -s "$file" ]; then
        empty=$((empty + 1))
        continue
    fi
    lines=$(wc -l <"$file")
    bad=$(grep -c -v -E '^-?[0-9][0-9.eE+-]*,-?[0-9][0-9.eE+-]*'$'\r''$' "$file")
    last=$(tail -c 2 "$file" | od -An -c | tr -d ' ')
    if [ "$bad" -ne 0 ] || [ $((lines % 1000)) -ne 0 ] || [ "$last" != '\r\n' ]; then
        torn=$((torn + 1))
        echo "run $run: torn: $lines lines, $bad bad, ends with '$last'" >&2
    else
        whole=$((whole + 1))
    fi
done
echo "runs: $runs (SIGTERM$( ((twice)) && echo " twice") within ${max_ms} ms, $clock clock)"
echo "files: $whole whole blocks, $empty empty or missing, $torn torn"
for code in "${!codes[@]}"; do echo "exit $code: ${codes[$code]}"; done
for message in "${!messages[@]}"; do echo "message x${messages[$message]}: $message"; done
