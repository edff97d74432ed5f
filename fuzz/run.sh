#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz (or FUZZ_BUILD), writes the
# seed files and runs each target for FUZZ_SECONDS (default 60). Corpora grow in
# BUILD/corpus-NAME and are kept between runs; findings land in BUILD/findings-NAME/.
#
#   FUZZ_SECONDS=1200 fuzz/run.sh            # both targets, 20 minutes each
#   FUZZ_TARGETS=pipeline FUZZ_WORKERS=2 fuzz/run.sh
#   FUZZ_BUILD=/path/to/build FUZZ_JOBS=2 fuzz/run.sh
#
# FUZZ_WORKERS (default 1) runs that many fork-mode workers per target. Each run first
# replays the whole corpus, which for a grown pipeline corpus takes minutes on top.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
workers="${FUZZ_WORKERS:-1}"
targets="${FUZZ_TARGETS:-header pipeline}"
cxx="${FUZZ_CXX:-clang++}"
jobs="${FUZZ_JOBS:-2}"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTUNEMOVER_FUZZ=ON -DTUNEMOVER_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_header fuzz_pipeline

python3 "$root/fuzz/make_seeds.py" "$build/seeds"

# The pipeline target writes its output into a scratch folder of its own under TMPDIR;
# workers that crash or get stopped can't remove theirs, so they all go into one folder
# that is removed at the end.
scratch="$(mktemp -d /tmp/tunemover-fuzz-run-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

status=0
for name in $targets; do
  corpus="$build/corpus-$name"
  findings="$build/findings-$name"
  mkdir -p "$corpus" "$findings"
  echo "== fuzz_$name for ${seconds}s"
  fork=()
  [[ "$workers" -gt 1 ]] && fork=(-fork="$workers" -ignore_crashes=1)
  # The pipeline prints its whole report for every input; stdout is closed (fd mask 1)
  # so that only the fuzzer's own lines remain.
  "$build/fuzz_$name" "${fork[@]}" -max_total_time="$seconds" -max_len=70000 \
    -rss_limit_mb=2048 -timeout=30 -close_fd_mask=1 -print_final_stats=1 -dict="$root/fuzz/sid.dict" \
    -artifact_prefix="$findings/" "$corpus" "$build/seeds" || status=1
done
exit $status
