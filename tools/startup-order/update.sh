#!/usr/bin/env bash
# Writes app/startup-functions.txt: the program's own functions that run from
# the start of the process to the main loop, in the order the profiler lists
# them. The link places these first in the program's code, so that a start
# reads a few hundred kilobytes of it rather than pages spread over all of it.
# Writes app/startup-data.txt likewise: the static objects the same start reads
# or writes, which the link places first in their output sections.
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

# The program's static data that the same start reads or writes: the link
# places these first in their output sections, so that the start's first
# writes land on a few pages of static data rather than on most of them. The
# memory trace comes from a run under lackey, cut where the game says it has
# reached its main loop (the trace and the game's output share one pipe).
# Valgrind maps a position-independent program at one fixed address; the
# trace is checked to hold the program's entry there.
base=0x108000
entry=$(readelf -hW "$exe" | awk '/Entry point address/ { print $4 }')
entry_hex=$(printf '%08x' $((base + entry)))
# The image's extent, as the trace writes addresses (eight hexadecimal digits).
image_end=$(readelf -lW "$exe" | awk '$1 == "LOAD" { end = $3 + 0; sub(/^0x/, "", $3); e = 0
  for (i = 1; i <= length($3); i++) e = e * 16 + index("0123456789abcdef", substr($3, i, 1)) - 1
  s = $6; sub(/^0x/, "", s); z = 0
  for (i = 1; i <= length(s); i++) z = z * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
  if (e + z > max) max = e + z } END { printf "%d", max }')
lo_hex=$(printf '%08x' $((base)))
hi_hex=$(printf '%08x' $((base + image_end)))
mkfifo "$tmp/fifo"
XDG_DATA_HOME=$tmp/save valgrind --tool=lackey --trace-mem=yes --log-fd=1 \
  "$exe" -headless -game "$data" 2>/dev/null </dev/null >"$tmp/fifo" &
pid=$!
awk '{ print } /Entering main loop\./ { exit }' <"$tmp/fifo" >"$tmp/trace"
kill -9 "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
grep -q "Entering main loop\." "$tmp/trace" || { echo "update.sh: the game did not reach its main loop under lackey" >&2; exit 1; }
{
  readelf -SW "$exe" | awk '/^ *\[ *[0-9]+\]/ { sub(/^ *\[ */, ""); sub(/\]/, ""); print "S", $1, $2 }'
  readelf -sW "$exe" | awk '$4 == "OBJECT" && $7 ~ /^[0-9]+$/ && $3 > 0 { print "Y", $2, $3, $7, $8 }'
  echo "T"
  cat "$tmp/trace"
} | awk -v base="$base" -v entry="$entry_hex" -v lo="$lo_hex" -v hi="$hi_hex" -v out="$tmp/data" '
  function hex(s,    i, n) {
    n = 0; s = tolower(s); sub(/^0x/, "", s)
    for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return n
  }
  # The kind of an input section a symbol of this output section came from;
  # the relocated read-only data is written at every start wherever it lies.
  function kind(name) {
    if (name ~ /^\.bss/) return "bss"
    if (name ~ /^\.data\.rel\.ro/) return ""
    if (name ~ /^\.data/) return "data"
    if (name ~ /^\.rodata/) return "rodata"
    return ""
  }
  phase == 0 && $1 == "S" { section[$2] = $3; next }
  phase == 0 && $1 == "Y" {
    k = kind(section[$4])
    # A versioned name (the copy of an object of a library) has no section of its own.
    if (k != "" && $5 != "" && $5 !~ /@/) { n++; addr[n] = hex($2); size[n] = $3 + 0; sname[n] = $5; skind[n] = k }
    next
  }
  phase == 0 && $1 == "T" {
    phase = 1
    # Sorted by address, for the search below (an insertion sort would be too slow).
    for (i = 1; i <= n; i++) order[i] = i
    m = n; heapsort()
    next
  }
  phase == 1 && /Entering main loop\./ { exit }
  phase == 1 && /^I  / { if (!sawEntry && substr($2, 1, length(entry)) == entry) sawEntry = 1; next }
  phase == 1 && /^ [LSM] / {
    a = substr($2, 1, index($2, ",") - 1)
    if (length(a) != length(lo) || a < lo || a >= hi) next
    if (!(a in seenAddr)) { seenAddr[a] = 1; nseen++; seenOrder[nseen] = a }
    next
  }
  function sift(i, len,    c, t) {
    while ((c = 2 * i) <= len) {
      if (c < len && addr[order[c + 1]] > addr[order[c]]) c++
      if (addr[order[i]] >= addr[order[c]]) return
      t = order[i]; order[i] = order[c]; order[c] = t; i = c
    }
  }
  function heapsort(    i, t) {
    for (i = int(m / 2); i >= 1; i--) sift(i, m)
    for (i = m; i > 1; i--) { t = order[1]; order[1] = order[i]; order[i] = t; sift(1, i - 1) }
  }
  END {
    if (!sawEntry) { print "update.sh: the memory trace does not hold the program at its usual address" > "/dev/stderr"; exit 1 }
    for (j = 1; j <= nseen; j++) {
      o = hex(seenOrder[j]) - base
      lo = 1; hi = m; found = 0
      while (lo <= hi) {
        mid = int((lo + hi) / 2); s = order[mid]
        if (addr[s] > o) hi = mid - 1
        else if (addr[s] + size[s] <= o) lo = mid + 1
        else { found = s; break }
      }
      if (found && !(sname[found] in listed)) { listed[sname[found]] = 1; nfound++; hit[nfound] = found }
    }
    # Small objects first, then the larger ones, each in the order the start
    # first touches them: a large object is seldom touched whole, and between
    # the small ones it would spread them over more pages, each a page fault.
    for (pass = 1; pass <= 3; pass++)
      for (j = 1; j <= nfound; j++) {
        s = hit[j]
        c = size[s] < 512 ? 1 : size[s] < 4096 ? 2 : 3
        if (c == pass) print skind[s], sname[s] > out
      }
  }'
[ -s "$tmp/data" ] || { echo "update.sh: the memory trace named no static data" >&2; exit 1; }
out=app/startup-data.txt
{
  echo "# The program's static data that the start reads or writes before the main"
  echo "# loop, by the kind of section each is in; the link places them first in"
  echo "# their output sections. Made by tools/startup-order/update.sh."
  cat "$tmp/data"
} >"$out.tmp"
mv "$out.tmp" "$out"
echo "update.sh: $(grep -vc '^#' "$out") static objects in $out"
