#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, checks the installed files, builds
# examples/two_threads.cpp against the installed library through pkg-config and runs it
# on examples/demo.sid: both relocations must end with status 0 and write their file.
#   tests/install_test.sh BUILD_DIR     (BUILD_DIR has the tunemover and tunemover_core targets built)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v pkg-config >/dev/null; then
  echo "install_test: skipped: no pkg-config"
  exit 0
fi
cxx=${CXX:-c++}
# A sanitizer build's library needs the sanitizers' runtime in the program too.
extra=()
if grep -q '^TUNEMOVER_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  extra=(-fsanitize=address,undefined)
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
fail() {
  echo "install_test: FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log" >&2
  fail "cmake --install"
}
for file in bin/tunemover share/man/man1/tunemover.1 include/tunemover/tunemover.h \
  lib/libtunemover.a lib/pkgconfig/tunemover.pc; do
  [ -f "$prefix/$file" ] || fail "$file not installed (installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' '))"
done
[ -x "$prefix/bin/tunemover" ] || fail "bin/tunemover is not executable"

# The example is built as a user of the installed library would build it, from a
# folder of its own, so that nothing of the source tree is on the include path.
mkdir "$tmp/run"
cp "$root/examples/two_threads.cpp" "$root/examples/demo.sid" "$tmp/run/"
cd "$tmp/run"
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tunemover) ||
  fail "pkg-config finds no tunemover in $prefix/lib/pkgconfig"
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 -Wall -Wextra -Werror "${extra[@]}" two_threads.cpp $flags -o two_threads || fail "building two_threads.cpp"

status=0
./two_threads demo.sid >out.txt 2>&1 || status=$?
cat out.txt
[ "$status" -eq 0 ] || fail "two_threads exited with $status"
for name in demo-1000.sid demo-c000.sid; do
  [ -s "$name" ] || fail "$name not written"
  grep -q "^$name: status 0: " out.txt || fail "$name: status not 0"
  [ "$(stat -c %s "$name")" -eq "$(stat -c %s demo.sid)" ] || fail "$name is not the size of the input"
done
# A program with its own `base` and `emu`, named like the library's inside, links it.
cp "$root/tests/own_namespaces.cpp" .
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 -Wall -Wextra -Werror "${extra[@]}" own_namespaces.cpp $flags -o own_namespaces ||
  fail "building own_namespaces.cpp against the installed library"
./own_namespaces demo.sid || fail "own_namespaces: the library did not relocate beside the program's own base and emu"
# The library writes what the command line writes.
"$prefix/bin/tunemover" -p c0 -z f0-ff demo.sid cli-c000.sid >/dev/null || fail "installed tunemover"
cmp -s cli-c000.sid demo-c000.sid || fail "demo-c000.sid differs from the command line's output"
echo "install_test: ok"
