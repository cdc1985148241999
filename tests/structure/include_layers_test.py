#!/usr/bin/env python3
"""The layer check on small trees: a back-reference and a side reference fail, forward ones pass."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from include_layers import violations  # noqa: E402

CASES = [  # files of the tree {path: included paths}, expected number of violations
    ({"core/base/context.h": ["core/areas/exposure.h"], "core/areas/exposure.h": []}, 1),
    ({"image/tone.h": ["vexausb/vexausb.h"], "vexausb/vexausb.h": []}, 1),
    ({"core/pipeline/pipeline.cpp": ["core/setup/bringup.h"], "core/setup/bringup.h": []}, 1),
    ({"core/areas/gain.cpp": ["core/base/context.h", "image/tone.h", "VexaCap.h"],
      "core/base/context.h": ["vexausb/usb_location.h"], "image/tone.h": [],
      "vexausb/usb_location.h": [], "VexaCap.cpp": ["core/setup/bringup.h"],
      "core/setup/bringup.h": ["core/areas/gain.h"], "core/areas/gain.h": []}, 0),
    # an include found beside the including file counts by where it lies
    ({"core/base/context.h": ["frame_ring.h"], "core/base/frame_ring.h": []}, 0),
]

failures = 0
for files, expected in CASES:
    with tempfile.TemporaryDirectory() as lib:
        for path, includes in files.items():
            os.makedirs(os.path.join(lib, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(lib, path), "w") as f:
                f.writelines(f'#include "{i}"\n' for i in includes)
        found = violations(lib)
        if len(found) != expected:
            failures += 1
            print(f"{sorted(files)}: expected {expected} violations, found {found}")
sys.exit(1 if failures else 0)
