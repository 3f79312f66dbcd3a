#!/usr/bin/env bash
# Writes app/startup-functions.txt: the program's own functions that run from
# the start of the process to the main loop, in the order the profiler lists
# them. The link places these first in the program's code, so that a start
# reads a few hundred kilobytes of it rather than pages spread over all of it.
# Run it after changes to what the start does (a name no longer in the program
# is passed over by the link, so a stale list costs speed, never correctness).
# Needs valgrind. Usage: tools/startup-order/update.sh [release build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
exe=$build/velocara
data=$build/data.win
if ! command -v valgrind >/dev/null || ! command -v callgrind_control >/dev/null; then
  echo "update.sh: needs valgrind (apt-get install valgrind)" >&2
  exit 1
fi
if [ ! -x "$exe" ] || [ ! -f "$data" ]; then
  echo "update.sh: no $exe or $data: build the release first (scripts/run builds it)" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Waits for the game started in the background ($1, printing to $2) to reach
# its main loop.
reached_main_loop() {
  for _ in $(seq 1200); do
    grep -q "Entering main loop." "$2" 2>/dev/null && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# A first start writes the settings and saves a later start reads: the start
# profiled is then the usual one.
XDG_DATA_HOME=$tmp/save "$exe" -headless -game "$data" >"$tmp/first" 2>/dev/null &
pid=$!
reached_main_loop "$pid" "$tmp/first" || true
kill -9 "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
XDG_DATA_HOME=$tmp/save valgrind --tool=callgrind --demangle=no --dump-instr=no --compress-strings=no \
  --compress-pos=no --callgrind-out-file="$tmp/profile" "$exe" -headless -game "$data" >"$tmp/out" 2>/dev/null &
pid=$!
if ! reached_main_loop "$pid" "$tmp/out"; then
  kill -9 "$pid" 2>/dev/null || true
  echo "update.sh: the game did not reach its main loop under the profiler" >&2
  exit 1
fi
callgrind_control --dump=mainloop "$pid" >/dev/null 2>&1
sleep 1
kill -9 "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
profile=$(ls "$tmp"/profile.* 2>/dev/null | head -n 1)
[ -n "$profile" ] || { echo "update.sh: the profiler wrote no profile" >&2; exit 1; }
out=app/startup-functions.txt
{
  echo "# The program's functions that run from its start to the main loop; the link"
  echo "# places them first in its code. Made by tools/startup-order/update.sh."
  awk '
    /^ob=/ { ob = substr($0, 4); next }
    /^fn=/ {
      name = substr($0, 4)
      sub(/'"'"'[0-9]+$/, "", name)
      # The profiler cannot name the object of the functions already placed in
      # a section of their own ("???"): those belong to the program too.
      if ((ob !~ /\/velocara$/ && ob != "???") || name ~ /^0x/ || name ~ /[() ]/ || seen[name]++) next
      print name
      # A constructor or destructor is named by the profiler for its complete
      # form, which is an alias of the base form whose section holds the code.
      base = name
      if (sub(/C1E/, "C2E", base) || sub(/C1I/, "C2I", base) || sub(/D1E/, "D2E", base))
        if (!seen[base]++) print base
    }' "$profile"
} >"$out.tmp"
mv "$out.tmp" "$out"
echo "update.sh: $(grep -vc '^#' "$out") functions in $out"
