# Sourced by the scripts that run sanitizer-instrumented programs.
#
# The sanitizer runtimes need a memory layout that high address
# randomisation can break: with vm.mmap_rnd_bits at 32, ThreadSanitizer stops
# before main ("unexpected memory mapping") and AddressSanitizer crashes at
# random. `fixed_layout CMD...` runs CMD with randomisation off
# (setarch -R), which every process it starts inherits: the test programs
# that a build runs to list their tests, ctest's test runs, the fuzzers.
# Where that personality is refused (some container profiles forbid it), CMD
# runs as it is.

if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
  fixed_layout_prefix=(setarch "$(uname -m)" -R)
else
  fixed_layout_prefix=()
fi

fixed_layout() { "${fixed_layout_prefix[@]}" "$@"; }

# One line on the layout that fixed_layout gives, for logs and messages.
fixed_layout_note() {
  local bits
  bits="$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo unknown)"
  if [ "${#fixed_layout_prefix[@]}" -gt 0 ]; then
    echo "address randomisation off (setarch -R; vm.mmap_rnd_bits=$bits)"
  else
    echo "address randomisation on: setarch -R is refused here (vm.mmap_rnd_bits=$bits)"
  fi
}
