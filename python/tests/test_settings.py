"""Settings as properties, parameter groups, errors and the GIL of one camera.

Runs under vexasim-run with a VXG3-500C of serial PYSETTINGS01.
"""
import threading
import time

import pytest

import vexacap

# Property, a value in range that the camera takes, a value out of range.
SETTINGS = [
    ("exposure", 200, 0),
    ("gain", 40, 256),
    ("advanced_gain", 3, -1),
    ("ae_target", 90, 256),
    ("gamma", 1.5, 0.2),
    ("contrast", 1.2, 2.5),
    ("saturation", 0.5, 2.1),
    ("black_level", 7, 256),
    ("timeout", 1500, 499),
    ("trigger_delay", 100, -1),
    ("strobe_delay", 50, 655341),
    ("snap_count", 3, 0),
    ("mirror_x", True, None),
    ("mirror_y", True, None),
    ("denoise", False, None),
]


@pytest.fixture
def cam():
    with vexacap.Camera(serial="PYSETTINGS01") as camera:
        yield camera


@pytest.mark.parametrize("name,value,outside", SETTINGS)
def test_setting_reads_back_and_refuses_values_out_of_range(cam, name, value, outside):
    setattr(cam, name, value)
    assert getattr(cam, name) == pytest.approx(value)
    if outside is None:
        return
    with pytest.raises(vexacap.Error) as failure:
        setattr(cam, name, outside)
    assert failure.value.code == vexacap.ERROR_ARGUMENT
    assert "out of range" in failure.value.text
    assert getattr(cam, name) == pytest.approx(value)  # unchanged


@pytest.mark.parametrize("name,whole,fraction", [
    ("exposure", 200, 300.5), ("gain", 40, 40.5), ("timeout", 1500, 1500.25),
    ("snap_count", 3, 2.9), ("trigger_polarity", 1, 0.5),
])
def test_whole_number_settings_refuse_a_fraction(cam, name, whole, fraction):
    setattr(cam, name, whole)
    with pytest.raises(vexacap.Error) as failure:
        setattr(cam, name, fraction)
    assert failure.value.code == vexacap.ERROR_ARGUMENT
    assert "is not a whole number" in failure.value.text
    assert getattr(cam, name) == whole  # unchanged, not cut to a whole number
    with pytest.raises(vexacap.Error) as failure:
        cam.grab(timeout_ms=1000.5)
    assert failure.value.code == vexacap.ERROR_ARGUMENT


def test_ranges_are_in_the_docstrings():
    assert "1 to 255" in vexacap.Camera.gain.__doc__
    assert "500 to 50000" in vexacap.Camera.timeout.__doc__


def test_roi_wb_and_frame_rate(cam):
    cam.roi = (0, 0, 640, 480)
    assert cam.size == (640, 480)
    assert cam.grab("bgr").image.shape == (480, 640, 3)
    assert cam.grab("grey").image.shape == (480, 640)
    with pytest.raises(vexacap.Error) as failure:
        cam.set_roi(1, 0, 640, 480)  # odd x
    assert failure.value.code == vexacap.ERROR_ARGUMENT
    cam.set_resolution(0)
    assert cam.size == (2448, 2048)
    with pytest.raises(vexacap.Error) as failure:
        cam.set_resolution(99)  # past the camera's list: refused before it is sent
    assert failure.value.code == vexacap.ERROR_ARGUMENT
    assert "the camera offers" in failure.value.text
    assert cam.size == (2448, 2048)
    cam.wb_gain = (1.5, 1.0, 0.5)
    assert cam.wb_gain == pytest.approx((1.5, 1.0, 0.5))
    cam.frame_rate = 10.0
    assert cam.frame_rate == pytest.approx(10.0)
    cam.frame_rate = None
    assert cam.frame_rate is None


def test_rgb_and_bgr_are_the_same_picture_in_two_orders(cam):
    cam.snap_mode = 2
    cam.trigger()
    rgb = cam.grab("rgb", timeout_ms=2000).image
    cam.trigger()
    bgr = cam.grab("bgr", timeout_ms=2000).image
    # Triggered frames differ in the camera's frame number only, which the first pixels carry.
    assert (rgb[8:, :, ::-1] == bgr[8:]).mean() > 0.99


