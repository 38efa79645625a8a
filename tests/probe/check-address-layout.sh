#!/usr/bin/env bash
# tools/address-layout.sh: where setarch -R works, fixed_layout turns address
# randomisation off for the command and every process it starts; where setarch
# refuses that personality, the command runs as it is and its status is kept.
#   check-address-layout.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
no_randomize=$((0x0040000))
fail() { echo "FAIL: $*" >&2; exit 1; }

if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
  # Two programs down, as a test program under ctest under a build.
  flags=$(bash -c '. "$1/tools/address-layout.sh"; fixed_layout sh -c "sh -c \"cat /proc/self/personality\""' _ "$source_dir")
  (( 16#$flags & no_randomize )) || fail "randomisation left on below fixed_layout (personality $flags)"
  echo "setarch -R works here: randomisation off below fixed_layout"
else
  echo "setarch -R is refused here: only the fallback is checked"
fi

# A setarch that refuses the personality, as some container profiles make it.
shim="$(mktemp -d)"
trap 'rm -rf "$shim"' EXIT
printf '#!/bin/sh\necho "setarch: failed to set personality to $1: Operation not permitted" >&2\nexit 1\n' \
    >"$shim/setarch"
chmod +x "$shim/setarch"
own="$(cat /proc/self/personality)"
out="$(PATH="$shim:$PATH" bash -c '. "$1/tools/address-layout.sh"
  fixed_layout_note
  fixed_layout cat /proc/self/personality
  fixed_layout sh -c "exit 3"; echo "status $?"' _ "$source_dir")"
expected="$(printf '%s\n%s\n%s' \
    "address randomisation on: setarch -R is refused here (vm.mmap_rnd_bits=$(cat /proc/sys/vm/mmap_rnd_bits))" \
    "$own" "status 3")"
[ "$out" = "$expected" ] || fail "with setarch refused: got
$out
expected
$expected"
echo "with setarch refused, commands run as they are"
