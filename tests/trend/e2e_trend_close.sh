#!/bin/bash
# End to end: `mk64d trend` in its window under Xvfb on a simulated module; the window is asked
# to close as a window manager's close box does (WM_DELETE_WINDOW). The program must end at
# once with exit 0, its log must hold every reading it reported, and the port must be free:
# `mk64d read` on it works right after.
#
#   e2e_trend_close.sh MK64D SIM CLOSEWINDOW
set -u
export LC_ALL=C.UTF-8 LANGUAGE=
mk64d=$1
sim=$2
closewindow=$3

deadline=$((SECONDS + 100))
work=$(mktemp -d /tmp/mk64d-e2e-trend.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    [ -n "${E2E_KEEP:-}" ] && cp -r "$work" /tmp/e2e-trend-kept; rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log") ---"; tail -n 20 "$log"; }
    done
    exit 1
}
await() {
    local what=$1
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
        sleep 0.2
    done
}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -screen 0 1024x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
await "Xvfb" test -s "$work/display"
export DISPLAY=:$(head -n 1 "$work/display")
unset QT_QPA_PLATFORM

"$sim" --link "$work/com1" >"$work/sim.out" 2>"$work/sim.log" &
pids+=($!)
await "the simulated port" test -e "$work/com1"

"$mk64d" --port "$work/com1" trend temp-ch1 --interval 50 --output "$work/log.csv" \
    2>"$work/trend.log" &
trend=$!
pids+=("$trend")
window=
find_window() {
    window=$(timeout 10 xdotool search --all --onlyvisible --name 'mk64d' | head -n 1)
    [ -n "$window" ]
}
await "the trend window" find_window
logged() { [ -f "$work/log.csv" ] && [ "$(wc -l <"$work/log.csv")" -ge 4 ]; }
await "some readings" logged

timeout 10 "$closewindow" "$window" || fail "could not send the close request"
closed=$SECONDS
while kill -0 "$trend" 2>/dev/null; do
    [ $((SECONDS - closed)) -lt 10 ] || fail "mk64d trend still runs 10 s after its window closed"
    sleep 0.1
done
wait "$trend"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code, not 0"
readings=$(sed -n 's/.*: \([0-9]*\) readings\?[ ,].*/\1/p' "$work/trend.log")
lines=$(($(wc -l <"$work/log.csv") - 1))
[ -n "$readings" ] && [ "$readings" -eq "$lines" ] ||
    fail "the log holds $lines readings, the program reported ${readings:-none}"
timeout 20 "$mk64d" --port "$work/com1" read temp-ch1 >"$work/read.out" 2>"$work/read.log" ||
    fail "the port is still held: $(cat "$work/read.log")"
echo "PASS: closed after $lines readings, exit 0, port free"
