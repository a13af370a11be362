#!/usr/bin/env bash
# The album download one track at a time (orvane-dl --jobs 1 against curl -K) and the search against
# curl, alternately in one run, on a loopback sample service that answers after 25 ms and charges
# 25 ms for every new connection; prints times, CPU, connections, requests and the latency-bound
# ideal. Targets: album time <= 1.0x and CPU <= 1.2x curl's, one connection; search <= 1.05x.
#
# usage: bench/album_bench.sh [path/to/album_bench] [album runs] [search runs]
set -euo pipefail

driver=${1:-build/bench/album_bench}
runs=${2:-5}
search_runs=${3:-51}
[[ -x "$driver" ]] || { echo "no driver at $driver (build the album_bench target)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }
"$driver" --only serial --runs "$runs" --tracks 150 --audio-kib 300 --delay-ms 25
exec "$driver" --only search --search-runs "$search_runs" --pages 50
