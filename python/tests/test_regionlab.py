"""The Python module against OpenCV's flood fill, the command-line tool, and its own promises:
in place for every layout, errors that leave the array alone, threads, files."""

import ast
import os
import pathlib
import re
import subprocess
import threading
from fractions import Fraction
from math import floor

import cv2
import numpy as np
import pytest

import regionlab

CLI = os.environ.get("REGIONLAB_CLI")
MODES = ["none", "color", "hue", "light", "saturation", "contrast-up", "contrast-down",
         "blend-white", "blend-one"]


def blocky(rng, h, w, colours, spread, channels=3, main=None):
    """A picture of a few colours in blocks and specks, jittered, so that regions of every shape
    and pixels just inside and outside a tolerance appear; with main, the first colour takes
    that share of the blocks (0.7: one region spans most of the picture)."""
    palette = rng.integers(0, 256, (colours, channels))
    share = None if main is None else [main] + [(1 - main) / (colours - 1)] * (colours - 1)
    small = rng.choice(colours, (h // 4 + 1, w // 4 + 1), p=share)
    index = np.kron(small, np.ones((4, 4), int))[:h, :w]
    specks = rng.random((h, w)) < 0.15
    index[specks] = rng.integers(0, colours, specks.sum())
    jitter = rng.integers(-spread, spread + 1, (h, w, channels))
    return np.ascontiguousarray(np.clip(palette[index] + jitter, 0, 255).astype(np.uint8))


def fill_max_difference(tolerance):
    """The largest difference the fill accepts: the exact product tolerance * 150, floored."""
    return floor(Fraction(tolerance) * 150)


def opencv_region(picture, row, col, tolerance, connectivity=4):
    """OpenCV's fixed-range region of the seed, with our seed rule: the seed alone (no neighbour
    within the range) is no region."""
    h, w = picture.shape[:2]
    mask = np.zeros((h + 2, w + 2), np.uint8)
    d = (fill_max_difference(tolerance),) * 3
    cv2.floodFill(picture, mask, (col, row), 0, d, d,
                  connectivity | cv2.FLOODFILL_FIXED_RANGE | cv2.FLOODFILL_MASK_ONLY | (1 << 8))
    region = mask[1:-1, 1:-1].astype(bool)
    return region if region.sum() > 1 else np.zeros_like(region)


def test_select_is_opencvs_region_on_random_pictures():
    rng = np.random.default_rng(1)
    for case in range(60):
        h, w = rng.integers(1, 90, 2)
        picture = blocky(rng, h, w, int(rng.integers(2, 5)), int(rng.integers(0, 40)))
        tolerance = float(rng.choice([0.0, 0.1, 0.2, 0.3, 0.45, 1.0]))
        row, col = int(rng.integers(0, h)), int(rng.integers(0, w))
        expected = opencv_region(picture.copy(), row, col, tolerance)
        got = regionlab.select(picture, (row, col), tolerance=tolerance)
        assert got.dtype == bool and got.shape == (h, w)
        assert np.array_equal(got, expected), (case, h, w, row, col, tolerance)
        eight = regionlab.select(picture, (row, col), tolerance=tolerance, connectivity=8)
        assert np.array_equal(eight, opencv_region(picture.copy(), row, col, tolerance, 8)), (
            case, h, w, row, col, tolerance)
        # the same picture with alpha, in either order, read-only: the same region
        rgba = np.dstack([picture, rng.integers(0, 256, (h, w), np.uint8)])
        rgba.flags.writeable = False
        assert np.array_equal(regionlab.select(rgba, (row, col), tolerance=tolerance), expected)
        bgr = np.ascontiguousarray(picture[..., ::-1])
        assert np.array_equal(
            regionlab.select(bgr, (row, col), tolerance=tolerance, order="bgr"), expected)


def test_select_not_contiguous_is_every_pixel_within_the_tolerance():
    rng = np.random.default_rng(9)
    for case in range(20):
        h, w = rng.integers(1, 60, 2)
        picture = blocky(rng, h, w, 3, 30, channels=4)
        tolerance = float(rng.choice([0.0, 0.2, 0.3]))
        row, col = int(rng.integers(0, h)), int(rng.integers(0, w))
        difference = np.abs(picture[..., :3].astype(int) - picture[row, col, :3]).max(axis=2)
        expected = difference <= fill_max_difference(tolerance)
        for image in (picture, np.ascontiguousarray(picture[..., :3])):
            got = regionlab.select(image, (row, col), tolerance=tolerance, contiguous=False)
            assert np.array_equal(got, expected), (case, image.shape[2])
            filled = image.copy()
            count = regionlab.fill(filled, (row, col), tolerance=tolerance, contiguous=False,
                                   color=(1, 2, 3, 4))
            assert count == expected.sum()
            assert (filled[expected][:, :3] == (1, 2, 3)).all()
            assert np.array_equal(filled[~expected], image[~expected])


def test_close_gaps_stops_at_a_gap_and_fills_it_to_the_middle():
    picture = np.full((20, 41, 3), 255, np.uint8)
    picture[:, 20] = 0
    picture[8:12, 20] = 255  # a gap of four pixels in the wall
    both = regionlab.select(picture, (3, 3))
    assert both.sum() == 20 * 40 + 4
    for n, closed in [(3, False), (4, True), (7, True)]:
        region = regionlab.select(picture, (3, 3), close_gaps=n)
        assert (not region[:, 21:].any()) == closed, n
    left = regionlab.select(picture, (3, 3), close_gaps=4)
    assert left.sum() == 20 * 20 + 4 and left[8:12, 20].all()
    copy = picture.copy()
    assert regionlab.fill(copy, (3, 3), close_gaps=4, color=(1, 2, 3)) == left.sum()
    assert np.array_equal((copy == (1, 2, 3)).all(axis=2), left)
    assert regionlab.select(picture, (3, 3), close_gaps=4, contiguous=False).sum() == both.sum()


def test_select_of_an_isolated_seed_is_empty_and_a_given_seed_colour_counts():
    picture = np.zeros((5, 5, 3), np.uint8)
    picture[2, 2] = (200, 10, 10)
    assert not regionlab.select(picture, (2, 2)).any()
    # compared with black, the seed is the one pixel out
    region = regionlab.select(picture, (0, 0), seed_color="#000000")
    assert region.sum() == 24 and not region[2, 2]
    # seed colours are red first: in a B, G, R picture the red seed is stored reversed
    picture[1, 2] = picture[2, 2]
    bgr = np.ascontiguousarray(picture[..., ::-1])
    assert regionlab.select(bgr, (1, 2), seed_color=(200, 10, 10), order="bgr").sum() == 2
    assert regionlab.select(bgr, (1, 2), seed_color=(200, 10, 10), order="rgb").sum() == 0


def cli_run(tmp_path, picture_bgra, tool, row, col, args):
    """The command-line tool on a PNG of the picture; the result as B, G, R, A."""
    src, out = tmp_path / "in.png", tmp_path / "out.png"
    assert cv2.imwrite(str(src), picture_bgra)
    run = subprocess.run([CLI, tool, str(src), str(out), "--seed", f"{col},{row}", *args],
                         capture_output=True, text=True, check=True)
    result = cv2.imread(str(out), cv2.IMREAD_UNCHANGED)
    if result.shape[2] == 3:  # all alpha 255: written without it
        result = np.dstack([result, np.full(result.shape[:2], 255, np.uint8)])
    counts = [int(field.split("=")[1]) for field in run.stdout.split()[:-1]]
    return result, counts


def layouts(bgra):
    """The picture in each layout the module takes (copies), and how to turn one back into
    B, G, R, A."""
    rgba = np.ascontiguousarray(bgra[..., [2, 1, 0, 3]])
    opaque = lambda a: np.dstack([a, np.full(a.shape[:2], 255, np.uint8)])
    # a 4-channel array whose memory starts off a word boundary takes the copy
    odd = np.empty(bgra.size + 1, np.uint8)[1:].reshape(bgra.shape)
    odd[...] = rgba
    return [("rgba", rgba, "rgb", lambda a: a[..., [2, 1, 0, 3]]),
            ("bgra", bgra.copy(), "bgr", lambda a: a),
            ("rgb", np.ascontiguousarray(bgra[..., [2, 1, 0]]), "rgb",
             lambda a: opaque(a[..., ::-1])),
            ("bgr", np.ascontiguousarray(bgra[..., :3]), "bgr", opaque),
            ("rgba off a word", odd, "rgb", lambda a: a[..., [2, 1, 0, 3]])]


@pytest.mark.skipif(not CLI, reason="REGIONLAB_CLI names the command-line tool (ctest sets it)")
def test_fill_and_magnet_are_the_command_line_tools_in_every_layout(tmp_path):
    rng = np.random.default_rng(2)
    bgra = np.dstack([blocky(rng, 70, 90, 3, 12, main=0.75), rng.integers(0, 256, (70, 90), np.uint8)])
    row, col = 35, 40
    runs = [("fill", {"mode": m, "strength": 0.37}, ["--mode", m, "--strength", "0.37"])
            for m in MODES]
    runs += [("fill", {"mode": m, "strength": 0.37, "contiguous": False},
              ["--mode", m, "--strength", "0.37", "--global"]) for m in ("hue", "light")]
    runs += [("fill", {"mode": "light", "connectivity": 8}, ["--mode", "light", "--connectivity",
                                                             "8"]),
             ("fill", {"mode": 200}, ["--mode", "200"]),
             ("fill", {"mode": "light", "soft_edges": False}, ["--mode", "light"]),
             ("magnet", {"outline": True}, []),
             ("magnet", {"outline": True, "connectivity": 8}, ["--connectivity", "8"]),
             ("magnet", {"outline": True, "contiguous": False}, ["--global"]),
             ("magnet", {"outline": False}, ["--no-outline"]),
             ("fill", {"mode": "hue", "close_gaps": 5}, ["--mode", "hue", "--close-gaps", "5"]),
             ("magnet", {"outline": True, "close_gaps": 1, "connectivity": 8},
              ["--close-gaps", "1", "--connectivity", "8"])]
    runs += [("fill", {"mode": m, "strength": 0.37, "soft_edges": True},
              ["--mode", m, "--strength", "0.37", "--soft-edges"])
             for m in ("color", "hue", "contrast-up", "blend-one")]
    runs += [("fill", {"mode": "hue", "soft_edges": True, "contiguous": False},
              ["--mode", "hue", "--soft-edges", "--global"]),
             ("fill", {"mode": "light", "soft_edges": True, "close_gaps": 5},
              ["--mode", "light", "--soft-edges", "--close-gaps", "5"])]
    colour, tolerance = (10, 220, 130, 77), 0.31
    for tool, keywords, args in runs:
        expected, counts = cli_run(tmp_path, bgra, tool, row, col,
                                   args + ["--color", "#4d0adc82", "--tolerance", str(tolerance)])
        for name, picture, order, to_bgra in layouts(bgra):
            call = regionlab.fill if tool == "fill" else regionlab.magnet
            got = call(picture, (row, col), tolerance=tolerance, color=colour, order=order,
                       **keywords)
            got = list(got) if tool == "magnet" else [got]
            assert got == counts, (tool, keywords, name)
            # no mode's red, green and blue depend on alpha: a 3-channel picture gets the same
            channels = picture.shape[2]
            assert np.array_equal(to_bgra(picture)[..., :channels], expected[..., :channels]), (
                tool, keywords, name)
            assert counts[0] > 100


def test_fill_works_in_place_for_every_layout():
    rng = np.random.default_rng(3)
    bgra = np.dstack([blocky(rng, 40, 50, 2, 5, main=0.75), np.full((40, 50), 9, np.uint8)])
    for name, picture, order, to_bgra in layouts(bgra):
        address = picture.__array_interface__["data"][0]
        region = regionlab.select(picture, (20, 20), order=order)
        assert region.sum() > 50, name
        count = regionlab.fill(picture, (20, 20), color="cornflowerblue", order=order)
        assert count == region.sum(), name
        assert picture.__array_interface__["data"][0] == address
        result = to_bgra(picture)
        assert (result[region][:, :3] == (0xED, 0x95, 0x64)).all(), name
        assert np.array_equal(result[~region], to_bgra(next(
            p for n, p, _, _ in layouts(bgra) if n == name))[~region]), name


def test_copies_back_only_the_region_on_strips_of_every_width():
    # a 3-channel picture is written in place, by kernels of three-byte pixels whose vector
    # steps store 48 and 192 bytes under masks: every width and start, the pixels beside intact
    rng = np.random.default_rng(7)
    for width in range(1, 41):
        for start in (0, 1, 5, 60 - width):
            for name, order in (("rgb", "rgb"), ("bgr", "bgr")):
                picture = rng.integers(0, 256, (6, 60, 3), np.uint8)
                picture[1:5, start:start + width] = (7, 8, 9)
                picture[1:3, start] = (7, 8, 9)
                before = picture.copy()
                seed = (1, start)
                count = regionlab.fill(picture, seed, tolerance=0, color=(200, 100, 50),
                                       order=order)
                region = np.zeros((6, 60), bool)
                region[1:5, start:start + width] = True
                assert count == 4 * width, (width, start, name)
                want = (200, 100, 50) if order == "rgb" else (50, 100, 200)
                assert (picture[region] == want).all(), (width, start, name)
                assert np.array_equal(picture[~region], before[~region]), (width, start, name)


def test_large_copies_agree_with_the_view():
    # on a large picture the engine shares its passes with a second thread: the 3-channel
    # result is still the 4-channel view's
    rng = np.random.default_rng(8)
    h, w = 2051, 4099
    rgb = np.empty((h, w, 3), np.uint8)
    rgb[...] = (90, 140, 200)
    specks = rng.random((h, w)) < 0.3
    rgb[specks] = (20, 20, 20)
    rgba = np.dstack([rgb, np.full((h, w), 255, np.uint8)])
    seed = (h // 2, w // 2)
    rgb[seed] = rgba[seed][:3] = (90, 140, 200)
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    counts = [regionlab.fill(rgba, seed, mode="light", strength=0.4),
              regionlab.fill(rgb, seed, mode="light", strength=0.4),
              regionlab.fill(bgr, seed, mode="light", strength=0.4, order="bgr")]
    assert counts[0] == counts[1] == counts[2] > h * w // 2
    assert np.array_equal(rgb, rgba[..., :3])
    assert np.array_equal(bgr, rgb[..., ::-1])


def test_hue_mode_on_rgba_puts_the_channels_back():
    # the hue needs true channels: red and blue are exchanged in place for the run and back
    rng = np.random.default_rng(4)
    rgba = np.dstack([blocky(rng, 30, 30, 2, 3, main=0.75), np.full((30, 30), 200, np.uint8)])
    rgba[14:17, 14:17] = rgba[15, 15]
    bgra = np.ascontiguousarray(rgba[..., [2, 1, 0, 3]])
    a = regionlab.fill(rgba, (15, 15), mode="hue", color=(10, 220, 130))
    b = regionlab.fill(bgra, (15, 15), mode="hue", color=(10, 220, 130), order="bgr")
    assert a == b > 0
    assert np.array_equal(rgba, bgra[..., [2, 1, 0, 3]])


def error_cases():
    """(name, call on the picture, exception): every refusal, none of which may change it."""
    f, s, m = regionlab.fill, regionlab.select, regionlab.magnet
    return [
        ("float dtype", lambda p: f(p.astype(np.float32), (1, 1)), TypeError),
        ("two dimensions", lambda p: f(p[..., 0], (1, 1)), TypeError),
        ("two channels", lambda p: f(np.ascontiguousarray(p[..., :2]), (1, 1)), TypeError),
        ("a list", lambda p: f(p.tolist(), (1, 1)), TypeError),
        ("not contiguous", lambda p: f(p[:, ::2], (1, 1)), ValueError),
        ("read-only", lambda p: f(readonly(p), (1, 1)), ValueError),
        ("read-only magnet", lambda p: m(readonly(p), (1, 1)), ValueError),
        ("seed row outside", lambda p: f(p, (8, 0)), IndexError),
        ("seed col outside", lambda p: f(p, (0, 9)), IndexError),
        ("negative seed", lambda p: f(p, (-1, 0)), IndexError),
        ("huge seed", lambda p: s(p, (2**70, 0)), IndexError),
        ("seed of floats", lambda p: f(p, (1.0, 1.0)), TypeError),
        ("seed of three", lambda p: f(p, (1, 1, 1)), TypeError),
        ("seed a string", lambda p: f(p, "ab"), TypeError),
        ("mode name", lambda p: f(p, (1, 1), mode="bright"), ValueError),
        ("mode 256", lambda p: f(p, (1, 1), mode=256), ValueError),
        ("mode -1", lambda p: f(p, (1, 1), mode=-1), ValueError),
        ("mode float", lambda p: f(p, (1, 1), mode=1.0), TypeError),
        ("colour name", lambda p: f(p, (1, 1), color="reddish"), ValueError),
        ("colour #RGB", lambda p: f(p, (1, 1), color="#f00"), ValueError),
        ("colour of two", lambda p: f(p, (1, 1), color=(1, 2)), TypeError),
        ("colour 256", lambda p: f(p, (1, 1), color=(256, 0, 0)), ValueError),
        ("colour 2**70", lambda p: f(p, (1, 1), color=(2**70, 0, 0)), ValueError),
        ("seed colour", lambda p: m(p, (1, 1), seed_color=(0.5, 0, 0)), TypeError),
        ("order", lambda p: f(p, (1, 1), order="rgba"), ValueError),
        ("connectivity 6", lambda p: s(p, (1, 1), connectivity=6), ValueError),
        ("unknown keyword", lambda p: f(p, (1, 1), bogus=True), TypeError),
        ("close_gaps 65", lambda p: f(p, (1, 1), close_gaps=65), ValueError),
        ("close_gaps -1", lambda p: s(p, (1, 1), close_gaps=-1), ValueError),
        ("close_gaps float", lambda p: m(p, (1, 1), close_gaps=2.0), TypeError),
        ("close_gaps 10**20", lambda p: f(p, (1, 1), close_gaps=10**20), ValueError),
        ("connectivity 2**64 + 4", lambda p: s(p, (1, 1), connectivity=2**64 + 4), ValueError),
        ("connectivity a string", lambda p: f(p, (1, 1), connectivity="8"), TypeError),
        ("seed by keyword only", lambda p: f(p, (1, 1), 0.3), TypeError),
    ]


def readonly(p):
    q = p.copy()
    q.flags.writeable = False
    return q


@pytest.mark.parametrize("case", error_cases(), ids=lambda c: c[0])
@pytest.mark.parametrize("channels", [3, 4])
def test_errors_leave_the_array_as_it_was(case, channels):
    name, call, error = case
    picture = np.zeros((8, 9, channels), np.uint8)
    picture[..., 1] = 7
    before = picture.copy()
    with pytest.raises(error) as raised:
        call(picture)
    assert str(raised.value)
    assert np.array_equal(picture, before), name


def test_numpy_numbers_serve_as_seeds_colours_and_modes():
    picture = np.zeros((4, 5, 3), np.uint8)
    seed = np.array([2, 3])
    assert regionlab.fill(picture, seed, mode=np.int64(1), color=np.array([1, 2, 3], np.uint8),
                          seed_color=[np.uint8(0)] * 3) == 20
    assert (picture == (1, 2, 3)).all()


def test_soft_edges_recolour_the_blended_border():
    picture = np.full((5, 9, 3), 128, np.uint8)
    picture[:, :4] = (16, 32, 48)
    picture[:, 4] = (72, 72, 80)  # half of each
    hard, soft = picture.copy(), picture.copy()
    assert regionlab.fill(hard, (2, 1), color=(0, 255, 0)) == 20
    assert regionlab.fill(soft, (2, 1), color=(0, 255, 0), soft_edges=True) == 20
    assert (hard[:, 4] == (72, 72, 80)).all()
    assert (soft[:, 4] == (63, 195, 54)).all()  # covered 0.55
    assert np.array_equal(soft[:, :4], hard[:, :4]) and np.array_equal(soft[:, 5:], hard[:, 5:])
    with pytest.raises(TypeError):
        regionlab.magnet(picture, (2, 1), soft_edges=True)


def test_select_with_soft_edges_gives_the_fills_coverage():
    picture = np.full((5, 9, 3), 128, np.uint8)
    picture[:, :4] = (16, 32, 48)
    picture[:, 4] = (72, 72, 80)  # half of each
    for image in (picture, np.ascontiguousarray(np.dstack([picture, picture[..., :1]]))):
        matte = regionlab.select(image, (2, 1), soft_edges=True)
        assert matte.dtype == np.uint8 and matte.shape == (5, 9)
        assert (matte[:, :4] == 255).all() and (matte[:, 5:] == 0).all()
        # the fill gave column 4 green 72 + a * (255 - 32)
        soft = image.copy()
        regionlab.fill(soft, (2, 1), color=(0, 255, 0), soft_edges=True)
        a = (soft[:, 4, 1].astype(float) - 72) / (255 - 32)
        assert (np.abs(matte[:, 4] - 255 * a) <= 1).all() and (matte[:, 4] > 100).all()
        assert np.array_equal(regionlab.select(image, (2, 1)), matte == 255)


def test_messages_name_what_is_wrong():
    picture = np.zeros((8, 9, 3), np.uint8)
    with pytest.raises(IndexError, match=r"outside the 8 x 9 image"):
        regionlab.fill(picture, (8, 0))
    with pytest.raises(ValueError, match="connectivity must be 4 or 8, not 6"):
        regionlab.fill(picture, (1, 1), connectivity=6)
    with pytest.raises(ValueError, match="close_gaps must be 0 to 64, not 100000000000000000000"):
        regionlab.fill(picture, (1, 1), close_gaps=10**20)
    with pytest.raises(TypeError, match="quality must be a whole number, not 90.0"):
        regionlab.write("unwritten.jpg", picture, quality=90.0)
    with pytest.raises(ValueError, match="quality must be 0..100, not 101"):
        regionlab.write("unwritten.jpg", picture, quality=101)
    with pytest.raises(TypeError, match="dtype float64"):
        regionlab.fill(picture.astype(float), (1, 1))
    for wrong, shape in [(picture[..., 0], r"\(8, 9\)"), (picture.ravel(), r"\(216,\)"),
                         (picture[..., None], r"\(8, 9, 3, 1\)")]:
        for call in (lambda a: regionlab.select(a, (1, 1)),
                     lambda a: regionlab.write("unwritten.png", a)):
            with pytest.raises(TypeError, match="not of shape " + shape):
                call(wrong)
    with pytest.raises(ValueError, match="C-contiguous"):
        regionlab.select(picture[:, ::2], (1, 1))


def test_two_threads_fill_two_arrays_at_once():
    rng = np.random.default_rng(5)
    pictures = [blocky(rng, 700, 900, 2, 30, main=0.75),
                blocky(rng, 500, 1300, 2, 30, main=0.75)]
    seeds = [(350, 450), (250, 650)]
    expected = []
    for picture, seed in zip(pictures, seeds):
        alone = picture.copy()
        expected.append([regionlab.fill(alone, seed, mode="light", strength=0.5), alone])
    results = [None, None]

    def work(i):
        picture = pictures[i].copy()
        counts = [regionlab.fill(picture, seeds[i], mode="light", strength=0.5)]
        for _ in range(3):  # further runs grow nothing new but read and count again
            counts.append(regionlab.select(picture, seeds[i], seed_color=tuple(
                pictures[i][seeds[i]])).sum())
        results[i] = (counts, picture)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for (counts, picture), (count, alone) in zip(results, expected):
        assert counts[0] == count > 1000
        assert np.array_equal(picture, alone)
        assert len(set(counts[1:])) == 1


def test_files_round_trip_and_refusals(tmp_path):
    rng = np.random.default_rng(6)
    rgba = rng.integers(0, 256, (13, 17, 4), np.uint8)
    path = tmp_path / "p.png"
    regionlab.write(path, rgba)
    read = regionlab.read(path)
    assert read.dtype == np.uint8 and read.shape == (13, 17, 4)
    assert np.array_equal(read, rgba)
    # cv2 agrees on what was written
    assert np.array_equal(cv2.imread(str(path), cv2.IMREAD_UNCHANGED), rgba[..., [2, 1, 0, 3]])
    # three channels, any strides, written opaque
    rgb = rgba[::-1, :, :3]
    regionlab.write(str(tmp_path / "q.bmp"), rgb)
    assert np.array_equal(regionlab.read(tmp_path / "q.bmp")[..., :3], rgb)
    assert (regionlab.read(tmp_path / "q.bmp")[..., 3] == 255).all()
    # the array read is the module's own memory and can be filled at once
    assert regionlab.fill(read, (0, 0), tolerance=2) == 13 * 17

    with pytest.raises(regionlab.PictureError) as missing:
        regionlab.read(tmp_path / "none.png")
    assert isinstance(missing.value, OSError) and "none.png" in str(missing.value)
    (tmp_path / "bad.bmp").write_bytes(b"BM" + bytes(60))
    with pytest.raises(regionlab.PictureError) as bad:
        regionlab.read(tmp_path / "bad.bmp")
    assert bad.value.reason.startswith("BMP")
    with pytest.raises(regionlab.PictureError, match="Cannot write file"):
        regionlab.write(tmp_path / "p.xyz", rgba)
    with pytest.raises(ValueError):
        regionlab.write(tmp_path / "p.jpg", rgba, quality=101)
    assert not (tmp_path / "p.jpg").exists()


def test_version():
    assert regionlab.__version__.count(".") == 2


def split_parameters(text):
    """The names in a parameter list as Python writes it: "a, b: int = (1, 2), *, c=3"."""
    names, depth, part = [], 0, ""
    for ch in text + ",":
        if ch == "," and depth == 0:
            name = re.split(r"[:=]", part)[0].strip()
            if name and name != "*":
                names.append(name)
            part = ""
            continue
        depth += ch in "([{"
        depth -= ch in ")]}"
        part += ch
    return names


@pytest.mark.parametrize("name", ["fill", "select", "magnet", "read", "write"])
def test_the_stub_and_the_docstring_name_the_functions_parameters(name):
    function = getattr(regionlab, name)
    # the parameters the module takes, as pybind11 lists them when a call matches none
    with pytest.raises(TypeError) as raised:
        function(no_such_keyword=1)
    taken = split_parameters(re.search(r"1\. \((.*)\) ->", str(raised.value)).group(1))
    documented = split_parameters(
        re.match(rf"{name}\((.*?)\) ->", " ".join(function.__doc__.split()), re.S).group(1))
    stub = ast.parse(pathlib.Path(regionlab.__file__).with_name("regionlab.pyi").read_text())
    for definition in (d for d in stub.body if isinstance(d, ast.FunctionDef) and d.name == name):
        arguments = definition.args
        assert [a.arg for a in arguments.args + arguments.kwonlyargs] == taken
    assert documented == taken
