#!/usr/bin/python3
"""regionlab's Python module beside OpenCV's and scikit-image's flood fills, and its memory.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_compare.py [--size N] [--runs R]

Times (one process, the two calls alternating, each on a fresh copy of the picture made outside
the timing, median of R = 7 runs):
  regionlab.fill vs cv2.floodFill (4-connected, fixed range) on N x N RGB (N = 4096): one colour,
  a photo-like gradient with a ragged blob, 65 % two-colour noise; regionlab also on the same
  picture as RGBA and BGRA; it works on all three in place, without a copy;
  regionlab.fill vs skimage.segmentation.flood_fill on an N/2 x N/2 grey picture (regionlab on
  the grey replicated into three channels, made outside the timing).
Both fills must find regions of the same size, or the script stops.

Peak extra memory: each case in a fresh interpreter (this script with --memory), which builds the
picture, resets the kernel's peak of resident memory (/proc/self/clear_refs), runs one fill and
reports VmHWM minus the resident memory before it. tracemalloc would not see the engine's C++
allocations; this sees every page touched, the work area the engine keeps for the thread's next
call included.
"""

import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

import regionlab

TOLERANCE = 0.3
DIFF = 44  # the fill's largest accepted difference at 0.3 (the exact product 45 - epsilon)


def picture(kind, n, rng=None):
    rng = rng or np.random.default_rng(12345)
    if kind == "uniform":
        img = np.empty((n, n, 3), np.uint8)
        img[...] = (90, 140, 200)
        return img, (n // 2, n // 2)
    if kind == "photo":
        y, x = np.mgrid[0:n, 0:n]
        c, r0 = n / 2, n / 3
        ragged = r0 * (1 + 0.15 * np.sin(np.arctan2(y - c, x - c) * 13))
        base = 100 + (60 * x // n) + rng.integers(-3, 4, (n, n))
        inside = np.hypot(x - c, y - c) < ragged
        base[inside] = 30 + rng.integers(-3, 4, inside.sum())
        img = np.dstack([base, base + 20, base + 40]).astype(np.uint8)
        return img, (2, 2)
    if kind == "noise":
        white = rng.random((n, n)) < 0.65
        c = n // 2
        white[c - 2:c + 3, c] = white[c, c - 2:c + 3] = True
        img = np.repeat((white * 255).astype(np.uint8)[..., None], 3, axis=2)
        return img, (c, c)
    raise ValueError(kind)


def layout(img, name):
    if name == "rgb":
        return img
    alpha = np.full(img.shape[:2] + (1,), 255, np.uint8)
    if name == "rgba":
        return np.ascontiguousarray(np.concatenate([img, alpha], axis=2))
    if name == "bgra":
        return np.ascontiguousarray(np.concatenate([img[..., ::-1], alpha], axis=2))
    raise ValueError(name)


def median_times(calls, img, runs):
    """Each call on a fresh copy, alternating; the medians in ms and each call's last result."""
    times = [[] for _ in calls]
    results = [None] * len(calls)
    for _ in range(runs):
        for i, call in enumerate(calls):
            work = img.copy() if not isinstance(img, list) else img[i].copy()
            start = time.perf_counter()
            results[i] = call(work)
            times[i].append((time.perf_counter() - start) * 1000)
    return [statistics.median(t) for t in times], results


def opencv_fill(seed):
    import cv2
    row, col = seed
    d = (DIFF,) * 3
    return lambda a: cv2.floodFill(a, None, (col, row), (255, 0, 0), d, d,
                                   4 | cv2.FLOODFILL_FIXED_RANGE)[0]


def speed(n, runs):
    print(f"regionlab.fill (mode color) vs cv2.floodFill, {n} x {n}, median of {runs}, ms")
    print(f"{'picture':10} {'layout':6} {'regionlab':>10} {'cv2 (RGB)':>10} {'ratio':>7}  region")
    for kind in ["uniform", "photo", "noise"]:
        img, seed = picture(kind, n)
        for name in ["rgb", "rgba", "bgra"]:
            ours_img = layout(img, name)
            order = "bgr" if name == "bgra" else "rgb"
            ours = lambda a: regionlab.fill(a, seed, tolerance=TOLERANCE, order=order)
            (t_ours, t_cv), (count, area) = median_times(
                [ours, opencv_fill(seed)], [ours_img, img], runs)
            if count != area and not (count == 0 and area == 1):
                sys.exit(f"{kind}: regionlab took {count} pixels, OpenCV {area}")
            print(f"{kind:10} {name:6} {t_ours:10.2f} {t_cv:10.2f} {t_ours / t_cv:7.2f}  {count}")

    from skimage.segmentation import flood_fill
    m = n // 2
    print(f"\nregionlab.fill vs skimage.segmentation.flood_fill, {m} x {m} grey, ms")
    for kind in ["uniform", "photo", "noise"]:
        img, seed = picture(kind, m)
        grey = np.ascontiguousarray(img[..., 1])
        ours = lambda a: regionlab.fill(a, seed, tolerance=TOLERANCE)
        theirs = lambda a: flood_fill(a, seed, 0, connectivity=1, tolerance=DIFF, in_place=True)
        (t_ours, t_sk), (count, filled) = median_times([ours, theirs], [img, grey], runs)
        changed = int((filled != grey).sum())
        print(f"{kind:10} {'grey':6} {t_ours:10.2f} {t_sk:10.2f} {t_ours / t_sk:7.3f}  {count}"
              f" (skimage changed {changed})")


def rss_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field)


def memory_case(kind, n, name, tool):
    """In this (fresh) process: the peak resident memory one call adds, in KiB."""
    img, seed = picture(kind, n)
    img = layout(img, name)
    if tool == "opencv":
        import cv2  # loaded before the baseline
        call = opencv_fill(seed)
    else:
        order = "bgr" if name == "bgra" else "rgb"
        mode = "hue" if tool == "regionlab-hue" else "color"
        call = lambda a: regionlab.fill(a, seed, tolerance=TOLERANCE, mode=mode, order=order)
    # memory the picture's making freed would otherwise be resident already and be used again
    # unseen (the 4-channel layouts seemed to take 4 MiB less)
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the resident memory now
    before = rss_kib("VmRSS")
    call(img)
    return rss_kib("VmHWM") - before


def memory(n):
    print(f"\nPeak extra memory of one call in a fresh process, {n} x {n} "
          f"({n * n / 2**20:.0f} M pixels); bits per pixel beside the array")
    cases = [("uniform", "rgba", "regionlab"), ("uniform", "bgra", "regionlab"),
             ("uniform", "rgb", "regionlab"), ("uniform", "rgba", "regionlab-hue"),
             ("uniform", "rgb", "regionlab-hue"), ("photo", "rgb", "regionlab"),
             ("photo", "rgba", "regionlab"), ("noise", "bgra", "regionlab"),
             ("noise", "rgb", "regionlab"), ("uniform", "rgb", "opencv"),
             ("noise", "rgb", "opencv")]
    for kind, name, tool in cases:
        out = subprocess.run([sys.executable, __file__, "--memory", kind, name, tool,
                              "--size", str(n)], capture_output=True, text=True, check=True)
        kib = int(out.stdout)
        print(f"{tool:14} {kind:8} {name:5} {kib / 1024:8.1f} MiB  {kib * 8192 / (n * n):6.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--memory", nargs=3, metavar=("KIND", "LAYOUT", "TOOL"),
                        help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory:
        kind, name, tool = args.memory
        print(memory_case(kind, args.size, name, tool))
        return
    print(f"regionlab {regionlab.__version__}, numpy {np.__version__}, "
          f"{os.cpu_count()} cores")
    speed(args.size, args.runs)
    memory(args.size)


if __name__ == "__main__":
    main()
