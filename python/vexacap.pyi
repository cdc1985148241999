"""USB industrial cameras of libVexaCap: discovery, settings and frames as numpy arrays."""
from typing import Any, Iterator, List, Optional, Tuple

import numpy

class Error(Exception):
    """A failure of the camera library: `code` is the library's error code, `text` says why."""
    code: int
    text: str
    def __init__(self, code: int, text: str) -> None: ...

class CameraInfo:
    """An attached camera, as cameras() lists it."""
    index: int
    name: str
    serial: str
    model: str

def cameras() -> List[CameraInfo]:
    """The attached cameras: index, name, serial and model of each."""

class Frame:
    """A delivered frame: `image` is the picture as a numpy array."""
    image: numpy.ndarray  # (H, W, 3) or (H, W); uint8, or uint16 for 12-bit raw
    format: str
    buffer_address: int  # where the library wrote the picture (image's own memory)
    sequence: int  # the frame's number among the frames the reader saw since opening
    first_transfer_mono_ns: int
    last_transfer_mono_ns: int
    first_transfer_wall_ns: int
    last_transfer_wall_ns: int
    lost_broken: int  # frames dropped before this one: wrong length or cut by a time-out
    lost_restart: int  # frames dropped before this one when the device was reset
    ring_full_waits: int
    exposure: int  # stored when the frame was asked for
    gain: int
    shape: Tuple[int, ...]
    def __array__(self, dtype: Any = None) -> numpy.ndarray: ...

class Stream(Iterator[Frame]):
    def __iter__(self) -> "Stream": ...
    def __next__(self) -> Frame: ...

class Camera:
    """An open camera: Camera(index=0) or Camera(serial=...); use it with `with`."""
    def __init__(self, index: Optional[int] = None, serial: Optional[str] = None) -> None: ...
    def __enter__(self) -> "Camera": ...
    def __exit__(self, *args: Any) -> None: ...
    def close(self) -> None: ...
    index: int
    is_open: bool
    def grab(self, format: str = "rgb", timeout_ms: Optional[int] = None) -> Frame:
        """Waits for the next frame ("rgb", "bgr", "grey" or "raw"); the GIL is released.
        Error(ERROR_TIMEOUT) when none came in time, Error(ERROR_NO_DEVICE) when the camera
        no longer answers either (unplugged)."""
    def stream(self, count: Optional[int] = None, format: str = "rgb",
               timeout_ms: Optional[int] = None) -> Stream: ...
    size: Tuple[int, int]
    def set_roi(self, x: int, y: int, width: int, height: int) -> None: ...
    def set_resolution(self, number: int) -> None: ...
    roi: Tuple[int, int, int, int]  # write only
    wb_gain: Tuple[float, float, float]  # 0 to 3 each
    frame_rate: Optional[float]  # 0.1 to 6553.4, None: no limit
    def save_parameters(self, group: int = 0) -> None: ...
    def load_parameters(self, group: int = 0) -> None: ...
    def trigger(self) -> None: ...
    identity: dict
    exposure: int  # 1 to 16711679 exposure units
    exposure_time: float  # ms, read only
    exposure_unit: float  # ms per exposure unit, read only
    delay: int  # 0 to 65535
    highspeed: bool
    gain: int  # 1 to 255
    advanced_gain: int  # 0 to 255
    aec: bool
    agc: bool
    ae_target: int  # 0 to 255
    readout_mode: int  # 0 to 3
    line_height: int  # 1 to 65535
    line_trigger: int  # 0 or 1
    snap_mode: int  # 1 streaming, 2 triggered
    snap_count: int  # 1 to 65534
    trigger_polarity: int  # 0 or 1
    trigger_delay: int  # 0 to 655340
    debouncer: int  # 0 to 65534
    strobe: bool
    strobe_polarity: int  # 0 or 1
    strobe_delay: int  # 0 to 655340
    strobe_duration: int  # 0 to 655340
    global_reset: bool
    timeout: int  # 500 to 50000 ms
    interpolation: int  # 0 to 2
    black_level: int  # 0 to 255
    gamma: float  # 0.3 to 2.0 (3.0 on aarch64)
    contrast: float  # 0.3 to 2.0
    saturation: float  # 0 to 2.0
    mirror_x: bool
    mirror_y: bool
    awb: bool
    enhancement: bool
    denoise: bool
    fpn: bool

# The library's error codes, as Error.code carries them.
ERROR_NONE_YET: int
ERROR_INDEX: int
ERROR_ARGUMENT: int
ERROR_NO_CAMERA: int
ERROR_NO_DEVICE: int
ERROR_NOT_FOUND: int
ERROR_SLOT_IN_USE: int
ERROR_NOT_SUPPORTED: int
ERROR_READ: int
ERROR_WRITE: int
ERROR_IMAGE_SIZE: int
ERROR_TIMEOUT: int