def test_parameter_groups_store_and_restore(cam):
    cam.gain = 40
    cam.save_parameters(1)
    cam.gain = 20
    cam.load_parameters(1)
    assert cam.gain == 40
    with pytest.raises(vexacap.Error) as failure:
        cam.save_parameters(2)
    assert failure.value.code == vexacap.ERROR_ARGUMENT


def test_errors_carry_the_library_code():
    with vexacap.Camera(index=0) as first:
        with pytest.raises(vexacap.Error) as failure:
            vexacap.Camera(index=0)
        assert failure.value.code == vexacap.ERROR_SLOT_IN_USE
        with pytest.raises(vexacap.Error) as failure:
            first.grab("yuv")
        assert failure.value.code == vexacap.ERROR_ARGUMENT
    with pytest.raises(vexacap.Error) as failure:
        first.grab()
    assert failure.value.code == vexacap.ERROR_NO_CAMERA and not first.is_open
    with pytest.raises(vexacap.Error) as failure:
        vexacap.Camera(serial="NOSUCHSERIAL")
    assert failure.value.code == vexacap.ERROR_NOT_FOUND
    with pytest.raises(vexacap.Error) as failure:
        vexacap.Camera(index=1)
    assert failure.value.code in (vexacap.ERROR_NOT_FOUND, vexacap.ERROR_NO_DEVICE)
    # Arguments of the wrong type are refused the same way, with code 2.
    for wrong in (lambda: vexacap.Camera(index="0"), lambda: vexacap.Camera(index=2**40),
                  lambda: vexacap.Camera(index=0.0), lambda: vexacap.Camera(serial=5)):
        with pytest.raises(vexacap.Error) as failure:
            wrong()
        assert failure.value.code == vexacap.ERROR_ARGUMENT, failure.value
    with vexacap.Camera(index=0) as cam:
        for wrong in (lambda: cam.grab(timeout_ms="1000"), lambda: cam.stream(count="3"),
                      lambda: setattr(cam, "frame_rate", "10")):
            with pytest.raises(vexacap.Error) as failure:
                wrong()
            assert failure.value.code == vexacap.ERROR_ARGUMENT, failure.value
    error = vexacap.Error(17, "why")
    assert (error.code, error.text) == (17, "why") and isinstance(error, Exception)


def test_a_waiting_grab_lets_other_threads_run(cam):
    cam.snap_mode = 2  # no frame comes without a trigger
    counted = 0
    stop = threading.Event()

    def count():
        nonlocal counted
        while not stop.is_set():
            counted += 1
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        with pytest.raises(vexacap.Error) as failure:
            cam.grab("rgb", timeout_ms=1000)
        before = counted
        assert failure.value.code == vexacap.ERROR_TIMEOUT
    finally:
        stop.set()
        counter.join()
    assert before > 20  # the counter ran through the grab's wait of 1 s


def test_close_ends_a_grab_waiting_in_another_thread():
    camera = vexacap.Camera(serial="PYSETTINGS01")
    camera.snap_mode = 2  # no frame comes without a trigger
    codes = []

    def wait_for_a_frame():
        try:
            camera.grab(timeout_ms=20000)
        except vexacap.Error as e:
            codes.append(e.code)

    waiter = threading.Thread(target=wait_for_a_frame)
    waiter.start()
    time.sleep(0.5)  # the grab is waiting
    start = time.monotonic()
    camera.close()
    closed_after = time.monotonic() - start
    waiter.join()
    assert not camera.is_open
    assert codes == [vexacap.ERROR_TIMEOUT]
    assert closed_after < 10, closed_after  # not the grab's 20 s time-out


def test_stream_yields_count_frames(cam):
    cam.exposure, cam.gain = 300, 24
    frames = list(cam.stream(count=8, format="grey"))
    # The ring holds five frames asked for before the change; later ones carry the new values.
    assert (frames[-1].exposure, frames[-1].gain) == (300, 24)
    assert len(frames) == 8 and all(f.image.shape == (2048, 2448) for f in frames)
    assert all(f.format == "grey" for f in frames)
    assert list(cam.stream(count=0)) == []
