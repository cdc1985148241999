#!/usr/bin/env python3
"""Checks that a camera field two threads use cannot be touched plainly.

Compiles small translation units against lib/core/base/context.h with the build's compiler:
the named accesses (load, store, exchange, update) must compile; each plain access (a read by
conversion, an assignment, a compound assignment, a copy) must be refused at its own line.

Usage: shared_access.py COMPILER SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

PRELUDE = '#include "core/base/context.h"\n'
NAMED = """
int named(CameraContext& c) {
    c.trigger.trigger_polarity.store(0);
    c.readout.line_height.store(uint16_t(c.readout.line_height.load() + 2));
    c.wb.awb_request.exchange(0);
    c.frame_count.update([](int n) { return n + 1; });
    return c.trigger.trigger_polarity.load() + contexts[0].load()->width.load();
}
"""
PLAIN = {
    "read by conversion": "int f(CameraContext& c) { return c.trigger.trigger_polarity; }",
    "assignment": "void f(CameraContext& c) { c.readout.line_height = 4; }",
    "compound assignment": "void f(CameraContext& c) { c.flags |= FLAG_AEC; }",
    "increment": "void f(CameraContext& c) { ++c.frame_count; }",
    "copy": "void f(CameraContext& c) { Shared<int> copy = c.width; (void)copy; }",
    "slot table read": "CameraContext* f() { return contexts[0]; }",
}


def compile_unit(compiler, source_dir, text):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "unit.cpp")
        with open(path, "w", encoding="utf-8") as out:
            out.write(PRELUDE + text + "\n")
        return subprocess.run(
            [compiler, "-std=c++17", "-fsyntax-only", "-I", os.path.join(source_dir, "include"),
             "-I", os.path.join(source_dir, "lib"), path],
            capture_output=True, text=True)


def main():
    compiler, source_dir = sys.argv[1], sys.argv[2]
    failures = []
    named = compile_unit(compiler, source_dir, NAMED)
    if named.returncode != 0:
        failures.append("the named accesses do not compile:\n" + named.stderr)
    for what, text in PLAIN.items():
        result = compile_unit(compiler, source_dir, text)
        if result.returncode == 0:
            failures.append(f"a plain access compiles ({what}): {text}")
        elif "unit.cpp:2:" not in result.stderr:  # the line of the access, not the include
            failures.append(f"{what} fails for another reason:\n{result.stderr}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
