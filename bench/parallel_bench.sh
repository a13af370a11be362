#!/usr/bin/env bash
# The album download several tracks at once (orvane-dl --jobs 4) against curl --parallel
# --parallel-max 4 and aria2c -j8 over the same 308 addresses, alternately in one run, on the
# loopback sample service of album_bench (25 ms per answer and per new connection); prints times,
# CPU, connections, requests and the latency-bound ideal for the connections each used (target:
# within 5 % of it). Then the peak memory of the details window saving one 1 GiB track (target:
# <= 64 MiB).
#
# usage: bench/parallel_bench.sh [build folder] [runs]
set -euo pipefail

build=${1:-build}
runs=${2:-5}
for driver in album_bench album_bench_client gui_memory_bench; do
  [[ -x "$build/bench/$driver" ]] || { echo "no $driver in $build/bench (build the benchmarks)" >&2; exit 2; }
done
command -v aria2c >/dev/null || {
  echo "aria2c is not installed: apt-get install aria2 (it is needed for this benchmark only)" >&2
  exit 2
}
"$build/bench/album_bench" --only parallel --jobs 4 --runs "$runs" --tracks 150 --audio-kib 300 --delay-ms 25
QT_QPA_PLATFORM=offscreen "$build/bench/gui_memory_bench" 1024
