#!/usr/bin/env bash
# Peak memory of orvane-dl against hostile answers (an oversized result or track-list page, records
# of 20 MB and 250 MB, records of long texts) beside the same command against plain answers, each
# measured with /usr/bin/time -v; then the windows' process (offscreen) against the same answers.
# Targets: every orvane-dl run <= 100 MiB, the windows <= 150 MiB, an oversized answer a failure
# (status 1) that says why.
#
# usage: bench/memory_bench.sh [build folder]
set -euo pipefail

build=${1:-build}
for program in "$build/orvane-dl" "$build/bench/fault_service" "$build/bench/gui_fault_bench"; do
  [[ -x "$program" ]] || { echo "no $program (build orvane-dl and the benchmarks)" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# run SCENARIO ARGS...: prints "peak_kib status elapsed" of orvane-dl ARGS against that scenario.
run() {
  local scenario=$1
  shift
  mkfifo "$scratch/keep"
  "$build/bench/fault_service" "$scenario" <"$scratch/keep" >"$scratch/host" &
  local service=$!
  exec 3>"$scratch/keep"
  rm "$scratch/keep"
  until [[ -s "$scratch/host" ]]; do sleep 0.05; done
  local host
  host=$(head -n 1 "$scratch/host")
  rm -rf "$scratch/out" && mkdir "$scratch/out"
  local status=0
  /usr/bin/time -v -o "$scratch/time" "$build/orvane-dl" "$@" --main-host "$host" --mobile-host "$host" \
    >/dev/null 2>"$scratch/err" || status=$?
  exec 3>&-
  wait "$service" || true
  cp "$scratch/err" "$scratch/err-$scenario"
  local peak elapsed
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time")
  elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$scratch/time")
  echo "$peak $status $elapsed"
}

printf '%-15s %-30s %12s %12s %7s %8s\n' scenario command "peak MiB" "plain MiB" status time
measure() {
  local scenario=$1
  shift
  local result plain
  result=$(run "$scenario" "$@")
  plain=$(run plain "$@")
  read -r peak status elapsed <<<"$result"
  read -r plainPeak _ _ <<<"$plain"
  awk -v s="$scenario" -v c="${*//$scratch\/out/DIR}" -v p="$peak" -v q="$plainPeak" -v x="$status" -v t="$elapsed" \
    'BEGIN { printf "%-15s %-30s %12.1f %12.1f %7s %8s\n", s, c, p / 1024, q / 1024, x, t }'
  grep -m1 -E 'too large|failed' "$scratch/err-$scenario" | cut -c1-110 | sed 's/^/    /' || true
}

measure search-page search k
measure track-page tracks 900
measure records-20mb download 900 --dir "$scratch/out"
measure records-250mb download 900 --range 1-3 --dir "$scratch/out"
measure long-titles download 900 --dir "$scratch/out"

echo "the windows (offscreen):"
for scenario in plain search-page track-page records-20mb records-250mb long-titles cover-png cover-bmp; do
  QT_QPA_PLATFORM=offscreen "$build/bench/gui_fault_bench" "$scenario" 2>/dev/null | sed 's/^/  /'
done
