#!/usr/bin/env bash
# Albums of 150, 2,000 and 10,000 tracks (16 KiB of audio each, no added delay) saved by orvane-dl
# one track at a time and with 4 jobs, against one curl -K over the same addresses (track-list pages
# included), alternately in one run; prints wall and CPU time per track, peak memory and the ratios.
# Targets: wall/curl at 10,000 tracks <= 1.2; CPU per track at 10,000 within 1.3x that at 150; peak
# memory at 10,000 within 1.25x that at 150.
#
# usage: bench/library_bench.sh [path/to/album_bench] [runs] [sizes]
set -euo pipefail

driver=${1:-build/bench/album_bench}
runs=${2:-5}
sizes=${3:-150,2000,10000}
[[ -x "$driver" ]] || { echo "no driver at $driver (build the album_bench target)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }
exec "$driver" --only scale --runs "$runs" --sizes "$sizes" --jobs 4
