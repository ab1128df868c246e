#!/usr/bin/env bash
# Builds the Debian package from a configured and built folder (default
# build/tests) and checks it as a user would meet it: the paths it installs,
# its control fields, lintian, the menu entry and AppStream record as
# installed, and the installed program's window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/tests}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "check_package: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/tovira_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one tovira_*.deb, got: ${debs[*]}"
deb="${debs[0]}"
echo "$(basename "$deb")"

step "contents"
id=co.tovira.modelos
expected=(
  ./usr/bin/tovira
  ./usr/share/applications/$id.desktop
  ./usr/share/metainfo/$id.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/$id.svg
  ./usr/share/doc/tovira/copyright
  ./usr/share/doc/tovira/changelog.gz
  ./usr/share/man/man1/tovira.1.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
dpkg-deb -c "$deb" >"$work/contents"
for path in "${expected[@]}"; do
  grep -q " $path\$" "$work/contents" || fail "the package lacks $path"
done
grep -q '^-rwxr-xr-x root/root .* ./usr/bin/tovira$' "$work/contents" \
  || fail "usr/bin/tovira is not an executable owned by root"
files="$(grep -c '^-' "$work/contents")"
[ "$files" -eq ${#expected[@]} ] || { cat "$work/contents"; fail "unexpected files in the package"; }

step "control"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tovira ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$(dpkg-parsechangelog -l data/debian/changelog -S Version)" ] \
  || fail "Version $(field Version) differs from data/debian/changelog"
[[ "$(field Depends)" == *libwebkit2gtk-4.1-0* ]] || fail "Depends lacks WebKitGTK: $(field Depends)"
[[ "$(field Description)" == *Ollama* ]] || fail "the description does not recommend Ollama"
relations="$(field Depends) $(field Recommends)"
[[ "${relations,,}" != *ollama* ]] || fail "Ollama must be named in the description only"
dpkg-deb -e "$deb" "$work/control"
extra="$(ls "$work/control" | grep -vx -e control -e md5sums || true)"
[ -z "$extra" ] || fail "unexpected maintainer files: $extra"

step "lintian"
status=0
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
cat "$work/lintian"
[ "$status" -eq 0 ] && ! grep -q '^E:' "$work/lintian" || fail "lintian failed (exit $status)"

root="$work/root"
dpkg -x "$deb" "$root"
step "desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
step "appstreamcli validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"

step "installed program under Xvfb"
wm_class="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$id.desktop")"
xvfb-run -a -s "-screen 0 1600x1000x24" tests/package/installed_window.sh "$root" "$wm_class"
echo "package checks passed"
