#!/usr/bin/env bash
# The loader SDK installed as a host finds it. Installs the build into a
# temporary prefix and checks what was installed (the files, the library's
# SONAME and links, no path of the build or the prefix in any file, the
# package's version rule); then copies two hosts out of the source tree and
# builds and runs each twice, found by the CMake package and by the
# pkg-config file's flags:
# - example/, the README's complete host: it opens the sample's first frame
#   and prints its resolution and smoke sum (the output the README shows),
#   and names what failed for a frame that does not open; built with a
#   plug-in folder that holds no plug-in, it says so and still reads the
#   cache frame;
# - host/, which reads values of cache frames and of a Field3D file.
# Each loads the Field3D plug-in from the folder its package names. Then the
# prefix is moved and the hosts are built and run again from its new place.
# Last, the examples are run without their plug-in: one built before the
# move, which looks for it in the old place, and one built after it, with
# the plug-in removed from the moved prefix; both still read the cache
# frame.
#   check-install.sh BUILD_DIR SOURCE_DIR VERSION CMAKE GENERATOR CXX MAKE_SAMPLE_CACHE
set -euo pipefail
build=$1 source=$2 version=$3 cmake=$4 generator=$5 cxx=$6 make_sample_cache=$7
major="${version%%.*}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/ulvgate-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a command with its output in a log that is shown only when it fails.
quiet() {
  local log="$work/command.log"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$*"
  fi
}

# What a host reads: frame 0 of the sample sequence (20^3 voxels, its puff
# of smoke centred on voxel (7, 5, 10), thinning to its edge two voxels away
# and empty in the corner) and a Field3D sample of the repository.
"$make_sample_cache" "$work" 1 20 >/dev/null
frame="$work/sample_0000.ulv"
f3d="$source/tests/data/f3d/dense_float.f3d"
host_args=("$frame" 7 5 10 "$frame" 7 5 12 "$frame" 0 0 0 "$f3d" 32 32 32)
expected_host_output="SDK version $version
Field3D plug-in ready
sample_0000.ulv: 20x20x20, channel 2 at (7, 5, 10) = 1
sample_0000.ulv: 20x20x20, channel 2 at (7, 5, 12) = 0.6174011
sample_0000.ulv: 20x20x20, channel 2 at (0, 0, 0) = 0
dense_float.f3d: 64x64x64, channel 2 at (32, 32, 32) = 0.9988556"

# The README's example on the first frame of the sample that the README's
# sample command writes (48^3 voxels), named as the README runs it, from the
# frame's folder; the README shows this output.
mkdir -p "$work/sample"
"$make_sample_cache" "$work/sample" 1 48 >/dev/null
expected_example_output="sample_0000.ulv: 48x48x48 voxels, smoke sum 754.609817"
awk -v line="$expected_example_output" '{ sub(/^ +/, "") } $0 == line { found = 1 } END { exit !found }' \
  "$source/README.md" || fail "the README does not show the example's output: $expected_example_output"

# The hosts' sources outside the source tree, as a user's would be.
cp -r "$here/host" "$work/host-src"
cp -r "$here/example" "$work/example-src"

