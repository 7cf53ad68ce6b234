#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the tree and validates the desktop entry.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for program in mk64d-console mk64d-sim mk64d mk64d-trend mk64d-serve; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program is not installed"
done
entry=$prefix/share/applications/mk64d-console.desktop
svg=$prefix/share/icons/hicolor/scalable/apps/mk64d-console.svg
png=$prefix/share/icons/hicolor/256x256/apps/mk64d-console.png
man=$prefix/share/man/man1/mk64d.1
for f in "$entry" "$svg" "$png" "$man"; do
    [[ -s $f ]] || fail "${f#$prefix/} is missing"
done
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx 'Name\[zh_CN\]=MK64-D 调试软件' "$entry" || fail "no Chinese name"
grep -qx 'Icon=mk64d-console' "$entry" || fail "the entry names another icon"
grep -q '^Categories=.*Utility;' "$entry" || fail "no Utility category"
# The PNG is 256 pixels square.
size=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')
[[ $size == " 0 0 1 0 0 0 1 0" ]] || fail "the PNG is not 256x256 ($size)"
grep -q '<svg' "$svg" || fail "the SVG is not an SVG"
# The installed programs run from the prefix: the companion answers --help, the manual reads.
"$prefix/bin/mk64d" --help | grep -q 'Exit codes' || fail "mk64d --help"
"$prefix/bin/mk64d-sim" --help | grep -q -- '--tcp' || fail "mk64d-sim --help"
# trend and serve run in the programs beside mk64d: a bad register name is refused by them
# (mk64d leaves the command's arguments to them), and mk64d alone cannot run either.
for command in trend serve; do
    set +e
    said=$("$prefix/bin/mk64d" --port /dev/null "$command" no-such-register 2>&1 >/dev/null)
    code=$?
    set -e
    [[ $code == 2 && $said == *"mk64d $command: unknown register 'no-such-register'"* ]] ||
        fail "mk64d $command does not reach mk64d-$command (exit $code: $said)"
done
alone=$(mktemp -d)
trap 'rm -rf "$prefix" "$alone"' EXIT
cp "$prefix/bin/mk64d" "$alone/"
# ... and names the Debian package that brings the missing program.
for pair in trend:mk64d-console serve:mk64d; do
    command=${pair%%:*} package=${pair#*:}
    grep -qx "usr/bin/mk64d-$command" "$(dirname "$0")/../../debian/$package.install" ||
        fail "debian/$package.install does not hold mk64d-$command"
    set +e
    said=$("$alone/mk64d" --port /dev/null "$command" temp-ch1 2>&1 >/dev/null)
    code=$?
    set -e
    [[ $code == 2 && $said == *"cannot start $alone/mk64d-$command"* &&
        $said == *"mk64d-$command comes with the Debian package $package: apt-get install $package"* ]] ||
        fail "mk64d $command without mk64d-$command (exit $code: $said)"
done
# mk64d starts without the window's and the service's libraries.
if command -v ldd >/dev/null; then
    heavy=$(ldd "$prefix/bin/mk64d" | grep -E -o 'lib(Qt6(Gui|Widgets|Charts|HttpServer|WebSockets)|mosquitto)[^ ]*' || true)
    [[ -z $heavy ]] || fail "mk64d loads $(echo $heavy)"
fi
grep -q '^\.BI trend ' "$man" || fail "the manual page does not document trend"
if command -v man >/dev/null; then
    man -l "$man" 2>/dev/null | grep -q 'EXIT STATUS' || fail "the manual page does not read"
fi
echo "install tree ok under $prefix"
