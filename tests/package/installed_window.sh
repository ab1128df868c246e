#!/usr/bin/env bash
# installed_window.sh <root> <WM class>: run inside Xvfb. Starts
# <root>/usr/bin/tovira the way an installed program runs (<root>/usr/share is
# searched like /usr/share), waits for its window and checks that the window
# carries the installed icon and the WM class the menu entry names.
set -euo pipefail
root="$1"
wm_class="$2"
home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_DIRS="$root/usr/share:/usr/share"
"$root/usr/bin/tovira" >"$home/out.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT

fail() {
  echo "installed_window: $*" >&2
  cat "$home/out.log" >&2
  exit 1
}

# The visible window named "Tovira" that belongs to the program; 60 seconds
# bound start-up on a loaded machine.
window=""
for _ in $(seq 300); do
  for wid in $(xdotool search --onlyvisible --name '^Tovira$' 2>/dev/null || true); do
    [ "$(xdotool getwindowpid "$wid" 2>/dev/null)" = "$pid" ] && window="$wid"
  done
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
  sleep 0.2
done
[ -n "$window" ] || fail "no window named Tovira appeared"

# GTK names the instance half after the program name and capitalises the
# class half ("co.x", "Co.x"); desktops match the instance half exactly
# (GNOME) or the class half regardless of case.
class="$(xprop -id "$window" WM_CLASS)"
upper="${wm_class^}"
[ "$class" = "WM_CLASS(STRING) = \"$wm_class\", \"$upper\"" ] \
  || fail "the window's $class does not match StartupWMClass=$wm_class"
icon="$(xprop -id "$window" _NET_WM_ICON)"
grep -q 'Icon (' <<<"$icon" || fail "the window has no icon: ${icon:0:200}"
echo "window $window: $class, icon sizes:" $(grep -o 'Icon ([0-9]* x [0-9]*)' <<<"$icon" | tr -d 'Icon()' | tr -d ' ')
