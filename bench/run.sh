#!/usr/bin/env bash
# Whole-tool benchmark: relocates a fixed set of corpus tunes with default settings and
# reports, per tune, the median wall time, play frames per second (three passes of
# `frames` calls per subtune), peak RSS, and host instructions per play frame under
# callgrind (frames 2000 minus frames 0, divided by 2000), the one figure that machine
# load does not disturb: for the three passes together, then per emulated instruction
# for them and for the tracked pass alone (callgrind collecting only inside the tracked
# runs; the emulated instructions come from tunemover_count_instructions, since the
# tracked pass runs exactly the instructions of a plain one). Results go to
# bench/results/ for the history. These figures leave the player check out
# (--player-check 0); its cost is measured apart at the end: CPU (the render helper's
# included) and wall time of runs with a 10 s and the default 30 s check against one
# without, for a one-subtune tune on all cores and a 20-subtune tune on four cores, the
# renders' speed against real time, and the floor under it (tunemover_render_floor: the
# helper's table fill, one render, the C64 alone with no SID); BENCH_PLAYER_ONLY=1
# measures only these. With BENCH_BATCH=1 the batch benchmark (bench/batch.sh: the whole
# corpus, -o and -j against an xargs -P loop) runs after it, with BENCH_JOBS jobs
# (default: the number of cores).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tool="$root/$build/tunemover"
counter="$root/$build/tunemover_count_instructions"
shared=${TUNEMOVER_SHARED:-$root/../shared}
tunes_dir="$shared/corpus/tunes"
runs=${BENCH_RUNS:-5}
# BENCH_TAG names a results file apart from others of the same commit (e.g. before, after).
if [ ! -d "$tunes_dir" ]; then
  echo "bench: no corpus at $tunes_dir; nothing to measure" >&2
  exit 0
fi
# tune file, destination page: different players, one with many subtunes, one large.
mapfile -t set < <(grep -v '^#' "$here/tunes.txt")
out="$here/results/$(date +%Y-%m-%d)-$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)${BENCH_TAG:+-$BENCH_TAG}.txt"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

callgrind_count() {  # instructions of one run; callgrind options first, then --
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "${opts[@]}" "$@" >/dev/null 2>"$tmp/cg.err" || true
  grep -E '^summary:|^totals:' "$tmp/cg.out" | head -1 | awk '{print $2}'
}
tracked_only='--toggle-collect=tracking::run_tracked*'

{
  echo "# tunemover whole-tool benchmark, $(date -u +%Y-%m-%dT%H:%M:%SZ), $(git -C "$root" rev-parse --short HEAD 2>/dev/null)"
  echo "# host: $(uname -m), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; runs per tune: $runs (median wall time)"
  printf '%-44s %5s %8s %12s %8s %14s %11s %13s\n' tune songs wall_s frames_per_s rss_mb host_ins/frame \
    all/instr tracked/instr
} | tee "$out"

for entry in "${set[@]}"; do
  [ -n "$entry" ] || continue
  [ "${BENCH_PLAYER_ONLY:-0}" = 1 ] && break
  read -r file page <<<"$entry"
  sid="$tunes_dir/$file"
  [ -f "$sid" ] || { echo "missing $file" | tee -a "$out"; continue; }
  times=()
  rss=0
  status=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$tmp/time" "$tool" --player-check 0 -p "$page" "$sid" "$tmp/out.sid" >"$tmp/log" || status=$?
    read -r wall kb <"$tmp/time"
    times+=("$wall")
    [ "$kb" -gt "$rss" ] && rss=$kb
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  songs=$(grep -c '^Analysing subtune' "$tmp/log" || true)
  fps=$(awk -v s="$songs" -v t="$median" 'BEGIN {if (t > 0) printf "%.0f", 3 * 100000 * s / t; else print "-"}')
  c0=$(callgrind_count -- "$tool" --player-check 0 --frames 0 -p "$page" "$sid" "$tmp/cg0.sid")
  c1=$(callgrind_count -- "$tool" --player-check 0 --frames 2000 -p "$page" "$sid" "$tmp/cg1.sid")
  per=$(awk -v a="$c0" -v b="$c1" -v s="$songs" 'BEGIN {if (s > 0) printf "%.0f", (b - a) / 2000 / s; else print "-"}')
  t0=$(callgrind_count "$tracked_only" -- "$tool" --player-check 0 --frames 0 -p "$page" "$sid" "$tmp/cg0.sid")
  t1=$(callgrind_count "$tracked_only" -- "$tool" --player-check 0 --frames 2000 -p "$page" "$sid" "$tmp/cg1.sid")
  e0=$("$counter" "$sid" 0)
  e1=$("$counter" "$sid" 2000)
  all=$(awk -v a="$c0" -v b="$c1" -v i="$e0" -v j="$e1" 'BEGIN {if (j > i) printf "%.1f", (b - a) / (j - i); else print "-"}')
  tracked=$(awk -v a="$t0" -v b="$t1" -v i="$e0" -v j="$e1" 'BEGIN {if (j > i) printf "%.1f", (b - a) / (j - i); else print "-"}')
  printf '%-44s %5s %8s %12s %8.1f %14s %11s %13s%s\n' "$file" "$songs" "$median" "$fps" \
    "$(awk -v k="$rss" 'BEGIN{print k/1024}')" "$per" "$all" "$tracked" \
    "$([ "$status" -ne 0 ] && echo "  (status $status)")" | tee -a "$out"
