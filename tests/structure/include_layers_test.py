#!/usr/bin/env python3
"""The layer check on small trees: a back-reference and a side reference fail, forward ones pass;
among the areas and the pipeline a circle of modules fails, a chain passes."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from include_layers import cycle_violations, violations  # noqa: E402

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
    # circles of modules (a .cpp including another module's header), each reported once
    ({"core/areas/exposure.cpp": ["core/areas/trigger.h"], "core/areas/exposure.h": [],
      "core/areas/trigger.cpp": ["core/areas/exposure.h"], "core/areas/trigger.h": []}, 1),
    ({"core/areas/trigger.cpp": ["core/areas/resolution.h"], "core/areas/trigger.h": [],
      "core/areas/resolution.cpp": ["core/pipeline/pipeline.h"], "core/areas/resolution.h": [],
      "core/pipeline/pipeline.cpp": ["core/areas/trigger.h"], "core/pipeline/pipeline.h": []}, 1),
    # two circles through one module: both reported
    ({"core/areas/a.cpp": ["core/areas/b.h", "core/areas/c.h"], "core/areas/b.cpp": ["core/areas/a.h"],
      "core/areas/c.cpp": ["core/areas/a.h"], "core/areas/a.h": [], "core/areas/b.h": [],
      "core/areas/c.h": []}, 2),
    # a chain, a module's own header, and a diamond are no circle
    ({"core/areas/trigger.cpp": ["core/areas/trigger.h", "core/areas/exposure.h",
                                 "core/areas/resolution.h"], "core/areas/trigger.h": [],
      "core/areas/resolution.cpp": ["core/areas/exposure.h", "core/pipeline/pipeline.h"],
      "core/areas/resolution.h": [], "core/areas/exposure.cpp": ["core/areas/exposure.h"],
      "core/areas/exposure.h": [], "core/pipeline/pipeline.cpp": [], "core/pipeline/pipeline.h": []}, 0),
    # modules of the setup layer may include each other's areas in any order: not checked
    ({"core/setup/bringup.cpp": ["core/setup/persistence.h"],
      "core/setup/persistence.cpp": ["core/setup/bringup.h"], "core/setup/bringup.h": [],
      "core/setup/persistence.h": []}, 0),
]

failures = 0
for files, expected in CASES:
    with tempfile.TemporaryDirectory() as lib:
        for path, includes in files.items():
            os.makedirs(os.path.join(lib, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(lib, path), "w") as f:
                f.writelines(f'#include "{i}"\n' for i in includes)
        found = violations(lib) + cycle_violations(lib)
        if len(found) != expected:
            failures += 1
            print(f"{sorted(files)}: expected {expected} violations, found {found}")
sys.exit(1 if failures else 0)
