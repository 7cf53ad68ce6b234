#!/bin/bash
# What a screen reader reads of the console and the trend window through the accessibility bus:
# the real programs under Xvfb on a private D-Bus session with at-spi2-core, read by Debian's
# python3 with pyatspi (as Orca reads them). A tool that is missing fails the test by its
# package's name.
#
#   bus_reading.sh CONSOLE TREND SIM
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

missing() { echo "FAIL: $1 is missing (Debian package $2)"; exit 1; }
command -v Xvfb >/dev/null || missing Xvfb xvfb
command -v xdotool >/dev/null || missing xdotool xdotool
command -v dbus-run-session >/dev/null || missing dbus-run-session dbus-daemon
[ -x /usr/libexec/at-spi-bus-launcher ] || missing at-spi-bus-launcher at-spi2-core
[ -x /usr/bin/python3 ] || missing /usr/bin/python3 python3
# Debian's pyatspi loads in Debian's own interpreter alone.
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing "pyatspi for /usr/bin/python3" \
    python3-pyatspi

exec timeout 240 dbus-run-session -- /usr/bin/python3 "$here/bus_reading.py" "$@"
