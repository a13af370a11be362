#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz and runs each one for a bounded time, starting
# from a fresh copy of its seeds (fuzz/seeds/<target>). A crash or a failed invariant fails the run
# and prints the target's report and the input that caused it (base64 and hex).
# Usage: scripts/fuzz.sh [seconds per target, default 30] [target ...]   (default: every target)
# ORVANE_WERROR=ON in the environment builds with warnings as errors, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
dir=build-fuzz

bash scripts/setup.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_BUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_WERROR="${ORVANE_WERROR:-OFF}" >/dev/null
cmake --build "$dir"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for seeds in fuzz/seeds/*/; do targets+=("$(basename "$seeds")"); done
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
  work="$scratch/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/seeds/"$target"/* "$work/corpus/"
  status=0
  started=$SECONDS
  # The outer timeout only guards against a fuzzer that hangs in a way libFuzzer cannot end.
  timeout --kill-after=10 $((seconds + 120)) "$dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
  echo "$target: ${runs:-?} runs in $((SECONDS - started)) s, exit $status"
  if ((status != 0)) || compgen -G "$work/artifacts/*" >/dev/null; then
    failed+=("$target")
    tail -n 80 "$work/log"
    for input in "$work"/artifacts/*; do
      [ -e "$input" ] || continue
      echo "--- input $(basename "$input"), $(stat -c %s "$input") bytes, base64:"
      base64 -w 0 "$input"
      echo
      echo "--- hex:"
      head -c 4096 "$input" | od -A x -t x1z -v
    done
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
