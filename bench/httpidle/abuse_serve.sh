#!/usr/bin/env bash
# The real mk64d serve polling mk64d-sim at 115200 bit/s while bench_httpidle's abusers go at its
# /metrics on loopback: its resident memory, descriptors and polling rate per case, then a line
# that vanishes and comes back while 1,000 connections are held under a limit of 64 descriptors.
#   bench/httpidle/abuse_serve.sh [BUILD]   (BUILD: a build folder, default build/bench)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$top/build/bench}
mk64d=$build/src/companion/mk64d
sim=$build/sim/mk64d-sim
abuser=$build/bench/httpidle/bench_httpidle
seconds=${ABUSE_SECONDS:-10}
dir=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

start_sim() {
    "$sim" --link "$dir/line" --baud 115200 --address 1 >"$dir/sim.log" 2>&1 &
    simpid=$!
    pids+=("$simpid")
    for _ in $(seq 50); do [[ -e $dir/line ]] && return; sleep 0.1; done
    echo "mk64d-sim did not start" >&2
    exit 1
}
# start_serve [PRLIMIT-ARGS...]: mk64d serve on the line; its pid (the helper program's) in $serve.
start_serve() {
    "$@" "$mk64d" --port "$dir/line" --baud 115200 serve temp-ch1 temp-ch2 --addresses 1 \
        --interval 0 --metrics "127.0.0.1:$port" 2>"$dir/serve.err" &
    pids+=("$!")
    for _ in $(seq 50); do
        serve=$(pgrep -n -f "mk64d-serve --port $dir/line" || true)
        [[ -n $serve ]] && curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/metrics" && return
        sleep 0.1
    done
    echo "mk64d serve did not start: $(cat "$dir/serve.err")" >&2
    exit 1
}
scrape() { curl -s --max-time 5 "http://127.0.0.1:$port/metrics" || true; }
gauge() { scrape | awk -v n="$1" '$1 ~ "^"n"({|$)" { s += $2; f = 1 } END { print f ? s : "?" }'; }
rss() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$serve/status"; }
fds() { find "/proc/$serve/fd" -mindepth 1 | wc -l; }
abuse() { exec "$abuser" --abuse "$1" --count "$2" --port "$port"; }

# case NAME [KIND COUNT]: the figures of mk64d serve over $seconds with that abuse going on.
case_() {
    local name=$1 child="" maxrss=0 maxfd=0 r f
    local r0 t0
    r0=$(gauge mk64d_requests_total)
    t0=$(date +%s.%N)
    if (($# > 1)); then
        abuse "$2" "$3" >"$dir/$name.out" 2>&1 &
        child=$!
        pids+=("$child")
    fi
    for _ in $(seq $((seconds * 2))); do
        sleep 0.5
        r=$(rss)
        f=$(fds)
        maxrss=$(awk -v a="$maxrss" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
        ((f > maxfd)) && maxfd=$f
    done
    if [[ -n $child ]]; then kill "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
    local r1 t1
    r1=$(gauge mk64d_requests_total)
    t1=$(date +%s.%N)
    echo "${name}_rss_max: $maxrss MiB"
    echo "${name}_descriptors_max: $maxfd descriptors"
    awk -v a="$r0" -v b="$r1" -v s="$t0" -v e="$t1" -v n="$name" \
        'BEGIN { printf "%s_polling: %.0f requests/s\n", n, (b - a) / (e - s) }'
    if [[ -s $dir/$name.out ]]; then
        sed -n "s/^body_bytes_sent_before_close: \(.*\)/${name}_bytes_sent_before_close: \1 bytes/p" \
            "$dir/$name.out" | tail -n 1
    fi
}

start_sim
start_serve
echo "serve_rss_at_start: $(rss) MiB"
echo "serve_descriptors_at_start: $(fds) descriptors"
case_ quiet
case_ endless_headers_4 headers 4
case_ body_1gib body 1
case_ half_open_5000 idle 5000
case_ idle_1000_reconnecting reidle 1000
echo "serve_rss_at_end: $(rss) MiB"

# The line vanishes and comes back while 1,000 connections are held, under 64 descriptors.
kill "$serve"
sleep 1
start_serve prlimit --nofile=64:64
abuse reidle 1000 >/dev/null 2>&1 &
pids+=("$!")
sleep 2
kill "$simpid"
sleep 2
start_sim
begin=$(date +%s.%N)
reopened=no
for _ in $(seq 100); do
    if [[ $(gauge mk64d_port_open) == 1 ]]; then reopened=yes; break; fi
    sleep 0.2
done
end=$(date +%s.%N)
echo "limit_64_serve_descriptors: $(fds) descriptors"
echo "limit_64_reopen_with_1000_connections: $reopened after $(awk -v a="$begin" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s"
if grep -q "Too many open files" "$dir/serve.err"; then
    echo "limit_64_too_many_open_files: yes"
else
    echo "limit_64_too_many_open_files: no"
fi
