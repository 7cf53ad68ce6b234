#!/bin/bash
# End to end: the real console on its real serial backend under Xvfb, driven by the keyboard.
# COM1 and COM2 are pseudo-terminals where nothing answers, COM3 holds a simulated module at
# RATE bit/s. From the start focus, Tab reaches the hidden search button, Space presses it;
# the monitor's text (copied through the clipboard) must show the find at COM3 and RATE.
#
#   e2e_search.sh CONSOLE SIM RATE
# E2E_VERBOSE=1 logs COM3's traffic; E2E_KEEP=1 keeps the work folder (logs) in /tmp/e2e-kept.
set -u
# The monitor is read in the Chinese source texts, whatever the language of the session.
export LC_ALL=C.UTF-8 LANGUAGE=
console=$1
sim=$2
rate=$3

deadline=$((SECONDS + 100))
work=$(mktemp -d /tmp/mk64d-e2e.XXXXXX)
pids=()

cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    [ -n "${E2E_KEEP:-}" ] && cp -r "$work" /tmp/e2e-kept; rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*"
    if [ -n "${monitor:-}" ]; then
        echo "--- monitor ---"
        printf '%s\n' "$monitor"
    fi
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log") ---"; tail -n 20 "$log"; }
    done
    exit 1
}

# Waits (bounded by the deadline) until the command succeeds.
await() {
    local what=$1
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
        sleep 0.2
    done
}

# Every call to the X server is bounded, so that the test can never hang.
xdo() { timeout 10 xdotool "$@"; }

for tool in Xvfb xdotool xclip; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# A private home, configuration and runtime folder: no settings leak in or out.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
await "Xvfb" test -s "$work/display"
export DISPLAY=:$(head -n 1 "$work/display")

"$sim" --link "$work/com1" --fault silent >"$work/sim1.out" 2>"$work/sim1.log" &
pids+=($!)
"$sim" --link "$work/com2" --fault silent >"$work/sim2.out" 2>"$work/sim2.log" &
pids+=($!)
"$sim" --link "$work/com3" --baud "$rate" ${E2E_VERBOSE:+--verbose} >"$work/sim3.out" 2>"$work/sim3.log" &
pids+=($!)
await "the simulated ports" test -e "$work/com1" -a -e "$work/com2" -a -e "$work/com3"

MK64D_SERIAL_PORTS="$work/com1:$work/com2:$work/com3" QT_QPA_PLATFORM=xcb \
    "$console" >"$work/console.log" 2>&1 &
console_pid=$!
pids+=($console_pid)

find_main() {
    kill -0 "$console_pid" 2>/dev/null || fail "the console ended"
    win=$(xdo search --all --onlyvisible --pid "$console_pid" --name 'V1\.2' 2>/dev/null | head -n 1)
    [ -n "$win" ]
}
await "the main window" find_main
# The splash window, if one is shown, closes half a second after the main window appears.
only_main() {
    [ "$(xdo search --onlyvisible --pid "$console_pid" 2>/dev/null | wc -l)" -le 1 ]
}
await "the splash window to close" only_main

xdo windowfocus --sync "$win" || fail "cannot focus the main window"
# The keyboard order from txtMonitor (the start focus): Command21, Command20, Command6,
# Command7, fhGPRSaddr, bt, cmdOpenPort (cmdClosePort is disabled while closed), ComboPort,
# just1, Command2, Command3, CH1, Command8, Combt, Command1: 15 presses of Tab.
tabs=()
for _ in $(seq 15); do tabs+=(Tab); done
xdo key --delay 40 "${tabs[@]}" space

# The monitor's text: click into it, select all, copy, read the clipboard.
read_monitor() {
    xdo mousemove --window "$win" 100 440 click 1 key --delay 20 ctrl+a ctrl+c
    monitor=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
}
finished() {
    kill -0 "$console_pid" 2>/dev/null || fail "the console ended"
    read_monitor
    grep -q '^检测完成!$' <<<"$monitor"
}
await "the search to end" finished

grep -q '^开始检测: COM-1, 波特率 = 300$' <<<"$monitor" || fail "no first step at COM1, 300"
found=$(grep -c '通讯正常$' <<<"$monitor")
[ "$found" -eq 1 ] || fail "expected one find, saw $found"
grep -q "^完成检测: COM-3, 波特率 = $rate, 通讯正常$" <<<"$monitor" ||
    fail "the find is not reported at COM3, $rate"
# The reply under "收到: ", on its own line: a read of five registers, 15 bytes.
grep -A1 '^收到: $' <<<"$monitor" | grep -Eq '^    ([0-9A-F]{2} ){14}[0-9A-F]{2}$' ||
    fail "the reply is not logged under 收到"
# COM1 and COM2 answered nowhere: every rate but 56000 probed, each timed out.
for port in 1 2; do
    steps=$(grep -c "^完成检测: COM-$port, .*通讯超时$" <<<"$monitor")
    [ "$steps" -eq 11 ] || fail "COM$port: expected 11 timed-out steps, saw $steps"
done
[ "$(tail -n 1 <<<"$monitor")" = "检测完成!" ] || fail "the log does not end with 检测完成!"

echo "PASS: COM3 found at $rate bit/s"
