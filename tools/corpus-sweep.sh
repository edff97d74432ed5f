#!/usr/bin/env bash
# Relocates every plain PSID tune (version 1 or 2, with a play address, no BASIC/MUS
# flags) of the corpus to the first of pages $10/$50/$20/$70/$08 clear of its data and
# tallies the exit statuses; with sidplayfp installed, also renders every subtune of the
# original and of the relocated tune for SWEEP_SECONDS (20) and compares the samples.
# Renders are cached by file contents and subtune in SWEEP_CACHE, so a second sweep
# renders only outputs that changed.
# Usage: tools/corpus-sweep.sh [build-dir] [extra tunemover options...]
# SWEEP_FILES names a file with one tune file name a line: only those are relocated.
# Each result line: file, exit status, and "identical", "differs" (with the subtunes that
# differ) or "-" when nothing was written or sidplayfp is missing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
shift || true
tool="$root/$build/tunemover"
shared=${TUNEMOVER_SHARED:-$root/../shared}
manifest="$shared/corpus/manifest.tsv"
[ -f "$manifest" ] || { echo "no corpus at $shared/corpus" >&2; exit 0; }
out=${SWEEP_OUT:-$(mktemp -d)}
mkdir -p "$out"
cache=${SWEEP_CACHE:-$out/cache}
mkdir -p "$cache"
seconds=${SWEEP_SECONDS:-20}
export tool shared out cache seconds
export extra="$*"

# The payload hash of subtune $2 of file $1, rendered once per file contents.
render() {
  local file=$1 song=$2 key wav
  key="$cache/$(sha256sum <"$file" | cut -c1-32)-$song-$seconds"
  if [ ! -f "$key" ]; then
    wav=$(mktemp --suffix=.wav)
    # A few tunes make the player ignore -t: bound the render by time and by size.
    (ulimit -f 65536; timeout 120 sidplayfp --delay=0 -t"$seconds" -o"$song" -w"$wav" "$file" >/dev/null 2>&1)
    if [ -s "$wav" ]; then tail -c +45 "$wav" | md5sum | cut -d' ' -f1 >"$key.tmp"; else echo none >"$key.tmp"; fi
    mv "$key.tmp" "$key"
    rm -f "$wav"
  fi
  cat "$key"
}

one() {
  local file=$1 load=$2 size=$3 songs=$4
  local first=$((load >> 8)) last=$(((load + size - 0x7c - 1) >> 8)) pages dest=""
  pages=$((last - first + 1))
  for cand in 16 80 32 112 8; do  # $10 $50 $20 $70 $08
    if [ $((cand + pages)) -le 160 ] && { [ $((cand + pages - 1)) -lt "$first" ] || [ "$cand" -gt "$last" ]; }; then
      dest=$cand; break
    fi
  done
  [ -n "$dest" ] || { echo "$file nodest -"; return; }
  local base="$out/${file%.sid}"
  rm -f "$base.out.sid"
  # shellcheck disable=SC2086
  "$tool" $extra -p "$(printf %x "$dest")" "$shared/corpus/tunes/$file" "$base.out.sid" >"$base.log" 2>&1
  local status=$? same="-" bad=""
  if [ -f "$base.out.sid" ] && command -v sidplayfp >/dev/null; then
    for ((s = 1; s <= songs; s++)); do
      a=$(render "$shared/corpus/tunes/$file" "$s")
      b=$(render "$base.out.sid" "$s")
      if [ "$a" = none ] || [ "$a" != "$b" ]; then bad="$bad,$s"; fi
    done
    if [ -z "$bad" ]; then same=identical; else same="differs:${bad#,}"; fi
  fi
  echo "$file $status $same"
}
export -f one render
python3 - "$manifest" "${SWEEP_FILES:-}" <<'PY' |
import csv, sys
only = set(open(sys.argv[2]).read().split()) if sys.argv[2] else None
for row in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    if (row["magic"] == "PSID" and row["version"] in ("1", "2") and row["play"] != "$0000"
            and int(row["flags"][1:], 16) % 4 == 0 and (only is None or row["file"] in only)):
        print(row["file"], int(row["loadAddress"][1:], 16), row["size"], row["songs"])
PY
  xargs -P "${SWEEP_JOBS:-4}" -L 1 bash -c 'one "$@"' _ | sort >"$out/results.txt"
echo "results in $out/results.txt"
awk '{s[$2]++; split($3, p, ":"); q[p[1]]++} END {for (k in s) print "status", k, s[k]; for (k in q) print "playback", k, q[k]}' "$out/results.txt" | sort
