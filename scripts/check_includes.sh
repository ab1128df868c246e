#!/usr/bin/env bash
# Checks that the #include lines under src/ point one way (see the README's
# code layout). Each folder has a level; a file may include its own folder
# or a folder of a lower level, never one of the same level:
#   0 platform/                               the operating system
#   1 core/text/                              shared text rules
#   2 core/json/                              shared JSON rules (on the text rules)
#   3 core/net/                               shared network and stream parts
#   4 core/host/                              commands, events, interfaces
#   5 core/store/                             the data folder
#   6 core/<any other folder>                 one subsystem each
#   7 app/, bridge/                           the programs that assemble them
# Prints every include that breaks the rule and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

grep -rnE --include='*.cpp' --include='*.hpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src |
  awk '
    function folder(path, parts) {
      sub(/^src\//, "", path)
      split(path, parts, "/")
      if (parts[1] == "core") return (parts[3] == "") ? "" : "core/" parts[2]
      return (parts[2] == "") ? "" : parts[1]
    }
    function level(dir) {
      if (dir == "platform") return 0
      if (dir == "core/text") return 1
      if (dir == "core/json") return 2
      if (dir == "core/net") return 3
      if (dir == "core/host") return 4
      if (dir == "core/store") return 5
      if (dir ~ /^core\//) return 6
      if (dir == "app" || dir == "bridge") return 7
      return -1
    }
    {
      file = $0; sub(/:.*/, "", file)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      place = $0; sub(/^[^:]*:/, "", place); sub(/:.*/, "", place)
      from = folder(file); to = folder(target)
      if (from == to && from != "") next
      if (level(to) < 0) {
        printf "%s:%s: includes \"%s\", which is not under a known folder of src/\n", file, place, target
        broken = 1
      } else if (level(from) < 0) {
        printf "%s:%s: %s is not under a known folder of src/\n", file, place, file
        broken = 1
      } else if (level(to) >= level(from)) {
        printf "%s:%s: %s (level %d) must not include %s (level %d)\n", file, place, from, level(from), target, level(to)
        broken = 1
      }
    }
    END { exit broken }
  ' || {
  echo "check_includes: the includes above break the layering of src/ (README, code layout)" >&2
  exit 1
}
echo "check_includes: every include under src/ points downwards"
