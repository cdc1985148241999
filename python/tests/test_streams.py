"""Frames of two cameras grabbed in two Python threads at once, against the C API's frames.

Runs under vexasim-run with three VXU3-130C cameras at fps=0: each camera sends frame 0, 1, 2 ...
as fast as it is read and never skips one, so the n-th frame of every camera is the same picture.
"""
import ctypes
import hashlib
import os
import threading
import time

import numpy
import pytest

import vexacap

FRAMES = 100
WIDTH, HEIGHT = 1280, 1024


def c_api():
    lib = ctypes.CDLL(os.environ["VEXACAP_LIBRARY"])  # the library the module itself loaded
    lib.CameraQueryImage.argtypes = [ctypes.c_int, ctypes.c_void_p,
                                     ctypes.POINTER(ctypes.c_int), ctypes.c_int]
    return lib


def digest(image):
    return hashlib.sha1(image.tobytes()).hexdigest()


def stamp(raw):
    """The frame number the emulated camera writes into the first four raw pixels."""
    return int.from_bytes(bytes(raw.reshape(-1)[:4]), "little")


def test_cameras_lists_every_attached_camera():
    listed = vexacap.cameras()
    assert [c.index for c in listed] == [0, 1, 2]
    assert all(c.model == "VXU3-130C" for c in listed)
    assert len({c.serial for c in listed}) == 3 and all(len(c.serial) == 12 for c in listed)
    assert all(c.name.startswith("VXU3-130C") for c in listed)


def test_two_threads_grab_the_c_api_frames():
    results, numbers, errors, seconds = {}, {}, [], {}

    def grab_all(index):
        try:
            with vexacap.Camera(index=index) as cam:
                start = time.monotonic()
                digests, sequences = [], []
                for _ in range(FRAMES):
                    frame = cam.grab("rgb")
                    sequences.append(frame.sequence)
                    assert frame.lost_broken == 0 and frame.lost_restart == 0
                    assert frame.first_transfer_mono_ns <= frame.last_transfer_mono_ns
                    assert frame.image.shape == (HEIGHT, WIDTH, 3)
                    assert frame.image.dtype == numpy.uint8
                    digests.append(digest(frame.image))
                seconds[index] = time.monotonic() - start
                results[index] = digests
                numbers[index] = sequences
        except BaseException as e:  # reported by the main thread
            errors.append(e)

    threads = [threading.Thread(target=grab_all, args=(i,)) for i in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors

    # The same frames through the C API, from the third camera.
    lib = c_api()
    assert lib.CameraInit(2) == 0
    try:
        buffer = numpy.empty((HEIGHT, WIDTH, 3), numpy.uint8)
        size = ctypes.c_int(buffer.nbytes)
        reference = []
        start = time.monotonic()
        for _ in range(FRAMES):
            assert lib.CameraQueryImage(2, buffer.ctypes.data, ctypes.byref(size), 4) == 0
            reference.append(digest(buffer))
        c_seconds = time.monotonic() - start
    finally:
        lib.CameraFree(2)
    # The picture moves every frame, so a frame lost or repeated shows as a mismatch.
    assert len(set(reference)) == FRAMES
    assert results[0] == reference
    for index in (0, 1):  # the reader's numbers of the frames rise by one
        first = numbers[index][0]
        assert numbers[index] == list(range(first, first + FRAMES)), index
    assert results[1] == reference
    print(f"\nRGB {WIDTH}x{HEIGHT}: module {FRAMES / seconds[0]:.0f} and "
          f"{FRAMES / seconds[1]:.0f} frames/s (two threads at once), "
          f"C API {FRAMES / c_seconds:.0f} frames/s (alone)")


def test_raw_frame_numbers_rise_without_gaps_in_two_threads():
    numbers, errors = {}, []

    def grab_raw(index):
        try:
            with vexacap.Camera(index=index) as cam:
                numbers[index] = [stamp(f.image) for f in cam.stream(count=FRAMES, format="raw")]
        except BaseException as e:
            errors.append(e)

    threads = [threading.Thread(target=grab_raw, args=(i,)) for i in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    for index in (0, 1):
        first = numbers[index][0]
        assert numbers[index] == list(range(first, first + FRAMES)), index
