#!/usr/bin/env bash
# Formats the project's C++ sources with clang-format and the style in .clang-format.
# Usage: scripts/format.sh           rewrites every file that differs, in place
#        scripts/format.sh --check   changes nothing; fails and names each file that differs
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/setup.sh

# Every C++ source git knows in these folders.
folders=(src sample_service tests bench fuzz)
mapfile -t files < <(git ls-files -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}")
if [ "${1:-}" != "--check" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P 2 clang-format -i
  exit 0
fi

report="$(mktemp)"
trap 'rm -f "$report"' EXIT
# --dry-run reports each difference as "file:line:col: error: ..."; --Werror fails on any.
if printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P 2 clang-format --dry-run --Werror 2>"$report"; then
  echo "format: ${#files[@]} files as .clang-format wants them"
  exit 0
fi
sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' "$report" | sort | uniq -c | sed 's/^ *\([0-9]*\) \(.*\)/not formatted: \2 (\1 places)/'
echo "format: $(grep -c ': error: ' "$report") places in $(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' "$report" | sort -u | wc -l) files differ; bash scripts/format.sh rewrites them" >&2
grep -q ': error: ' "$report" || cat "$report" >&2  # clang-format itself failed
exit 1
