#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the systemd unit template of
# mk64d serve: it starts the installed mk64d with the options of /etc/mk64d/NAME.conf,
# systemd's own checker accepts an instance of it, and its sandbox scores 3.0 or lower.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
unit=$prefix/lib/systemd/system/mk64d-serve@.service
example=$prefix/share/doc/mk64d/mk64d-serve.conf.example
[[ -s $unit ]] || fail "lib/systemd/system/mk64d-serve@.service is missing"
[[ -s $example ]] || fail "share/doc/mk64d/mk64d-serve.conf.example is missing"
grep -qx "ExecStart=$prefix/bin/mk64d \$MK64D_OPTIONS" "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
grep -qx 'EnvironmentFile=/etc/mk64d/%i.conf' "$unit" || fail "the unit does not read /etc/mk64d/%i.conf"
grep -qx 'KillSignal=SIGTERM' "$unit" || fail "the unit does not stop with SIGTERM"
[[ -x $prefix/bin/mk64d ]] || fail "bin/mk64d is not installed"

# The example's options are a command line mk64d takes: its serve --help answers with them.
options=$(sed -n 's/^MK64D_OPTIONS=//p' "$example")
[[ -n $options ]] || fail "the example sets no MK64D_OPTIONS"
# shellcheck disable=SC2086
"$prefix/bin/mk64d" $options --help | grep -q -- '--addresses' || fail "the example's options"

# systemd checks an instance of the template (the manual page is not looked up).
instance=$prefix/mk64d-serve@line1.service
cp "$unit" "$instance"
systemd-analyze verify --man=no "$instance" || fail "systemd-analyze verify"
# Hardened: the serial adapters and the dialout group are all it is given of the devices, and
# systemd's own score of the sandbox is 3.0 or lower.
for device in ttyS ttyUSB ttyACM; do
    grep -qx "DeviceAllow=char-$device rw" "$unit" || fail "the unit does not allow char-$device"
done
grep -qx 'DevicePolicy=closed' "$unit" || fail "the unit's device policy is not closed"
grep -qx 'SupplementaryGroups=dialout' "$unit" || fail "the unit is not in the dialout group"
security=$(systemd-analyze security --offline=yes --threshold=30 "$instance" 2>&1) ||
    fail "systemd-analyze security: $(tail -n 1 <<<"$security")"
score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$security")
[[ -n $score ]] || fail "systemd-analyze security gave no score"
echo "systemd-analyze security: $score"
# The manual covers the command.
if command -v man >/dev/null; then
    man -l "$prefix/share/man/man1/mk64d.1" 2>/dev/null | grep -q 'mk64d-serve@' ||
        fail "the manual page has no serve section"
fi
echo "systemd unit ok under $prefix"
