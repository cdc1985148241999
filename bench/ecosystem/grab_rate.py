"""Frames a second through the Python module: vexacap.Camera.grab of camera 0 for SECONDS after
a warm-up. Usage: grab_rate.py FORMAT SECONDS WARM_UP_SECONDS; prints the rate alone."""
import sys
import time

import vexacap

fmt, seconds, warm_up = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
with vexacap.Camera(index=0) as cam:
    start = time.monotonic()
    while time.monotonic() - start < warm_up:
        cam.grab(fmt, timeout_ms=2000)
    frames = 0
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        cam.grab(fmt, timeout_ms=2000)
        frames += 1
    print(frames / (time.monotonic() - start))