check_installed_files() {
  local prefix=$1
  # Exactly the SDK, the plug-in and the converter: no static library, no
  # test program. The per-configuration targets file is named for the
  # build type.
  local files
  files="$(cd "$prefix" && find . ! -type d | sort | sed 's/ulvgateTargets-[a-z]*\.cmake$/ulvgateTargets-CONFIG.cmake/')"
  local expected="./bin/gridshift
./include/ulvgate/cache/IUlv.h
./include/ulvgate/threads/ThreadManager.h
./include/ulvgate/ulvgate.h
./lib/cmake/ulvgate/ulvgateConfig.cmake
./lib/cmake/ulvgate/ulvgateConfigVersion.cmake
./lib/cmake/ulvgate/ulvgateTargets-CONFIG.cmake
./lib/cmake/ulvgate/ulvgateTargets.cmake
./lib/libulvgate.so
./lib/libulvgate.so.$major
./lib/libulvgate.so.$version
./lib/mistport_trx.so
./lib/pkgconfig/ulvgate.pc"
  [ "$files" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$files") || true)"

  # The versioned file, its SONAME and the two links.
  if [ ! -f "$prefix/lib/libulvgate.so.$version" ] || [ -L "$prefix/lib/libulvgate.so.$version" ]; then
    fail "libulvgate.so.$version is not a regular file"
  fi
  [ "$(readlink "$prefix/lib/libulvgate.so.$major")" = "libulvgate.so.$version" ] \
    || fail "libulvgate.so.$major does not link to libulvgate.so.$version"
  [ "$(readlink "$prefix/lib/libulvgate.so")" = "libulvgate.so.$major" ] \
    || fail "libulvgate.so does not link to libulvgate.so.$major"
  local soname
  soname="$(readelf -d "$prefix/lib/libulvgate.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [ "$soname" = "libulvgate.so.$major" ] || fail "SONAME is '$soname', not libulvgate.so.$major"

  # No installed file names the source folder, the build folder or the
  # prefix itself: all paths are relative to the installed files' places.
  local named
  named="$(grep -rlF -e "$source" -e "$build" -e "$prefix" "$prefix" || true)"
  [ -z "$named" ] || fail "installed files name the source, build or install folder:
$named"
  # Nor does their debug information name the folder they were compiled in
  # (another checkout's, for an object that the compiler cache gave back).
  local elf compiled_in
  for elf in "$prefix/bin/gridshift" "$prefix/lib/libulvgate.so.$version" "$prefix/lib/mistport_trx.so"; do
    compiled_in="$(readelf --debug-dump=info "$elf" 2>/dev/null | grep -m1 -E 'DW_AT_comp_dir.*: /' || true)"
    [ -z "$compiled_in" ] || fail "$elf names the folder it was compiled in: $compiled_in"
  done
}

# find_package takes any version of the same major number up to the
# installed one (for 3.12: 3.0 to 3.12) and refuses a later minor version
# and every other major version.
check_version_rule() {
  local prefix=$1 minor
  minor="$(echo "$version" | cut -d. -f2)"
  local cases=("$((major - 1)).0 0" "$major.0 1" "$major.$minor 1" "$major.$((minor + 1)) 0" "$((major + 1)).0 0")
  mkdir -p "$work/versions"
  # shellcheck disable=SC2016  # CMake's variables, written as they are
  {
    echo "cmake_minimum_required(VERSION 3.20)"
    echo "project(versions LANGUAGES NONE)"
    echo "foreach(wanted ${cases[*]%% *})"
    echo '  find_package(ulvgate ${wanted} CONFIG QUIET)'
    echo '  message(STATUS "wanted ${wanted} ${ulvgate_FOUND}")'
    echo "endforeach()"
  } >"$work/versions/CMakeLists.txt"
  quiet "$cmake" -S "$work/versions" -B "$work/versions/build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix"
  local found expected
  found="$(sed -n 's/^-- wanted //p' "$work/command.log")"
  expected="$(printf '%s\n' "${cases[@]}")"
  [ "$found" = "$expected" ] || fail "find_package's version rule for $version:
$found
instead of:
$expected"
  rm -rf "$work/versions"
}

# The host binds to the SONAME, the major version.
check_needed() {
  readelf -d "$1" | grep -qE "\(NEEDED\).*\[libulvgate\.so\.$major\]" \
    || fail "$1 does not need libulvgate.so.$major"
}

run_host() {
  local host=$1 output
  output="$("$host" "${host_args[@]}")" || fail "$host failed: $output"
  [ "$output" = "$expected_host_output" ] || fail "$host printed:
$output
instead of:
$expected_host_output"
  check_needed "$host"
}

# The README's example: its output on the sample frame, and a plain reason
# with exit status 1 for a frame that does not open.
run_example() {
  local example=$1 output
  output="$(cd "$work/sample" && "$example" sample_0000.ulv 2>&1)" || fail "$example failed: $output"
  [ "$output" = "$expected_example_output" ] || fail "$example printed:
$output
instead of:
$expected_example_output"
  expect_example_failure "cannot open $work/sample/none.ulv: missing, unreadable, damaged, or not a .ulv or .f3d file" \
    "$example" "$work/sample/none.ulv"
  check_needed "$example"
}

# The example without a Field3D plug-in in the folder it was built with: a
# notice that names the folder on standard error, and a cache frame that
# still opens (the README's output, exit status 0).
expect_example_without_plugin() {
  local example=$1 folder=$2 status=0 output notice
  output="$(cd "$work/sample" && "$example" sample_0000.ulv 2>"$work/notice.txt")" || status=$?
  notice="$(cat "$work/notice.txt")"
  [ "$status" = 0 ] || fail "$example without its plug-in exited with $status: $output $notice"
  [ "$output" = "$expected_example_output" ] || fail "$example without its plug-in printed:
$output
instead of:
$expected_example_output"
  [ "$notice" = "no Field3D plug-in in $folder: only cache frames open" ] \
    || fail "$example without its plug-in said: $notice"
}

# A host that must fail: exit status 1 and this one line on standard error.
expect_example_failure() {
  local expected=$1 status=0 output
  shift
  output="$("$@" 2>&1 >/dev/null)" || status=$?
  [ "$status" = 1 ] || fail "$* exited with $status, not 1"
  [ "$output" = "$expected" ] || fail "$* said:
$output
instead of:
$expected"
}

# The host found with find_package: the package names the version and the
# plug-in folder.
cmake_host() {
  local prefix=$1 dir="$work/cmake-host"
  rm -rf "$dir" "$dir-example"
  quiet "$cmake" -S "$work/host-src" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix"
  grep -qxF -- "-- ulvgate $version, plug-ins in $prefix/lib" "$work/command.log" \
    || fail "the package names another version or plug-in folder: $(grep -- '-- ulvgate' "$work/command.log")"
  quiet "$cmake" --build "$dir"
  run_host "$dir/host"
  # The example as the README builds it; CMake gives it an RPATH.
  quiet "$cmake" -S "$work/example-src" -B "$dir-example" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix"
  quiet "$cmake" --build "$dir-example"
  run_example "$dir-example/smoke_sum"
}

# The host built with pkg-config's flags alone (the README's line), and only
# this prefix's pkg-config folder searched.
pkg_config_host() {
  local prefix=$1 dir="$work/pc-host"
  rm -rf "$dir"
  mkdir -p "$dir"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  [ "$(pkg-config --modversion ulvgate)" = "$version" ] || fail "pkg-config --modversion: $(pkg-config --modversion ulvgate)"
  local plugindir libdir
  plugindir="$(pkg-config --variable=plugindir ulvgate)"
  libdir="$(pkg-config --variable=libdir ulvgate)"
  # The folder as the pkg-config example is built with it, for the runs
  # without the plug-in.
  pc_plugindir=$plugindir
  [ "$(cd "$plugindir" && pwd -P)" = "$(cd "$prefix/lib" && pwd -P)" ] || fail "plugindir $plugindir is not $prefix/lib"
  # shellcheck disable=SC2046  # the flags are words
  quiet "$cxx" -std=c++17 -o "$dir/host" "$work/host-src/host.cpp" $(pkg-config --cflags ulvgate) \
    -DULVGATE_PLUGIN_DIR="\"$plugindir\"" $(pkg-config --libs ulvgate) -Wl,-rpath,"$libdir"
  # The example with the README's command, found at run time through
  # LD_LIBRARY_PATH as the README runs it; and once more with a plug-in
  # folder that holds no plug-in, which it must name and go on without.
  # shellcheck disable=SC2046  # the flags are words
  (cd "$work/example-src" && quiet "$cxx" smoke_sum.cpp $(pkg-config --cflags --libs ulvgate) \
    -DULVGATE_PLUGIN_DIR="\"$(pkg-config --variable=plugindir ulvgate)\"" -o "$dir/smoke_sum")
  # shellcheck disable=SC2046  # the flags are words
  quiet "$cxx" "$work/example-src/smoke_sum.cpp" $(pkg-config --cflags --libs ulvgate) \
    -DULVGATE_PLUGIN_DIR="\"$work/no-plugins\"" -o "$dir/smoke_sum_no_plugins"
  unset PKG_CONFIG_LIBDIR
  run_host "$dir/host"
  LD_LIBRARY_PATH="$libdir" run_example "$dir/smoke_sum"
  LD_LIBRARY_PATH="$libdir" expect_example_without_plugin "$dir/smoke_sum_no_plugins" "$work/no-plugins"
}

check_prefix() {
  local prefix=$1
  check_installed_files "$prefix"
  check_version_rule "$prefix"
  cmake_host "$prefix"
  pkg_config_host "$prefix"
}

quiet "$cmake" --install "$build" --prefix "$work/installed"
check_prefix "$work/installed"
echo "installed prefix: files, SONAME, links, version rule, find_package host and pkg-config host pass"

# The example built with pkg-config for the installed prefix, kept to run
# after the move.
cp "$work/pc-host/smoke_sum" "$work/smoke_sum_before_move"
plugindir_before_move=$pc_plugindir

# A prefix moved elsewhere works from its new place; nothing is left at the old one.
mv "$work/installed" "$work/moved"
check_prefix "$work/moved"
echo "moved prefix: find_package host and pkg-config host pass"

# A host keeps the plug-in folder it was built with: built before the move,
# it finds no plug-in there and goes on with cache frames (the library found
# at its new place). Built after it, it goes on without the plug-in that was
# removed from the moved prefix.
LD_LIBRARY_PATH="$work/moved/lib" expect_example_without_plugin "$work/smoke_sum_before_move" "$plugindir_before_move"
rm "$work/moved/lib/mistport_trx.so"
expect_example_without_plugin "$work/cmake-host-example/smoke_sum" "$work/moved/lib"
LD_LIBRARY_PATH="$work/moved/lib" expect_example_without_plugin "$work/pc-host/smoke_sum" "$pc_plugindir"
echo "moved prefix without its plug-in: the examples read the cache frame"
