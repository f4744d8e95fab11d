#!/usr/bin/env bash
# Decoding time of one picture file, ours beside Pillow's, in one run: the median of RUNS reads
# each, and their ratio. Ours is the picture layer's ReadPicture into our 32-bit bitmap; Pillow's
# Image.open(...).load() into its own mode (one byte a pixel for a grey JPEG).
# Usage: bench/decode/decode_vs_pillow.sh BUILD_DIR FILE [RUNS]   (RUNS default 3)
set -euo pipefail
build=$1
file=$2
runs=${3:-3}
ours=$(QT_QPA_PLATFORM=offscreen "$build/bench/picture_decode" "$file" "$runs")
pillow=$(/usr/bin/python3 - "$file" "$runs" <<'PY'
import sys, time
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
times = []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    with Image.open(sys.argv[1]) as im:
        im.load()
    times.append((time.perf_counter() - start) * 1000)
print("%.1f" % sorted(times)[len(times) // 2])
PY
)
awk -v f="$file" -v o="$ours" -v p="$pillow" \
    'BEGIN { printf "%s: ours %.1f ms, Pillow %.1f ms, ratio %.2f\n", f, o, p, o / p }'
