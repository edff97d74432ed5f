#!/usr/bin/env bash
# Relocates every plain PSID tune of the corpus and tallies the exit statuses; with
# sidplayfp installed, also renders original and relocated tune and compares samples.
# Usage: tools/corpus-sweep.sh [build-dir] [extra tunemover options...]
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
seconds=${SWEEP_SECONDS:-20}
export tool shared out seconds
export extra="$*"

one() {
  local file=$1 load=$2 size=$3
  local first=$((load >> 8)) last=$(((load + size - 0x7c - 1) >> 8)) pages dest=""
  pages=$((last - first + 1))
  for cand in 16 80 32 112 8; do  # $10 $50 $20 $70 $08
    if [ $((cand + pages)) -le 160 ] && { [ $((cand + pages - 1)) -lt "$first" ] || [ "$cand" -gt "$last" ]; }; then
      dest=$cand; break
    fi
  done
  [ -n "$dest" ] || { echo "$file nodest"; return; }
  local base="$out/${file%.sid}"
  # shellcheck disable=SC2086
  "$tool" $extra -p "$(printf %x "$dest")" "$shared/corpus/tunes/$file" "$base.out.sid" >"$base.log" 2>&1
  local status=$? same="-"
  if [ $status -eq 0 ] || [ $((status & 15)) -eq 0 ]; then
    if command -v sidplayfp >/dev/null; then
      timeout 120 sidplayfp --delay=0 -t"$seconds" -w"$base.a.wav" "$shared/corpus/tunes/$file" >/dev/null 2>&1
      timeout 120 sidplayfp --delay=0 -t"$seconds" -w"$base.b.wav" "$base.out.sid" >/dev/null 2>&1
      if cmp -s <(tail -c +45 "$base.a.wav") <(tail -c +45 "$base.b.wav"); then same=identical; else same=differs; fi
      rm -f "$base.a.wav" "$base.b.wav"
    fi
  fi
  echo "$file $status $same"
}
export -f one
python3 - "$manifest" <<'PY' |
import csv, sys
for row in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    if row["magic"] == "PSID" and row["play"] != "$0000" and int(row["flags"][1:], 16) % 4 == 0:
        print(row["file"], int(row["loadAddress"][1:], 16), row["size"])
PY
  xargs -P "${SWEEP_JOBS:-4}" -L 1 bash -c 'one "$@"' _ | sort >"$out/results.txt"
echo "results in $out/results.txt"
awk '{s[$2]++; p[$3]++} END {for (k in s) print "status", k, s[k]; for (k in p) print "playback", k, p[k]}' "$out/results.txt" | sort
