#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the project's own sources (src/ and
# sample_service/, with their headers), two at a time, from the compile commands of a build folder
# (configured here when it has none). Any finding fails the run.
# Usage: scripts/lint.sh [build folder, default build] [path regex ..., default every source]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
command -v clang-tidy >/dev/null || bash scripts/setup.sh
if [ ! -f "$dir/compile_commands.json" ]; then
  cmake -S . -B "$dir" -G Ninja >/dev/null
fi

root="$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')"
own="$root/(src|sample_service)/"
files=("$@")
if ((${#files[@]} == 0)); then files=("$own"); fi

started=$SECONDS
# Compiler warnings are the compiler's to report (-DORVANE_WERROR=ON may be in the compile commands).
if command -v run-clang-tidy >/dev/null; then
  status=0
  run-clang-tidy -quiet -j 2 -p "$dir" -header-filter="$own" -extra-arg=-Wno-error "${files[@]}" >"$dir/lint.log" 2>&1 ||
    status=$?
else
  # The same, without the wrapper: every source of the compile commands that the regexes match.
  status=0
  python3 -c 'import json, re, sys
for entry in json.load(open(sys.argv[1])):
    if any(re.search(p, entry["file"]) for p in sys.argv[2:]): print(entry["file"])' \
    "$dir/compile_commands.json" "${files[@]}" |
    xargs -r -n 1 -P 2 clang-tidy --quiet -p "$dir" --header-filter="$own" --extra-arg=-Wno-error >"$dir/lint.log" 2>&1 ||
    status=$?
fi
# run-clang-tidy colours its output whatever it goes to; the log is kept plain.
sed -i 's/\x1b\[[0-9;]*m//g' "$dir/lint.log"
# Each finding once (one in a header comes from every source that includes it); the log holds the
# notes that go with them.
findings="$(grep -E ': (warning|error): ' "$dir/lint.log" | sort -u || true)"
if [ -n "$findings" ]; then echo "$findings"; fi
echo "lint: $(printf '%s' "$findings" | grep -c . || true) findings in $((SECONDS - started)) s (details: $dir/lint.log)"
exit "$status"
