#!/usr/bin/env bash
# mk64d starts on Qt Core and Qt Serial Port alone: Qt Network (and the eleven libraries it
# brings, Kerberos and libproxy among them) would add a millisecond to every start. Fails when
# the program names libQt6Network among the libraries it needs, or carries a run path (the
# loader would look through its folders, or the working directory, for every library first).
set -euo pipefail
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
fail() { echo "FAIL: $*" >&2; echo "$needed" >&2; exit 1; }
# The list read is the program's: an empty one would prove nothing.
grep -qx 'libQt6Core.so.6' <<<"$needed" || fail "no libQt6Core.so.6 among the needed libraries"
! grep -q '^libQt6Network' <<<"$needed" || fail "mk64d needs Qt Network"
! readelf -d "$program" | grep -E '\((RUNPATH|RPATH)\)' || fail "mk64d carries a run path"
echo "mk64d needs: $(tr '\n' ' ' <<<"$needed")"
