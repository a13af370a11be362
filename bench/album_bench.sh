#!/usr/bin/env bash
# The program's album download and search against curl in one process (curl -K, one kept
# connection), alternately in one run, on a loopback sample service that answers after 25 ms and
# charges 25 ms for every new connection. Prints the median time ratio and the connections each
# opened. Targets: album ratio <= 1.0 with at most 2 connections; search of 50 pages (no added
# delay) ratio <= 1.2.
#
# usage: bench/album_bench.sh [path/to/album_bench] [album runs] [search runs]
set -euo pipefail

driver=${1:-build/bench/album_bench}
runs=${2:-5}
search_runs=${3:-51}
[[ -x "$driver" ]] || { echo "no driver at $driver (build the album_bench target)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }
exec "$driver" --runs "$runs" --search-runs "$search_runs" --tracks 150 --audio-kib 300 --delay-ms 25 --pages 50
