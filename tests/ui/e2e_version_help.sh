#!/bin/bash
# Every program answers --version and --help with its own name, without a display, and ends.
#
#   e2e_version_help.sh CONSOLE TREND SERVE
set -u
console=$1 trend=$2 serve=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
failures=0 passes=0

# program option: the first line that the answer must start with
cases=(
    "$console|--version|mk64d-console 1.2"
    "$console|-v|mk64d-console 1.2"
    "$console|--help|Usage: mk64d-console"
    "$console|-h|Usage: mk64d-console"
    "$trend|--version|mk64d-trend 1.2"
    "$trend|--help|mk64d-trend"
    "$serve|--version|mk64d-serve 1.2"
    "$serve|--help|mk64d-serve"
)
for case in "${cases[@]}"; do
    IFS='|' read -r program option expected <<<"$case"
    name=$(basename "$program")
    # No display of any kind: the answer must not need one.
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" \
        LC_ALL=C.UTF-8 timeout 20 "$program" "$option" 2>"$work/err" </dev/null)
    code=$?
    first=$(printf '%s\n' "$out" | head -n 1)
    # The usage line names the program as it was called; its file name is enough.
    if [[ $code -eq 0 && "$first" == *"$expected"* ]] && ! grep -q 'platform plugin' "$work/err"
    then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        echo "FAIL: $name $option: exit $code, first line '$first', expected '$expected'"
        sed 's/^/    stderr: /' "$work/err" | head -n 5
    fi
done
echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
