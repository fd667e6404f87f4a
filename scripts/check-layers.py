#!/usr/bin/env python3
"""Fails when an #include crosses the layer map in docs/architecture.md.

The map is the fenced block tagged `layers` in that page. Each line names an
area of the application module and the areas it may include:

    settings: values
    app: * platform

Areas are listed from the bottom up, and an area may only name areas listed
before it, so the map itself cannot hold a cycle. `*` allows every area below;
`platform` allows the Linux platform module. Besides the map, the modules
point one way: VelmoraBase includes no other module, VelmoraPlatform and
VelmoraRecords only VelmoraBase, VelmoraTrovik everything but VelmoraApp.

Usage: check-layers.py [--root DIR] [--map FILE]
Exit status 0 when every include keeps to the map, 1 with one line per
offending include (file:line: rule) otherwise, 2 when the map is unreadable.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
MODULES = ("VelmoraBase", "VelmoraPlatform", "VelmoraRecords", "VelmoraTrovik", "VelmoraApp")
# What each module may include besides itself.
MODULE_RULES = {
    "VelmoraBase": set(),
    "VelmoraPlatform": {"VelmoraBase"},
    "VelmoraRecords": {"VelmoraBase"},
    "VelmoraTrovik": {"VelmoraBase", "VelmoraPlatform", "VelmoraRecords"},
    "VelmoraApp": {"VelmoraBase", "VelmoraPlatform", "VelmoraRecords", "VelmoraTrovik"},
}


class MapError(Exception):
    pass


def read_map(path):
    """Returns (order, allowed, platform) from the `layers` block."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise MapError(f"{path}: {e.strerror}")
    block = re.search(r"^```layers\n(.*?)^```", text, re.M | re.S)
    if not block:
        raise MapError(f"{path}: no ```layers block")
    order, allowed, platform = [], {}, set()
    for number, line in enumerate(block.group(1).splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if ":" not in line:
            raise MapError(f"{path}: layers line {number}: expected 'area: areas'")
        area, rest = (part.strip() for part in line.split(":", 1))
        if area in allowed:
            raise MapError(f"{path}: layers line {number}: {area} is listed twice")
        below = set()
        for word in rest.split():
            if word == "*":
                below.update(order)
            elif word == "platform":
                platform.add(area)
            elif word not in allowed:
                raise MapError(f"{path}: layers line {number}: {area} names {word}, which is not listed below it")
            else:
                below.add(word)
        order.append(area)
        allowed[area] = below
    return order, allowed, platform


def source_files(root):
    for module in MODULES:
        base = os.path.join(root, "src", module)
        for folder, _, names in os.walk(base):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield module, os.path.join(folder, name)


def target_of(include):
    """(module, area) an include names, or None for system and Qt headers."""
    first = include.split("/", 1)[0]
    if first in MODULES:
        parts = include.split("/")
        area = parts[1] if first == "VelmoraTrovik" and len(parts) > 2 else None
        return first, area
    return None


def check(root, map_path):
    order, allowed, platform = read_map(map_path)
    problems = []
    trovik = os.path.join(root, "src", "VelmoraTrovik")
    if os.path.isdir(trovik):
        for entry in sorted(os.listdir(trovik)):
            if os.path.isdir(os.path.join(trovik, entry)) and entry not in allowed:
                problems.append(f"src/VelmoraTrovik/{entry}: area missing from the layer map in {map_path}")
        for area in order:
            if not os.path.isdir(os.path.join(trovik, area)):
                problems.append(f"{map_path}: the layer map lists {area}, which has no folder in src/VelmoraTrovik")
    for module, path in source_files(root):
        rel = os.path.relpath(path, root)
        area = None
        if module == "VelmoraTrovik":
            inner = os.path.relpath(path, trovik).split(os.sep)
            area = inner[0] if len(inner) > 1 else None
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = target_of(match.group(1))
                if target is None:
                    continue
                to_module, to_area = target
                where = f"{rel}:{number}: includes {match.group(1)}"
                if to_module != module and to_module not in MODULE_RULES[module]:
                    problems.append(f"{where}: {module} may not include {to_module}")
                    continue
                if module != "VelmoraTrovik" or area is None or area not in allowed:
                    continue
                if to_module == "VelmoraPlatform" and area not in platform:
                    problems.append(f"{where}: only {', '.join(sorted(platform)) or 'no area'} may include the platform module")
                elif to_module == "VelmoraTrovik" and to_area and to_area != area and to_area not in allowed[area]:
                    if to_area in allowed and order.index(to_area) > order.index(area):
                        rule = f"{area} lies below {to_area}"
                    else:
                        rule = f"the layer map does not let {area} include {to_area}"
                    problems.append(f"{where}: {rule}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--map", default=None)
    args = parser.parse_args()
    map_path = args.map or os.path.join(args.root, "docs", "architecture.md")
    try:
        problems = check(args.root, map_path)
    except MapError as e:
        print(e, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} include(s) break the layer map (docs/architecture.md)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
