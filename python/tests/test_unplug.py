"""An unplugged camera raises vexacap.Error within a second.

Runs under vexasim-run with a VXU3-130C that the launcher unplugs after 2 s.
"""
import time

import pytest

import vexacap


def test_unplugged_camera_raises_within_one_second():
    with vexacap.Camera(index=0) as cam:
        last_frame = time.monotonic()
        with pytest.raises(vexacap.Error) as failure:
            while time.monotonic() - last_frame < 10:  # unplugged after 2 s
                cam.grab("rgb", timeout_ms=500)
                last_frame = time.monotonic()
        waited = time.monotonic() - last_frame
        assert waited < 1.0, waited
        # Told apart from a frame that is merely late: the camera no longer answers.
        assert failure.value.code == vexacap.ERROR_NO_DEVICE, failure.value
        assert "is gone" in failure.value.text
        assert failure.value.text in str(failure.value)
