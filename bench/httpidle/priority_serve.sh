#!/usr/bin/env bash
# The poll's priority over HTTP: the real mk64d serve polling mk64d-sim at 115200 bit/s with
# --interval 0 while its /metrics is scraped once every 10 ms by a well-behaved scraper (a new
# connection each), alone, beside 32 clients that send 100 requests per write and read all the
# answers, and beside 200 slow readers that send 16 KiB of requests, read nothing and come back
# when closed. For each case: polling rate, scrape p50/p99/max, and the ratios against the goal
# (polling at least 0.9 of its rate alone, p99 under 50 ms). Given a second build folder (for
# instance the main branch built with the bench preset), both run side by side with the same
# clients (those of BUILD).
#   bench/httpidle/priority_serve.sh [BUILD [BEFORE_BUILD]]   (BUILD: default build/bench)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$top/build/bench}
before=${2:-}
abuser=$build/bench/httpidle/bench_httpidle
seconds=${PRIORITY_SECONDS:-10}
dir=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
freeport() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# run_build NAME BUILD: every case against that build's mk64d serve and mk64d-sim.
run_build() {
    local name=$1 tree=$2 port sim serve
    port=$(freeport)
    "$tree/sim/mk64d-sim" --link "$dir/$name-line" --baud 115200 --address 1 >"$dir/$name-sim.log" 2>&1 &
    sim=$!
    pids+=("$sim")
    for _ in $(seq 50); do [[ -e $dir/$name-line ]] && break; sleep 0.1; done
    "$tree/src/companion/mk64d" --port "$dir/$name-line" --baud 115200 serve temp-ch1 temp-ch2 \
        --addresses 1 --interval 0 --metrics "127.0.0.1:$port" 2>"$dir/$name-serve.err" &
    serve=$!
    pids+=("$serve")
    for _ in $(seq 100); do
        curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/metrics" && break
        sleep 0.1
    done
    requests() {
        curl -s --max-time 20 "http://127.0.0.1:$port/metrics" |
            awk '$1 ~ /^mk64d_requests_total/ { s += $2 } END { print s + 0 }'
    }
    # one_case CASE [KIND COUNT]
    one_case() {
        local case=$1 child="" r0 r1 t0 t1
        if (($# > 1)); then
            "$abuser" --abuse "$2" --count "$3" --port "$port" >"$dir/$name-$case.clients" 2>&1 &
            child=$!
            pids+=("$child")
            sleep 1
        fi
        r0=$(requests)
        t0=$(date +%s.%N)
        "$abuser" --abuse scrape --port "$port" --seconds "$seconds" >"$dir/$name-$case.scrape"
        r1=$(requests)
        t1=$(date +%s.%N)
        if [[ -n $child ]]; then kill "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
        # The clients' own figures over the scraping: responses they read, connections made.
        if [[ -s $dir/$name-$case.clients ]]; then
            awk -v s="$seconds" -v n="${name}_${case}" '
                /^at / { ms[++k] = $2; r[k] = $4; c[k] = $6 }
                END { if (k >= 2) { i = 1; printf "%s_clients_responses: %.0f responses/s\n", n,
                      (r[k] - r[i]) * 1000 / (ms[k] - ms[i]); printf "%s_clients_connections: %.0f connections/s\n", n,
                      (c[k] - c[i]) * 1000 / (ms[k] - ms[i]) } }' "$dir/$name-$case.clients" >"$dir/$name-$case.figures"
        fi
        awk -v a="$r0" -v b="$r1" -v s="$t0" -v e="$t1" \
            'BEGIN { printf "%.1f\n", (b - a) / (e - s) }' >"$dir/$name-$case.polling"
        sleep 1
    }
    one_case quiet
    one_case pipelining_32 pipeline 32
    one_case slow_readers_200 slowread 200
    kill "$serve" "$sim" 2>/dev/null || true
    wait "$serve" "$sim" 2>/dev/null || true
}

names=(after)
run_build after "$build"
if [[ -n $before ]]; then
    names=(before after)
    run_build before "$before"
fi
for name in "${names[@]}"; do
    alone=$(cat "$dir/$name-quiet.polling")
    for case in quiet pipelining_32 slow_readers_200; do
        rate=$(cat "$dir/$name-$case.polling")
        echo "${name}_${case}_polling: $rate requests/s"
        awk -v r="$rate" -v a="$alone" -v n="${name}_${case}_polling_vs_alone" \
            'BEGIN { printf "%s: %.3f ratio (goal >= 0.9)\n", n, (a > 0 ? r / a : 0) }'
        sed -n "s/^scrape\(s\|s_failed\|_p50\|_p99\|_max\): /${name}_${case}_scrape\1: /p" \
            "$dir/$name-$case.scrape"
        cat "$dir/$name-$case.figures" 2>/dev/null || true
        awk -v n="${name}_${case}_scrape_p99_vs_goal_50ms" \
            '/^scrape_p99: / { printf "%s: %.3f ratio (goal < 1)\n", n, $2 / 50 }' \
            "$dir/$name-$case.scrape"
    done
done
