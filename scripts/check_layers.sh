#!/usr/bin/env bash
# Checks that the library's layers are what they say, in a build directory of the library
# (static, without sanitizers) and in the sources:
# - the cipher (libjx_cipher.a) calls no function of files, pipes, signals or the terminal,
#   but for the generator's seeding (rng.cpp.o), which reads the system's randomness;
# - in the whole library (libjx.a) only the password prompt (lib.cpp.o) sets signal actions
#   or holds writable globals, function statics made once aside;
# - the cipher's sources include nothing of the file layer or the programs, and the file
#   layer's nothing of the programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check_layers.sh BUILD_DIRECTORY}
failed=0

system_calls='sigaction|signal|open|openat|open64|openat64|linkat|rename|renameat|renameat2'
system_calls+='|unlinkat|fsync|fdatasync|poll|eventfd|read|readv|write|writev|sync_file_range'
system_calls+='|tcsetattr'
calls=$(nm -A -u "$build/libjx_cipher.a" | awk -v calls="^($system_calls)$" \
  '$NF ~ calls { split($1, at, ":"); if (at[2] != "rng.cpp.o") print at[2] ": " $NF }')
if [[ -n "$calls" ]]; then
  echo "the cipher calls the system outside the generator's seeding:"
  echo "$calls"
  failed=1
fi

actions=$(nm -A -u "$build/libjx.a" | awk '$NF == "sigaction" || $NF == "signal" {
  split($1, at, ":"); if (at[2] != "lib.cpp.o") print at[2] ": " $NF }')
if [[ -n "$actions" ]]; then
  echo "the library sets signal actions outside the password prompt:"
  echo "$actions"
  failed=1
fi

# Objects in .data or .bss; local statics (_ZZ) and their guards (_ZGV) are made once.
globals=$(objdump -t "$build/libjx.a" | awk '/file format/ { object = $1 }
  / O / && ($4 == ".data" || $4 == ".bss") && $NF !~ /^_ZZ|^_ZGV/ && object != "lib.cpp.o:" {
    print object " " $NF }')
if [[ -n "$globals" ]]; then
  echo "the library holds writable globals outside the password prompt:"
  echo "$globals"
  failed=1
fi

cd "$root"
includes=$(grep -Hn -E '#include "(files|jxcli)/' jx/src/*.cpp jx/src/*.h jx/src/*/* |
  grep -v '^jx/src/lib.cpp:' || true)
includes+=$(grep -Hn -E '#include "jxcli/' jx/files/* jx/include/jx/* || true)
if [[ -n "$includes" ]]; then
  echo "a layer includes one above it:"
  echo "$includes"
  failed=1
fi

((failed == 0)) && echo "layers: the cipher, the file layer and the programs keep apart"
exit $failed
