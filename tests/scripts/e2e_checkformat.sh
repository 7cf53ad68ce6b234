#!/usr/bin/env bash
# scripts/check-format outside git, as in a downloaded archive: it finds the sources itself,
# names a drifted file and fails, fails with a message without clang-format or without sources,
# and never waits for standard input.
set -euo pipefail
top=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$copy/scripts" "$copy/src/modbus"
cp "$top/scripts/check-format" "$copy/scripts/"
cp "$top/.clang-format" "$copy/"
cp "$top/src/modbus/framecodec.h" "$top/src/modbus/framecodec.cpp" "$copy/src/modbus/"
# A pipe that stays open and empty on standard input: a script that read it would wait for
# the time-out.
mkfifo "$copy/stdin"
exec 3<>"$copy/stdin"
run() { timeout 60 "$@" <&3 2>&1; }

said=$(run "$copy/scripts/check-format") || fail "a clean copy failed: $said"
[[ $said == *"2 files match"* ]] || fail "the clean copy's files were not found: $said"

printf 'int  drifted( ){return 1;}\n' >>"$copy/src/modbus/framecodec.cpp"
status=0
said=$(run "$copy/scripts/check-format") || status=$?
[[ $status == 1 && $said == *"src/modbus/framecodec.cpp"* && $said != *"framecodec.h"* ]] ||
    fail "a drifted file (exit $status): $said"

# Without clang-format on the PATH (the shell and the tools the script needs stay).
tools="$copy/tools"
mkdir "$tools"
for t in bash git find sort xargs dirname; do
    if command -v "$t" >/dev/null; then ln -s "$(command -v "$t")" "$tools/$t"; fi
done
status=0
said=$(run env PATH="$tools" "$copy/scripts/check-format") || status=$?
[[ $status -ne 0 && $said == *"clang-format is not installed"* ]] ||
    fail "without clang-format (exit $status): $said"

rm -rf "$copy/src"
status=0
said=$(run "$copy/scripts/check-format") || status=$?
[[ $status -ne 0 && $status -ne 124 && $said == *"no C++ file"* ]] ||
    fail "without sources (exit $status): $said"
echo "check-format ok outside git"
