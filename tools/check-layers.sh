#!/usr/bin/env bash
# The layers of src/ include only downwards: base < emulator < c64 < tracking < solver <
# relocation < cli, render (and the public header, which the library entry implements);
# cli and render are the two programs, the tool and the player check's render helper. The
# C64 model sits on the emulator as a memory policy of its run loop, and the tracked runs
# on the machine instantiate the loop with it, so it comes between the two.
# Prints every include that points up or sideways into a higher layer and fails then;
# also fails on code that ends the process or jumps out of it below the command line,
# and, given the built library, on any writable data in it (state at namespace scope or
# in a function's static: every relocation's state lives in its session).
set -uo pipefail
cd "$(dirname "$0")/.."
layers=(base emulator c64 tracking solver relocation cli render)
rank() { local i; for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && echo "$i" && return; done; echo -1; }
bad=0
for dir in "${layers[@]}"; do
  own=$(rank "$dir")
  while IFS=: read -r file _ line; do
    target=$(sed -E 's/.*#include "([a-z0-9_]+)\/.*/\1/' <<<"$line")
    [ "$target" = tunemover ] && continue  # the public header
    r=$(rank "$target")
    if [ "$r" -lt 0 ] || [ "$r" -gt "$own" ]; then
      echo "$file includes $target, a layer above $dir: $line"
      bad=1
    fi
  done < <(grep -Hn '#include "' src/"$dir"/*.h src/"$dir"/*.cpp 2>/dev/null)
done
# Nothing below main ends the process or jumps out of a stop.
if grep -rnE '\b(std::)?(exit|_exit|abort|setjmp|longjmp)\s*\(' src --include=*.cpp --include=*.h |
    grep -vE '^src/(cli|render)/main.cpp'; then
  echo "process exits or jumps above"
  bad=1
fi
library=${1:-}
if [ -n "$library" ]; then
  # Vtables and type information (of std::thread's internals, say) sit in relocated
  # read-only data, which nm shows as data too.
  # The one exception is the player check's render helper, a process that every
  # relocation of the process shares (render_helper in relocation/render_client.cpp):
  # its tables are filled once, not once per relocation.
  # The installed library's one object keeps the exception tables' references to type
  # information (DW.ref.*) as local data; they are set once, at load time.
  writable=$(nm -C "$library" | grep -E ' [BbDdGgSs] ' | grep -vE ' [Dd] (vtable|typeinfo) for ' |
    grep -vE ' d DW\.ref\.' |
    grep -vE ' relocation::render::\(anonymous namespace\)::helper\(\)::render_helper$' || true)
  if [ -n "$writable" ]; then
    echo "writable data in $library:"
    echo "$writable"
    bad=1
  fi
fi
[ "$bad" -eq 0 ] && echo "layers: every include points down; nothing ends the process below main${library:+; no writable data}"
exit "$bad"
