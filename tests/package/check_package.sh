#!/usr/bin/env bash
# Builds the Debian package from a configured and built folder (default
# build/tests) and checks it as a user would meet it: the paths it installs,
# its control fields, lintian, the menu entry and AppStream record as
# installed, the speech engine as installed, and the installed program's
# window under Xvfb.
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
# A build made with the speech engine ships its two builds (the x86-64
# baseline and x86-64-v3) in Tovira's own folder.
engines=()
if grep -q '^TOVIRA_BUILD_WHISPER:BOOL=ON$' "$build/CMakeCache.txt"; then
  engines=(./usr/lib/tovira/whisper-cli ./usr/lib/tovira/x86-64-v3/whisper-cli)
  expected+=("${engines[@]}")
fi
dpkg-deb -c "$deb" >"$work/contents"
for path in "${expected[@]}"; do
  grep -q " $path\$" "$work/contents" || fail "the package lacks $path"
done
for program in ./usr/bin/tovira "${engines[@]}"; do
  grep -q "^-rwxr-xr-x root/root .* $program\$" "$work/contents" \
    || fail "$program is not an executable owned by root"
done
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

# Each build as installed; the fast one only where this processor runs it.
fast_runs=0
grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -c -x -e sse4_2 -e avx -e avx2 -e fma -e f16c -e bmi2 \
  | grep -qx 6 && fast_runs=1
for engine in "${engines[@]}"; do
  if [[ "$engine" == */x86-64-v3/* ]] && [ "$fast_runs" -eq 0 ]; then
    echo "skipped running $engine: this processor lacks x86-64-v3"
    continue
  fi
  step "speech engine as installed: $engine"
  "$root/$engine" --help >"$work/engine-help" 2>&1 || fail "the installed engine does not start"
  grep -q -- '--output-txt' "$work/engine-help" || fail "the installed engine's help is not whisper-cli's"
  # Only the C and C++ runtime of the system: no library of its own build.
  ldd "$root/$engine" >"$work/engine-ldd" || fail "ldd cannot read the engine"
  cat "$work/engine-ldd"
  outside="$(grep -v -E '^\s*(linux-vdso\.so|/lib64/ld-linux)|=> /(usr/)?lib/' "$work/engine-ldd" || true)"
  [ -z "$outside" ] || fail "the engine needs libraries outside the system: $outside"
  if grep -q -e 'not found' -e libwhisper -e libggml "$work/engine-ldd"; then
    fail "the engine needs a library of its own build"
  fi
done

step "installed program under Xvfb"
wm_class="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$id.desktop")"
xvfb-run -a -s "-screen 0 1600x1000x24" tests/package/installed_window.sh "$root" "$wm_class"
echo "package checks passed"
