#!/usr/bin/env bash
# The files that the README shows whole are the files the build uses. In the
# README, a line "<!-- file: PATH -->" (PATH relative to the source folder)
# marks the fenced code block that follows it as a copy of that file; each
# copy must equal its file, and each file named here must have a copy.
#   check-readme-copies.sh SOURCE_DIR FILE...
set -euo pipefail
source=$1
shift
readme="$source/README.md"
status=0

# The lines of the fenced block after the marker of path, without the fences;
# nothing when the README has no such marker.
readme_copy() {
  awk -v marker="<!-- file: $1 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }
  ' "$readme"
}

for path in "$@"; do
  if ! grep -qxF -- "<!-- file: $path -->" "$readme"; then
    echo "FAIL: the README shows no copy of $path (no line \"<!-- file: $path -->\")" >&2
    status=1
  elif ! difference="$(diff -u --label "$path" --label "README.md's copy" "$source/$path" <(readme_copy "$path"))"; then
    echo "FAIL: the README's copy of $path differs from the file:" >&2
    echo "$difference" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "the README's copies of $* are the files"
exit "$status"
