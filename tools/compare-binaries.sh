#!/usr/bin/env bash
# Runs two tunemover binaries over every tune of the dev corpus with the same options and
# reports each difference in stdout, stderr, exit status or written tune, so that a
# refactoring can be shown to change nothing. Both runs of a pair happen in the same
# scratch folder with the same file names, so any path the tool prints matches.
# Usage: tools/compare-binaries.sh OLD_BINARY NEW_BINARY [corpus-dir]
# Environment: COMPARE_JOBS (parallel pairs, default 2), COMPARE_FRAMES (--frames for the
# -v set; the tool's default when unset), COMPARE_TIMEOUT (seconds per run, default 120),
# COMPARE_KEEP=1 keeps the scratch folders of differing pairs, COMPARE_SETS the option
# sets to run (default "a b c"), COMPARE_OPTS options added to every run (e.g.
# "--player-check 0" to compare the analysis apart from a player check that changed).
set -uo pipefail
[ $# -ge 2 ] || { sed -n 's/^# Usage: //p' "$0" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1") new=$(realpath "$2")
for bin in "$old" "$new"; do
  [ -x "$bin" ] || { echo "not an executable: $bin" >&2; exit 2; }
done
corpus=${3:-${TUNEMOVER_SHARED:-$root/../shared}/corpus}
manifest="$corpus/manifest.tsv"
[ -f "$manifest" ] || { echo "no corpus at $corpus; nothing to compare" >&2; exit 0; }
corpus=$(realpath "$corpus")

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-binaries.XXXXXX")
mkdir -p "$work/runs"
cleanup() {
  if [ "${COMPARE_KEEP:-0}" = 1 ] && [ -n "$(ls -A "$work/runs")" ]; then
    echo "scratch folders of differing pairs in $work/runs" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
export old new corpus work
export frames_a=${COMPARE_FRAMES:+--frames $COMPARE_FRAMES}
export seconds=${COMPARE_TIMEOUT:-120}
export keep=${COMPARE_KEEP:-0}
export extra=${COMPARE_OPTS:-}
export limit_kb=$((200 * 1024))  # per file the tool writes, stdout included: hostile tunes loop

# One pair: both binaries on one tune with one option set. Prints DIFF lines, then "paired".
pair() {
  local set file page opts
  read -r set file page <<<"$1"
  case $set in
    a) opts="-v $frames_a" ;;
    b) opts="-vv -z f0-ff --frames 200" ;;
    c) opts="-v -u" ;;
  esac
  opts="$opts $extra"
  local dir="$work/runs/$set-${file%.sid}"
  mkdir -p "$dir/run" && cd "$dir/run" || return
  ln -s "$corpus/tunes/$file" in.sid
  local side bin
  for side in old new; do
    [ $side = old ] && bin=$old || bin=$new
    # shellcheck disable=SC2086
    (ulimit -f "$limit_kb"; exec timeout -k 10 "$seconds" "$bin" $opts -p "$page" in.sid out.sid \
      </dev/null >stdout 2>stderr)
    echo $? >"../$side.status"
    mv stdout "../$side.stdout"; mv stderr "../$side.stderr"
    [ -e out.sid ] && mv out.sid "../$side.sid"
  done
  cd .. || return
  local s_old s_new note="" same=1
  read -r s_old <old.status; read -r s_new <new.status
  [ "$s_old" = 124 ] && [ "$s_new" = 124 ] && note=" (both timed out)"
  [ "$s_old" = "$s_new" ] || { echo "DIFF $set $file status $s_old->$s_new"; same=0; }
  cmp -s old.stdout new.stdout || { echo "DIFF $set $file stdout$note"; same=0; }
  cmp -s old.stderr new.stderr || { echo "DIFF $set $file stderr$note"; same=0; }
  if [ -e old.sid ] || [ -e new.sid ]; then
    cmp -s old.sid new.sid 2>/dev/null || { echo "DIFF $set $file output$note"; same=0; }
  fi
  if [ $same = 1 ] || [ "$keep" != 1 ]; then rm -rf "$dir"; fi
  echo paired
}
export -f pair

# Destination page as in corpus-sweep.sh: the first of $10 $50 $20 $70 $08 clear of the
# tune; a tune that none fits still runs, at $10, to compare the refusal.
python3 - "$manifest" <<'PY' >"$work/tunes"
import csv, sys
for row in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    load, size = int(row["loadAddress"][1:], 16), int(row["size"])
    first, last = load >> 8, (load + size - 0x7c - 1) >> 8
    pages = last - first + 1
    dest = next((c for c in (0x10, 0x50, 0x20, 0x70, 0x08)
                 if c + pages <= 0xa0 and (c + pages - 1 < first or c > last)), 0x10)
    print(row["file"], "%x" % dest)
PY
# shellcheck disable=SC2016
sets=${COMPARE_SETS:-a b c}
for set in $sets; do sed "s/^/$set /" "$work/tunes"; done |
  xargs -d '\n' -n 1 -P "${COMPARE_JOBS:-2}" bash -c 'pair "$1"' _ |
  tee "$work/results" | grep --line-buffered '^DIFF'
runs=$(grep -c '^paired$' "$work/results")
diffs=$(grep -c '^DIFF' "$work/results")
expected=$(($(wc -w <<<"$sets") * $(wc -l <"$work/tunes")))
# A pair that did not finish (scratch folder trouble) must not pass as equal.
[ "$runs" -eq "$expected" ] || echo "only $runs of $expected pairs finished" >&2
echo "compared $runs runs: $diffs differences"
[ "$diffs" -eq 0 ] && [ "$runs" -eq "$expected" ]
