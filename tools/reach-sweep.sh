#!/usr/bin/env bash
# Reach over the whole corpus, counted per kind of tune (plain, multi-SID,
# interrupt-driven): every tune is moved with default options to the first of pages
# $20 $50 $70 $08 $c0 $30 $40 $60 $10 whose range is clear of its source and ends below
# $a000 ($d000 for $c0), and a written file that the tool calls successful is rendered
# against its input in the command-line player (start subtune, REACH_SECONDS, default 20,
# no power-on delay, the build's KERNAL stand-in).
# Usage: tools/reach-sweep.sh BUILD_DIR [OUT_FILE] [extra tunemover options...]
# One line per tune: file, kind, page, exit status, and "identical", "differs@SECONDS",
# "norender", "nopage" or "-" (no success claimed). Totals per kind follow on stderr.
# REACH_JOBS: tunes at a time (default 6). REACH_FILES: a list of file names to sweep.
# REACH_OVERLAP=1: a tune that no page of the list leaves clear of its source goes to the
# first that fits below the top and moves it (the ranges overlap); its line says "overlap".
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
out=${2:-/dev/stdout}
shift 2 2>/dev/null || shift $#
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${TUNEMOVER_SHARED:-$root/../shared}/corpus
[ -f "$corpus/manifest.tsv" ] || { echo "no corpus at $corpus" >&2; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export build corpus work seconds=${REACH_SECONDS:-20} extra="$*"
if [ -f "$build/kernal.bin" ]; then
  mkdir -p "$work/xdg/sidplayfp" && cp "$build/kernal.bin" "$work/xdg/sidplayfp/kernal"
  export XDG_DATA_HOME="$work/xdg"
fi

# kind and destination page of a tune, read from its header
plan() {
  python3 - "$1" <<'EOF'
import os, sys
d = open(sys.argv[1], 'rb').read()
be = lambda o: (d[o] << 8) | d[o + 1]
off, load, init, play = be(6), be(8), be(10), be(12)
version = be(4)
data = d[off:]
if load == 0:
    load, data = data[0] | (data[1] << 8), data[2:]
first, last = load >> 8, (load + len(data) - 1) >> 8
pages = last - first + 1
multi = version >= 3 and len(d) > 0x7b and d[0x7a] != 0
kind = 'irq' if d[:4] == b'RSID' or play == 0 else ('multi' if multi else 'plain')
page = None
for cand in (0x20, 0x50, 0x70, 0x08, 0xc0, 0x30, 0x40, 0x60, 0x10):
    top = 0xd0 if cand == 0xc0 else 0xa0
    if cand + pages <= top and (cand + pages - 1 < first or cand > last):
        page = cand
        break
overlap = ''
if page is None and os.environ.get('REACH_OVERLAP') == '1':
    for cand in (0x20, 0x50, 0x70, 0x08, 0xc0, 0x30, 0x40, 0x60, 0x10):
        top = 0xd0 if cand == 0xc0 else 0xa0
        if cand + pages <= top and cand != first:
            page, overlap = cand, 'overlap'
            break
print(kind, '%02x' % page if page is not None else '-', overlap)
EOF
}

one() {
  local f=$1 w="$work/$1" kind page overlap st verdict at
  read -r kind page overlap < <(plan "$corpus/tunes/$f")
  if [ "$page" = - ]; then printf '%s\t%s\t-\t-\tnopage\n' "$f" "$kind"; return; fi
  mkdir -p "$w"
  # shellcheck disable=SC2086
  (ulimit -f 200000; timeout 600 "$build/tunemover" $extra -p "$page" "$corpus/tunes/$f" "$w/out.sid" >"$w/log" 2>&1)
  st=$?
  verdict=-
  if [ -f "$w/out.sid" ] && grep -q '^Relocation successful' "$w/log"; then
    (cd "$w" && ulimit -f 65536 && timeout 120 sidplayfp --delay=0 -t"$seconds" -worig.wav "$corpus/tunes/$f" >/dev/null 2>&1)
    (cd "$w" && ulimit -f 65536 && timeout 120 sidplayfp --delay=0 -t"$seconds" -wrel.wav out.sid >/dev/null 2>&1)
    if [ ! -s "$w/orig.wav" ] || [ ! -s "$w/rel.wav" ]; then
      verdict=norender
    elif cmp -s <(tail -c +45 "$w/orig.wav") <(tail -c +45 "$w/rel.wav"); then
      verdict=identical
    else
      at=$(cmp <(tail -c +45 "$w/orig.wav") <(tail -c +45 "$w/rel.wav") 2>/dev/null |
        awk '{gsub(",", "", $5); printf "%.2f", ($5 - 1) / 2 / 44100}')
      verdict="differs@${at:-?}"
    fi
  fi
  printf '%s\t%s\t%s\t%s\t%s%s\n' "$f" "$kind" "$page" "$st" "$verdict" "${overlap:+ $overlap}"
  rm -rf "$w"
}
export -f one plan

if [ -n "${REACH_FILES:-}" ]; then cat "$REACH_FILES"; else tail -n +2 "$corpus/manifest.tsv" | cut -f1; fi |
  xargs -P "${REACH_JOBS:-6}" -I{} bash -c 'one "$@"' _ {} | sort >"$work/lines"
cat "$work/lines" >"$out"
for kind in plain multi irq; do
  awk -F'\t' -v k="$kind" '$2 == k { n++; if ($5 == "identical") ok++ }
    END { printf "%s: %d of %d identical\n", k, ok, n }' "$work/lines" >&2
done
awk -F'\t' '{ n++; if ($5 == "identical") ok++ } END { printf "all: %d of %d identical\n", ok, n }' "$work/lines" >&2
