#!/usr/bin/python3
"""Fidelity of our metafile drawing against an independent renderer (Inkscape), bench only.

Usage: bench/metafile_fidelity.py FOLDER [--cli PATH] [--work DIR]

Every .emf and .wmf of FOLDER is loaded by regionlab-cli (a fill with the seed outside the
picture, which changes nothing, so the output is the picture as loaded) and exported by Inkscape
at 96 dpi on white. Both are flattened on white, the reference is resized to our size, both are
blurred by 3 pixels and compared as RMSE over the channels scaled to 0..1. A picture is "blank"
when it has under a fifth of the reference's ink (pixels away from white) and the reference has
some. Inkscape's pictures
are cached in the work folder by the file's hash. Needs python3-numpy, python3-pil, inkscape
(scripts/deps --bench).
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageFilter


def flatten(path):
    img = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", img.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, img).convert("RGB")


def ink(img):
    a = np.asarray(img, dtype=np.int16)
    return float(np.mean(np.max(np.abs(a - 255), axis=2) > 32))


def reference(path, work):
    digest = hashlib.sha256(open(path, "rb").read()).hexdigest()[:16]
    out = os.path.join(work, f"ref-{digest}.png")
    if not os.path.exists(out):
        subprocess.run(
            ["inkscape", path, "--export-type=png", "--export-dpi=96", "--export-area-page",
             "--export-background=white", "--export-background-opacity=1",
             f"--export-filename={out}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)
    return out if os.path.exists(out) else None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--cli", default=os.path.join(here, "..", "build", "release", "cli",
                                                      "regionlab-cli"))
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(),
                                                       "regionlab-metafile-fidelity"))
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    files = sorted(f for f in os.listdir(args.folder) if f.lower().endswith((".emf", ".wmf")))
    diffs, times, blanks, refused, bad = [], [], [], [], []
    print(f"{'file':34} {'ours':>11} {'reference':>11} {'diff':>6} {'ink':>6} {'s':>6}  note")
    for name in files:
        path = os.path.join(args.folder, name)
        ours = os.path.join(args.work, f"ours-{name}.png")
        if os.path.exists(ours):
            os.remove(ours)
        start = time.monotonic()
        run = subprocess.run([args.cli, "fill", path, ours, "--seed", "-1,-1"], env=env,
                             capture_output=True, text=True, timeout=120)
        seconds = time.monotonic() - start
        ref = reference(path, args.work)
        if run.returncode != 0:
            refused.append(name)
            print(f"{name:34} {'-':>11} {'-':>11} {'-':>6} {'-':>6} {seconds:6.2f}  refused: "
                  f"{run.stderr.strip()}")
            continue
        if run.stderr.strip():
            print(f"{name:34} printed on stderr: {run.stderr.strip()[:200]}")
        times.append(seconds)
        a = flatten(ours)
        if ref is None:
            print(f"{name:34} {a.width:>5}x{a.height:<5} {'-':>11} {'-':>6} {'-':>6} "
                  f"{seconds:6.2f}  no reference")
            continue
        b = flatten(ref)
        ref_size = f"{b.width}x{b.height}"
        b = b.resize(a.size, Image.LANCZOS)
        ratio = ink(a) / max(ink(b), 1e-9)
        fa = np.asarray(a.filter(ImageFilter.GaussianBlur(3)), dtype=np.float64) / 255
        fb = np.asarray(b.filter(ImageFilter.GaussianBlur(3)), dtype=np.float64) / 255
        diff = float(np.sqrt(np.mean((fa - fb) ** 2)))
        diffs.append(diff)
        note = []
        if ratio < 0.2 and ink(b) > 0.001:
            blanks.append(name)
            note.append("blank")
        if diff >= 0.30:
            bad.append(name)
            note.append(">= 0.30")
        print(f"{name:34} {a.width:>5}x{a.height:<5} {ref_size:>11} {diff:6.3f} {ratio:6.2f} "
              f"{seconds:6.2f}  {' '.join(note)}")

    print()
    print(f"files {len(files)}  compared {len(diffs)}  refused {len(refused)}  blank {len(blanks)}"
          f"  >= 0.30: {len(bad)}")
    if diffs:
        print(f"difference median {statistics.median(diffs):.3f}  worst {max(diffs):.3f}")
    if times:
        print(f"time median {statistics.median(times):.2f} s  max {max(times):.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
