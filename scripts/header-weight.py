#!/usr/bin/env python3
"""How many project headers each unit pulls in, worst first.

Reads the build's compile_commands.json, runs each unit of the given source
folders (default: the long-session area) with `-H -fsyntax-only` and counts
the unique project headers it names: files under src/ or tests/ of the
checkout, or under the build folder (moc and generated headers), resolved
through the include trees' links. The precompiled header holds only standard
and Qt headers; it is left out of the command, so that what a unit names
itself is counted and not hidden by it.

    scripts/header-weight.py [-b build] [folder or unit ...]
    scripts/header-weight.py --header src/VelmoraTrovik/longsession/X.h

With --header, each header is compiled alone (a unit holding only its include,
with the flags of a unit of its folder) and its own weight printed; with
--list, the headers a unit or header pulls in are printed too, and with --tree
as the tree of who includes them first (what to cut to make a unit lighter). With
--through FOLDER only the headers reached through the headers of FOLDER count.
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_FOLDER = "src/VelmoraTrovik/longsession"


def load_commands(build):
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        sys.exit(f"{path} is missing: configure the build first (CMAKE_EXPORT_COMPILE_COMMANDS is on)")
    with open(path) as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        args = entry.get("arguments") or shlex.split(entry["command"])
        commands[os.path.realpath(entry["file"])] = (entry["directory"], args)
    return commands


def syntax_only(args, unit):
    """The unit's command without its object, its precompiled header and its source."""
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-include", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-Winvalid-pch", "-MD", "-MMD") or os.path.realpath(arg) == unit:
            continue
        out.append(arg)
    return out + ["-H", "-fsyntax-only"]


def is_project(path, build):
    if path.endswith("cmake_pch.hxx"):
        return False
    for top in (os.path.join(ROOT, "src"), os.path.join(ROOT, "tests"), build):
        if path.startswith(top + os.sep):
            return True
    return False


def project_headers(directory, args, unit, source, build, stdin=None):
    command = syntax_only(args, unit) + [source]
    done = subprocess.run(command, cwd=directory, input=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(f"{source}: the compiler failed\n{done.stderr[-2000:]}\n")
    headers = {}  # path -> depth of its first inclusion, in inclusion order
    for line in done.stderr.splitlines():
        dots, _, name = line.partition(" ")
        if not dots or set(dots) != {"."}:
            continue
        path = os.path.realpath(os.path.join(directory, name))
        if is_project(path, build) and path not in headers:
            headers[path] = len(dots)
    return headers


def reached_through(headers, folder):
    """The headers of `folder` and those first included below one of them."""
    kept = {}
    chain = []  # depths of the open headers of `folder` above the current one
    for header, depth in headers.items():
        while chain and chain[-1] >= depth:
            chain.pop()
        if chain or header.startswith(folder + os.sep):
            kept[header] = depth
        if header.startswith(folder + os.sep):
            chain.append(depth)
    return kept


def shown(path):
    return os.path.relpath(path, ROOT)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="*", help=f"source folders or units (default {DEFAULT_FOLDER})")
    parser.add_argument("-b", "--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--header", action="append", default=[], help="a header to weigh alone")
    parser.add_argument("--list", action="store_true", help="also print the headers counted")
    parser.add_argument("--tree", action="store_true",
        help="also print the headers counted as the include tree, each where it is first included")
    parser.add_argument("--through", metavar="FOLDER",
        help="count only the headers a unit reaches through the headers of FOLDER (those headers and "
             "what they include first), e.g. src/VelmoraTrovik/longsession")
    parser.add_argument("-j", "--jobs", type=int, default=3)
    options = parser.parse_args()
    build = os.path.realpath(options.build)
    commands = load_commands(build)

    jobs = []  # (label, directory, args, unit whose command it is, source, stdin)
    for header in dict.fromkeys(options.header):
        header = os.path.realpath(header)
        folder = os.path.dirname(header)
        unit = next((s for s in sorted(commands) if os.path.dirname(s) == folder), None)
        if unit is None:
            sys.exit(f"{shown(header)}: no unit of its folder in the build to borrow flags from")
        directory, args = commands[unit]
        # The include is compiled from standard input, as a unit of the header's folder.
        jobs.append((shown(header), directory, args + ["-x", "c++"], unit, "-", f'#include "{header}"\n'))
    if not options.header or options.folders:
        folders = [os.path.realpath(f) for f in (options.folders or [os.path.join(ROOT, DEFAULT_FOLDER)])]
        for source in sorted(commands):
            if any(source == f or source.startswith(f + os.sep) for f in folders) and source.endswith(".cpp"):
                directory, args = commands[source]
                jobs.append((shown(source), directory, args, source, source, None))

    def weigh(job):
        label, directory, args, unit, source, stdin = job
        return label, project_headers(directory, args, unit, source, build, stdin)

    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        results = list(pool.map(weigh, jobs))
    if options.through:
        results = [(label, reached_through(headers, os.path.realpath(options.through))) for label, headers in results]
    results.sort(key=lambda r: (-len(r[1]), r[0]))
    for label, headers in results:
        print(f"{len(headers):5d}  {label}")
        if options.tree:
            for header, depth in headers.items():
                print(f"         {'  ' * (depth - 1)}{shown(header)}")
        elif options.list:
            for header in sorted(headers):
                print(f"         {shown(header)}")


if __name__ == "__main__":
    main()
