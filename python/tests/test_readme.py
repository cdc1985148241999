"""The README's Python lines run as typed, against the camera its vexasim-run line names.

Runs under vexasim-run with a VXU3-500C; README is the path of the project's README.md.
"""
import os
import re

import vexacap


def readme_python():
    with open(os.environ["README"], encoding="utf-8") as f:
        blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
    assert len(blocks) == 1, "one Python example in the README"
    return blocks[0]


def test_the_readme_example_runs(capsys):
    code = readme_python()
    assert "vexacap.Camera(index=0)" in code and "cam.grab(" in code
    exec(compile(code, "README.md", "exec"), {})
    printed = capsys.readouterr().out.splitlines()
    # The listed camera, then the refusal of a camera that is not there, with its code.
    assert printed[0].startswith("[CameraInfo(index=0, ") and "model='VXU3-500C'" in printed[0]
    assert printed[-1].startswith(f"{vexacap.ERROR_NOT_FOUND} cannot open camera 5")
