#!/usr/bin/env python3
"""Fails when a file of the library includes a file of a later layer.

The library is built in layers, each a folder of lib/; a file may include its own layer and
the layers before it, never a later one:

    image/, vexausb/   (0: two independent bottoms; neither includes the other)
    core/base/         (1: the context, the catalogue, the camera state)
    core/protocol/     (2: requests, register access, per-sensor row lookup)
    core/areas/, core/pipeline/   (3: the camera's areas)
    core/setup/        (4: bring-up, persistence, the virtual camera)
    VexaCap.cpp, adapters.h   (5: the exported adapters)

Within the areas and the pipeline (layer 3) the modules must not depend on each other in a
circle: a module is a file name without its extension (exposure.h and exposure.cpp are the
module exposure), a file including another module's header is an edge, and the graph of those
edges has no cycle. Each cycle is reported once, as the modules along it.

Usage: include_layers.py LIB_FOLDER
"""
import os
import re
import sys

LAYERS = [  # folder prefix, rank
    ("image/", 0), ("vexausb/", 0),
    ("core/base/", 1), ("core/protocol/", 2),
    ("core/areas/", 3), ("core/pipeline/", 3),
    ("core/setup/", 4), ("", 5),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer(path):
    return next((prefix, rank) for prefix, rank in LAYERS if path.startswith(prefix))


def resolve(lib, source, target):
    """The included file's path inside lib/, or None for a header from outside (include/)."""
    for candidate in (os.path.join(os.path.dirname(source), target), target):
        if os.path.isfile(os.path.join(lib, candidate)):
            return os.path.normpath(candidate)
    return None


def violations(lib):
    found = []
    for folder, _, files in os.walk(lib):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            source = os.path.relpath(os.path.join(folder, name), lib)
            source_prefix, source_rank = layer(source)
            with open(os.path.join(lib, source)) as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                included = resolve(lib, source, target)
                if included is None:
                    continue
                prefix, rank = layer(included)
                later = rank > source_rank
                beside = rank == source_rank == 0 and prefix != source_prefix
                if later or beside:
                    found.append(f"{source} includes {included}: layer {prefix or 'adapters'}"
                                 f" comes {'after' if later else 'beside'} {source_prefix or 'adapters'}")
    return found


CYCLE_FOLDERS = ("core/areas/", "core/pipeline/")


def module_graph(lib):
    """{module: set of modules its files include} among the folders of CYCLE_FOLDERS."""
    graph = {}
    for prefix in CYCLE_FOLDERS:
        folder = os.path.join(lib, prefix)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cpp")):
                continue
            source = prefix + name
            module = os.path.splitext(source)[0]
            edges = graph.setdefault(module, set())
            with open(os.path.join(lib, source)) as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                included = resolve(lib, source, target)
                if included is None or not included.startswith(CYCLE_FOLDERS):
                    continue
                other = os.path.splitext(included)[0]
                if other != module:
                    edges.add(other)
    return graph


def cycles(lib):
    """Every elementary cycle of the module graph, each as its modules from the smallest one."""
    graph = module_graph(lib)
    found = []
    for start in sorted(graph):
        # Paths from `start` through modules that sort after it: each cycle is found once, from
        # its smallest module.
        stack = [(start, [start])]
        while stack:
            node, path = stack.pop()
            for nxt in sorted(graph.get(node, ())):
                if nxt == start:
                    found.append(path)
                elif nxt > start and nxt not in path:
                    stack.append((nxt, path + [nxt]))
    return sorted(found)


def cycle_violations(lib):
    return [" -> ".join(os.path.basename(m) for m in c + c[:1]) + ": the modules include each"
            " other in a circle" for c in cycles(lib)]


if __name__ == "__main__":
    problems = violations(sys.argv[1]) + cycle_violations(sys.argv[1])
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)
