#!/usr/bin/env bash
# Assembles examples/demo.asm with 64tass and compares the result with the committed
# examples/demo.sid byte for byte, so the source and the tune cannot drift apart.
#   tests/demo_assembly_test.sh [64TASS]   (default: 64tass from PATH; none: skipped, status 77)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tass=${1:-}
if [ -z "$tass" ] || [ ! -x "$tass" ]; then
  tass=$(command -v 64tass || true)
fi
if [ -z "$tass" ]; then
  echo "demo_assembly: skipped: no 64tass"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$tass" -q -b -Wall -Werror -o "$tmp/demo.sid" "$root/examples/demo.asm"
if ! cmp "$tmp/demo.sid" "$root/examples/demo.sid"; then
  echo "demo_assembly: FAIL: examples/demo.asm assembles to other bytes than examples/demo.sid" >&2
  exit 1
fi
echo "demo_assembly: examples/demo.sid is what examples/demo.asm assembles to"
