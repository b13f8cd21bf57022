#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first: platform, foundation, core, storage, table, expr,
cursor, sql, components, app. The toolkit stands beside the engine: it may use only
the platform, and only the components and the app may use it.
"""
import pathlib
import re
import sys

RANK = {
    "platform": 0,
    "engine/foundation": 1,
    "engine/core": 2,
    "engine/storage": 3,
    "engine/table": 4,
    "engine/expr": 5,
    "engine/cursor": 6,
    "engine/sql": 7,
    "components": 8,
    "app": 9,
}
TOOLKIT = "toolkit"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def layer_of(path: str):
    for layer in sorted(list(RANK) + [TOOLKIT], key=len, reverse=True):
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def allowed(src: str, dst: str) -> bool:
    if src == TOOLKIT:
        return dst in (TOOLKIT, "platform")
    if dst == TOOLKIT:
        return RANK[src] >= RANK["components"]
    return RANK[dst] <= RANK[src]


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".cpp") or "build" in file.relative_to(root).parts[:1]:
            continue
        rel = file.relative_to(root).as_posix()
        src = layer_of(rel)
        if src is None:
            continue  # tests, tools, benchmarks may use every layer
        for target in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            dst = layer_of(target)
            if dst is not None and not allowed(src, dst):
                faults.append(f"{rel}: includes {target} ({src} may not use {dst})")
    for fault in faults:
        print(fault)
    print(f"layering: {len(faults)} upward include(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
