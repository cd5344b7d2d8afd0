#!/usr/bin/env bash
# Checks the Debian packages as an installation would see them: unpacks every .deb of a
# folder into a throwaway root (dpkg -x), looks for the files each package must bring,
# runs the shipped server on its shipped config (--check-config), and lets the Debian
# tools judge: systemd-analyze verify on the unit, desktop-file-validate on the entry,
# lintian with no errors. A tool that is missing fails the check (scripts/install-deps.sh
# brings them all).
# Usage: check_packages.sh DEB_FOLDER
#        check_packages.sh --build BUILD_FOLDER   (runs cpack there first, into a temporary folder)
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${1:-}" = "--build" ]; then
  cpack --config "$2/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
  debs="$work/debs"
else
  debs="$1"
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/install-deps.sh)"; exit 1; }; }
need dpkg-deb; need systemd-analyze; need desktop-file-validate; need lintian

server_deb=$(ls "$debs"/qepserver_*.deb 2>/dev/null | head -1)
console_deb=$(ls "$debs"/qepconsole_*.deb 2>/dev/null | head -1)
[ -n "$server_deb" ] || { echo "FAIL: no qepserver package in $debs"; exit 1; }
[ -n "$console_deb" ] || { echo "FAIL: no qepconsole package in $debs"; exit 1; }

root="$work/root"
mkdir -p "$root"
dpkg -x "$server_deb" "$root"
dpkg -x "$console_deb" "$root"

for f in usr/bin/qepserver lib/systemd/system/qepserver.service etc/qepserver/qepserver.conf \
         usr/share/doc/qepserver/copyright usr/bin/qepconsole usr/bin/qepbrand \
         usr/share/applications/qepconsole.desktop \
         usr/share/icons/hicolor/48x48/apps/qepconsole.png \
         usr/share/icons/hicolor/256x256/apps/qepconsole.png \
         usr/share/icons/hicolor/scalable/apps/qepconsole.svg \
         usr/lib/systemd/user/qepconsole-host-agent.service usr/share/doc/qepconsole/remote_access.md; do
  [ -e "$root/$f" ] || fail "$f is not in the packages"
done

# The runtime libraries come as Depends, worked out from the programs themselves.
for pair in "$server_deb:libsqlite3" "$console_deb:libqt6widgets6"; do
  deb=${pair%%:*} lib=${pair#*:}
  dpkg-deb -f "$deb" Depends | grep -q "$lib" || fail "$(basename "$deb") does not depend on $lib"
done
dpkg-deb -f "$server_deb" Depends | grep -q adduser || fail "qepserver does not depend on adduser"
dpkg-deb --ctrl-tarfile "$server_deb" | tar -t | grep -q conffiles || fail "qepserver has no conffiles"

# The config as shipped is valid for the program as shipped.
if ! out=$("$root/usr/bin/qepserver" --check-config --config "$root/etc/qepserver/qepserver.conf" 2>&1); then
  fail "the shipped config does not pass --check-config: $out"
fi
"$root/usr/bin/qepserver" --version | grep -q qepserver || fail "qepserver --version"

# The unit as shipped, but starting the unpacked program, so systemd-analyze finds it and
# the host's own units. Unknown keys only print a warning: any output fails the check.
sed "s|/usr/bin/qepserver|$root/usr/bin/qepserver|" "$root/lib/systemd/system/qepserver.service" \
  >"$work/qepserver.service"
if ! out=$(systemd-analyze verify "$work/qepserver.service" 2>&1) || [ -n "$out" ]; then
  fail "systemd-analyze verify: $out"
fi
grep -q '^ProtectSystem=strict' "$root/lib/systemd/system/qepserver.service" || fail "unit without ProtectSystem=strict"
sed "s|/usr/bin/qepconsole|$root/usr/bin/qepconsole|" "$root/usr/lib/systemd/user/qepconsole-host-agent.service" \
  >"$work/qepconsole-host-agent.service"
if ! out=$(systemd-analyze verify "$work/qepconsole-host-agent.service" 2>&1) || [ -n "$out" ]; then
  fail "systemd-analyze verify (host agent): $out"
fi

out=$(desktop-file-validate "$root/usr/share/applications/qepconsole.desktop" 2>&1) ||
  fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate complains: $out"
grep -q '^Name\[de\]=' "$root/usr/share/applications/qepconsole.desktop" || fail "no German name"

for deb in "$server_deb" "$console_deb"; do
  if ! out=$(lintian --fail-on error "$deb" 2>&1); then
    fail "lintian on $(basename "$deb"):"$'\n'"$out"
  else
    echo "lintian $(basename "$deb"): $(echo "$out" | grep -c . || true) warnings or notes"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures package checks failed"
  exit 1
fi
echo "packages ok: $(basename "$server_deb") $(basename "$console_deb")"
