#!/usr/bin/env bash
# Batch benchmark: every corpus tune relocated once with -o and -j JOBS, against the
# xargs -P loop of one process per tune from the README with the same number of jobs;
# wall time and CPU time (user + system, children included) of each, and the batch's
# closing count. Usage: bench/batch.sh [BUILD] [JOBS] (JOBS: default the number of cores).
set -euo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tool="$root/$build/tunemover"
shared=${TUNEMOVER_SHARED:-$root/../shared}
tunes_dir="$shared/corpus/tunes"
if [ ! -d "$tunes_dir" ]; then
  echo "bench: no corpus at $tunes_dir; nothing to measure" >&2
  exit 0
fi
out="$here/results/$(date +%Y-%m-%d)-$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)-batch.txt"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tunes=("$tunes_dir"/*.sid)

# "wall_s cpu_s" of a command, children included.
measure() {
  /usr/bin/time -f '%e %U %S' -o "$tmp/time" "$@" >"$tmp/stdout" 2>/dev/null || true
  # (time's last line: a failing command's status line may come first)
  tail -n 1 "$tmp/time" | awk '{printf "%.2f %.2f", $1, $2 + $3}'
}

{
  echo "# tunemover batch benchmark, $(date -u +%Y-%m-%dT%H:%M:%SZ), $(git -C "$root" rev-parse --short HEAD 2>/dev/null)"
  echo "# host: $(uname -m), $(nproc) cores; ${#tunes[@]} tunes, $jobs jobs"
  printf '%-28s %8s %8s\n' run wall_s cpu_s
} | tee "$out"

mkdir "$tmp/batch" "$tmp/single"
read -r wall cpu <<<"$(measure "$tool" -o "$tmp/batch" -j "$jobs" "${tunes[@]}")"
printf '%-28s %8s %8s\n' "batch -o -j $jobs" "$wall" "$cpu" | tee -a "$out"
cp "$tmp/stdout" "$tmp/batch.stdout"

export TM="$tool" DIR="$tmp/single"
read -r wall cpu <<<"$(measure sh -c 'printf "%s\0" "$@" | xargs -0 -P "$0" -n 1 sh -c '\''"$TM" "$1" "$DIR/${1##*/}" >"$DIR/${1##*/}.log"'\'' _' "$jobs" "${tunes[@]}")"
printf '%-28s %8s %8s\n' "xargs -P $jobs, one per tune" "$wall" "$cpu" | tee -a "$out"

# The logs of both runs must agree byte for byte.
differ=0
for log in "$tmp/single"/*.log; do
  cmp -s "$log" "$tmp/batch/${log##*/}" || differ=$((differ + 1))
done
echo "# logs that differ between the two: $differ" | tee -a "$out"
echo "# closing count of the batch:" | tee -a "$out"
sed -n '/^[0-9]* tunes: /,$p' "$tmp/batch.stdout" | sed 's/^/#   /' | tee -a "$out"
echo "# written to ${out#"$root"/}"
