#!/usr/bin/env bash
# The whole job as a user waits for it: regionlab-cli fill against a small OpenCV program
# (imread IMREAD_UNCHANGED, floodFill, imwrite, all defaults), as processes, timed in turn on the
# same files. Prints per case the median wall time of both, OpenCV's over ours, the output
# sizes and each one's peak memory (maximum resident set over the runs).
# Usage: bench/job/cli_vs_opencv.sh [BUILD_DIR (default build/release)] [RUNS (default 5)] [SIZE]
# Needs the release build with OpenCV found (scripts/deps --bench).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build=${1:-$root/build/release}
runs=${2:-5}
size=${3:-4096}
cli=$build/cli/regionlab-cli
peer=$build/bench/opencv_job
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/job_pictures" "$work" "$size"

# The gradient's background from (2,2) at tolerance 0.1: differences up to 15 on each channel.
seed=(2 2)
ms() { # prints "milliseconds peak_kib" of one run of the command
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { sed -n 1p "$work/err" >&2; }
    end=$(date +%s%N)
    echo "$(((end - start) / 1000000)) $(tail -1 "$work/time")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-12s %9s %9s %7s %11s %11s %9s %9s\n' case ours_ms cv_ms cv/ours ours_bytes cv_bytes ours_MiB cv_MiB
for job in bmp:bmp bmp:png png:png jpg:png; do
    in=${job%:*} out=${job#*:}
    : >"$work/ours" && : >"$work/cv"
    for ((r = 0; r < runs; r++)); do
        ms "$cli" fill "$work/photo.$in" "$work/ours.$out" --seed "${seed[0]},${seed[1]}" \
            --tolerance 0.1 --mode 1 --color FFFF0000 >>"$work/ours"
        ms "$peer" "$work/photo.$in" "$work/cv.$out" "${seed[0]}" "${seed[1]}" 15 >>"$work/cv"
    done
    a=$(cut -d' ' -f1 "$work/ours" | median) b=$(cut -d' ' -f1 "$work/cv" | median)
    ma=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1) mb=$(cut -d' ' -f2 "$work/cv" | sort -n | tail -1)
    printf '%-12s %9.0f %9.0f %7.2f %11d %11d %9.1f %9.1f\n' "$in->$out" "$a" "$b" \
        "$(echo "$b / $a" | bc -l)" "$(stat -c %s "$work/ours.$out")" "$(stat -c %s "$work/cv.$out")" \
        "$(echo "$ma / 1024" | bc -l)" "$(echo "$mb / 1024" | bc -l)"
done
echo "decoded picture: $((size * size * 4 / 1048576)) MiB"