done

median_wall() {  # median wall time of $runs runs of the given command
  local t=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e' -o "$tmp/time" "$@" >"$tmp/log" 2>&1 || true
    t+=("$(cat "$tmp/time")")
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
median_cpu() {  # median CPU seconds (user and system, the render helper's included)
  local t=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%U %S' -o "$tmp/time" "$@" >"$tmp/log" 2>&1 || true
    t+=("$(awk '{print $1 + $2}' "$tmp/time")")
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
# (Its status says nothing here: with no frames analysed the relocation may fail.)
if { "$tool" --player-check 1 --frames 0 -p 50 "$tunes_dir/00326b0c-Kack_n_Geh_n.sid" "$tmp/pc.sid" 2>/dev/null ||
    true; } | grep -q '^Player check'; then
  # The check's cost: CPU and wall time of a default run (30 s) and of one with 10 s, the
  # render helper's processes included, against a run without the check.
  printf '%-44s %5s %5s %7s %9s %9s %9s %9s %9s\n' "# player check" songs cores page off_cpu \
    cpu_10s cpu_30s wall_10s wall_30s | tee -a "$out"
  while read -r file page cores; do
    sid="$tunes_dir/$file"
    [ -f "$sid" ] || { echo "missing $file" | tee -a "$out"; continue; }
    pin=()
    [ "$cores" = all ] || pin=(taskset -c "0-$((cores - 1))")
    off=$(median_cpu "${pin[@]}" "$tool" --player-check 0 -p "$page" "$sid" "$tmp/out.sid")
    c10=$(median_cpu "${pin[@]}" "$tool" --player-check 10 -p "$page" "$sid" "$tmp/out.sid")
    c30=$(median_cpu "${pin[@]}" "$tool" -p "$page" "$sid" "$tmp/out.sid")
    songs=$(grep -c '^Player check of subtune' "$tmp/log" || true)
    w10=$(median_wall "${pin[@]}" "$tool" --player-check 10 -p "$page" "$sid" "$tmp/out.sid")
    w30=$(median_wall "${pin[@]}" "$tool" -p "$page" "$sid" "$tmp/out.sid")
    printf '%-44s %5s %5s %7s %9s %9s %9s %9s %9s\n' "$file" "$songs" "$cores" "$page" "$off" "$c10" "$c30" \
      "$w10" "$w30" | tee -a "$out"
  done <<'EOF2'
00326b0c-Kack_n_Geh_n.sid 50 all
2fbcc067-Soldier_of_Light.sid 40 4
EOF2
  # Render speed: the CPU that 30 s more of both renders of a subtune take (60 s of
  # samples), against real time. Kack_n_Geh_n plays the same in both, so both play on.
  sid="$tunes_dir/00326b0c-Kack_n_Geh_n.sid"
  c30=$(median_cpu "$tool" --player-check 30 -p 50 "$sid" "$tmp/out.sid")
  c60=$(median_cpu "$tool" --player-check 60 -p 50 "$sid" "$tmp/out.sid")
  echo "# player check renders: $(awk -v a="$c30" -v b="$c60" 'BEGIN {if (b > a) printf "%.0f", 60 / (b - a); else print "-"}') times real time per core" | tee -a "$out"
  # Where the floor is: the tables the render helper fills once, one 30 s render in
  # the helper's setup, and the same 30 s of the C64 with no SID at all.
  if [ -x "$root/$build/tunemover_render_floor" ]; then
    for file in 00326b0c-Kack_n_Geh_n.sid 2fbcc067-Soldier_of_Light.sid; do
      [ -f "$tunes_dir/$file" ] || continue
      echo "# render floor, $file: $("$root/$build/tunemover_render_floor" "$tunes_dir/$file" 30)" | tee -a "$out"
    done
  fi
else
  echo "# player check: not in this build" | tee -a "$out"
fi
echo "# load $(cut -d' ' -f1-3 /proc/loadavg) at the end" | tee -a "$out"
echo "# written to ${out#"$root"/}"
if [ "${BENCH_BATCH:-0}" = 1 ]; then
  "$here/batch.sh" "$build" "${BENCH_JOBS:-$(nproc)}"
fi
