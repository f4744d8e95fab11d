# Types of the regionlab module (seeded region growing on numpy pictures; help(regionlab)).
from os import PathLike
from typing import Literal, Sequence, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

# (r, g, b) or (r, g, b, a), 0..255, red first whatever the order; or "#RRGGBB", "#AARRGGBB",
# "RRGGBB", "AARRGGBB", an SVG colour name
Color = Union[Sequence[int], str]
Seed = Sequence[int]  # (row, col)
Image = npt.NDArray[np.uint8]  # H x W x 3 or H x W x 4, C-contiguous
Mode = Union[
    int,
    Literal[
        "none", "color", "hue", "light", "saturation", "contrast-up", "contrast-down",
        "blend-white", "blend-one",
    ],
]
Path = Union[str, bytes, PathLike[str], PathLike[bytes]]

class PictureError(OSError):
    reason: str

def fill(
    image: Image,
    seed: Seed,
    *,
    tolerance: float = 0.3,
    mode: Mode = "color",
    color: Color = (255, 0, 0),
    strength: float = 0.1,
    seed_color: Color | None = None,
    order: Literal["rgb", "bgr"] = "rgb",
    connectivity: Literal[4, 8] = 4,
    contiguous: bool = True,
    close_gaps: int = 0,
    soft_edges: bool = False,
) -> int: ...
@overload
def select(
    image: Image,
    seed: Seed,
    *,
    tolerance: float = 0.3,
    seed_color: Color | None = None,
    order: Literal["rgb", "bgr"] = "rgb",
    connectivity: Literal[4, 8] = 4,
    contiguous: bool = True,
    close_gaps: int = 0,
    soft_edges: Literal[False] = False,
) -> npt.NDArray[np.bool_]: ...
@overload
def select(
    image: Image,
    seed: Seed,
    *,
    tolerance: float = 0.3,
    seed_color: Color | None = None,
    order: Literal["rgb", "bgr"] = "rgb",
    connectivity: Literal[4, 8] = 4,
    contiguous: bool = True,
    close_gaps: int = 0,
    soft_edges: Literal[True],
) -> npt.NDArray[np.uint8]: ...  # coverage, 0..255
def magnet(
    image: Image,
    seed: Seed,
    *,
    tolerance: float = 0.3,
    color: Color = (255, 0, 0),
    seed_color: Color | None = None,
    order: Literal["rgb", "bgr"] = "rgb",
    outline: bool = True,
    connectivity: Literal[4, 8] = 4,
    contiguous: bool = True,
    close_gaps: int = 0,
) -> tuple[int, int]: ...
def read(path: Path) -> Image: ...
def write(path: Path, image: Image, *, quality: int = 90) -> None: ...
