"""Large frames land in the array without a copy; 12-bit raw frames come as uint16.

Runs under vexasim-run with a VXG3-2000C (5472 x 3648, 20 MP colour) and a VXG3-1240M12
(4112 x 3008, 12-bit monochrome).
"""
import tracemalloc

import numpy

import vexacap


def test_a_20_megapixel_frame_is_written_straight_into_the_array():
    with vexacap.Camera(index=0) as cam:
        assert cam.size == (5472, 3648)
        cam.exposure = round(10 / cam.exposure_unit)  # 10 ms: a bright picture
        cam.grab("rgb")  # the first grab may allocate the library's own buffers
        tracemalloc.start()
        try:
            frame = cam.grab("rgb")
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        image = frame.image
        assert image.shape == (3648, 5472, 3) and image.dtype == numpy.uint8
        # The array's memory is the buffer the library wrote, and the array owns it.
        assert image.ctypes.data == frame.buffer_address
        assert image.flags.c_contiguous and image.flags.writeable
        assert image.base is None or image.base.ctypes.data == frame.buffer_address
        # Python allocated the one array of the frame during the grab, no second picture.
        assert image.nbytes <= peak < 1.5 * image.nbytes
        assert numpy.asarray(frame) is image
        assert image.std() > 10  # a picture, not untouched memory


def test_12_bit_frames_are_uint16_and_grey_is_uint8():
    with vexacap.Camera(index=1) as cam:
        raw = cam.grab("raw").image
        assert raw.shape == (3008, 4112) and raw.dtype == numpy.uint16
        assert raw.max() <= 4095 and raw.max() > raw.min()
        grey = cam.grab("grey").image
        assert grey.shape == (3008, 4112) and grey.dtype == numpy.uint8
        rgb = cam.grab("rgb", timeout_ms=2000).image
        assert rgb.shape == (3008, 4112, 3) and rgb.dtype == numpy.uint8
        assert cam.timeout == 2000
