#!/usr/bin/env bash
# Builds the converter and the sample generator, writes a small sample
# sequence of cache frames, converts them to OpenVDB files with gridshift,
# shows what the files hold and renders the smoke of each with OpenVDB's own
# renderer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"
build="$root/build/release"
# Only the two programs the sample runs: no test, SDK or plug-in.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target gridshift make_sample_cache

sample="$build/sample"
rm -rf "$sample"
mkdir -p "$sample"
cd "$sample"
echo "== Writing 5 cache frames of 48^3 voxels"
"$build/tools/make_sample_cache" . 5 48
echo
echo "== Converting them with gridshift"
"$build/gridshift/gridshift" -srcfile sample_####.ulv -dstfile sample_####.vdb -start 0 -end 4
echo
echo "== What was written"
ls -l sample_*.vdb
# One file per call: each converted frame with its grids.
for file in sample_*.vdb; do
  echo
  echo "-- $file"
  vdb_print "$file"
done
echo
echo "== The last frame with its file and grid metadata and transforms"
vdb_print -m sample_0004.vdb
echo
echo "== The smoke of each frame, rendered by vdb_render"
# OpenVDB's renderer reads the files on its own: the smoke grid seen from in
# front of the frames' 2-unit box, lit from above, right and front.
for file in sample_*.vdb; do
  picture="$sample/${file%.vdb}.png"
  vdb_render "$file" "$picture" -name Smoke_trx -res 640x480 \
    -translate 0,0,3.5 -lookat 0,0,0 -light 0.5,0.8,0.6,1,1,1
  echo "$picture"
done
