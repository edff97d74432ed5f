#!/usr/bin/env bash
# Relocates corpus tunes with the player check and compares every subtune of every output
# with its input in the command-line player (SECONDS, default 20, no power-on delay,
# given the KERNAL stand-in of the build), one line per tune:
#   file  flatfail|stN  cli:same|cli:SUBTUNE@SECONDS|SUBTUNE@norender,...  the check's lines
# flatfail: the flat verification stopped the run (no check ran). For a run that the
# check stopped, the tune is relocated again without the check to have a file to play.
#   tools/player-check-sweep.sh BUILD_DIR PAGE [FRAMES [SECONDS]] < list-of-corpus-files
# Further options for the tool go in SWEEP_OPTIONS (e.g. "--player-engine exact").
# At most SWEEP_JOBS (default 4) tunes run at a time; renders are bounded in time and file size.
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
page=${2:?page}
frames=${3:-5000}
seconds=${4:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
tunes=${TUNEMOVER_SHARED:-$root/../shared}/corpus/tunes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one() {
  local f=$1 w="$work/$1" st lines cli
  mkdir -p "$w"
  ulimit -f 200000
  # shellcheck disable=SC2086 # options are words
  timeout 300 "$build/tunemover" ${SWEEP_OPTIONS:-} -p "$page" --frames "$frames" "$tunes/$f" "$w/out.sid" >"$w/log" 2>&1
  st=$?
  if ! grep -q '^Player check' "$w/log"; then printf '%s\tflatfail\tst%s\n' "$f" "$st"; return; fi
  lines=$(grep '^Player check' "$w/log" | sed 's/Player check of subtune //' | tr '\n' ';')
  if [ "$st" -ne 0 ] && grep -q 'sounds different' "$w/log"; then
    timeout 300 "$build/tunemover" -p "$page" --frames "$frames" --player-check 0 "$tunes/$f" "$w/out.sid" >/dev/null 2>&1
  fi
  [ -f "$w/out.sid" ] || { printf '%s\tst%s\tno output\t%s\n' "$f" "$st" "$lines"; return; }
  local songs song at cli=""
  songs=$(grep -c '^Player check of subtune' "$w/log")
  for song in $(seq "$songs"); do
    (cd "$w" && timeout 120 sidplayfp --delay=0 -t"$seconds" -o"$song" -worig.wav "$tunes/$f" >/dev/null 2>&1)
    (cd "$w" && timeout 120 sidplayfp --delay=0 -t"$seconds" -o"$song" -wrel.wav out.sid >/dev/null 2>&1)
    if [ ! -s "$w/orig.wav" ] || [ ! -s "$w/rel.wav" ]; then
      cli+="${cli:+,}$song@norender"
      rm -f "$w/orig.wav" "$w/rel.wav"
      continue
    fi
    # Mono 16-bit samples after the 44-byte header: the first differing byte gives the time.
    at=$(cmp <(tail -c +45 "$w/orig.wav") <(tail -c +45 "$w/rel.wav") 2>/dev/null |
      awk '{gsub(",", "", $5); printf "%.2f", ($5 - 1) / 2 / 44100}')
    [ -n "$at" ] && cli+="${cli:+,}$song@$at"
    rm -f "$w/orig.wav" "$w/rel.wav"
  done
  printf '%s\tst%s\tcli:%s\t%s\n' "$f" "$st" "${cli:-same}" "$lines"
  rm -rf "$w"
}
# The command-line player finds its KERNAL under $XDG_DATA_HOME/sidplayfp.
if [ -f "$build/kernal.bin" ]; then
  mkdir -p "$work/xdg/sidplayfp" && cp "$build/kernal.bin" "$work/xdg/sidplayfp/kernal"
  export XDG_DATA_HOME="$work/xdg"
fi
export -f one
export build page frames seconds tunes work
xargs -P "${SWEEP_JOBS:-4}" -I{} bash -c 'one "$@"' _ {}
