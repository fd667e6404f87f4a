#!/usr/bin/env python3
"""Assembles a corpus of real text for the museum's bench and tests.

Usage: scripts/make-museum-corpus.py [--optional] <output.jsonl>

Reads what scripts/install-deps.sh installs on a Debian machine: the English
documentation under /usr/share/doc (README, NEWS and other plain text or
Markdown files, gzip-compressed or not) and the Chinese manual pages of the
package manpages-zh (/usr/share/man/zh_CN), their markup removed and several
pages to a chunk. Writes one JSON object a line, in a fixed order:
{"title": ..., "folder": ..., "text": ...}. The output depends only on the
installed files; it is never committed. With --optional, a machine without
them is no failure: nothing is written, and whoever needs the corpus says so.
"""

import gzip
import json
import os
import re
import sys

DOC_ROOT = "/usr/share/doc"
MAN_ROOT = "/usr/share/man/zh_CN"
DOC_NAMES = re.compile(r"^(README|NEWS|CHANGES|TODO|AUTHORS|HACKING|FAQ|USAGE)([._-].*)?$|.*\.(md|txt)(\.gz)?$", re.I)
MIN_CHARS = 400
MAX_CHARS = 24000
CHUNK_CHARS = 12000


def read(path):
    opener = gzip.open if path.endswith(".gz") else open
    try:
        with opener(path, "rb") as handle:
            data = handle.read(4 * MAX_CHARS)
    except (OSError, EOFError):
        return None
    if b"\0" in data:
        return None
    return data.decode("utf-8", errors="replace")


def english_documents():
    found = []
    for folder, _, names in os.walk(DOC_ROOT):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not DOC_NAMES.match(name) or "copyright" in name.lower():
                continue
            found.append(path)
    for path in sorted(found):
        text = read(path)
        if not text:
            continue
        text = text.replace("\r\n", "\n").strip()[:MAX_CHARS]
        if len(text) < MIN_CHARS:
            continue
        package = os.path.relpath(path, DOC_ROOT).split(os.sep)[0]
        name = os.path.basename(path)
        if name.endswith(".gz"):
            name = name[:-3]
        yield {"title": f"{package} {name}", "folder": "Docs " + package[0].upper(), "text": text}


ESCAPES = re.compile(r"\\f(\[[^\]]*\]|\(..|.)|\\\*(\(..|.)|\\s[-+]?\d|\\[&|^%:]|\\\(..")


def plain_man(source):
    lines = []
    for line in source.split("\n"):
        if line.startswith(('.\\"', "'\\\"")) or line.strip() in (".", "'"):
            continue
        if line.startswith((".", "'")):
            macro, _, rest = line[1:].partition(" ")
            if macro in ("B", "I", "BI", "IB", "BR", "RB", "IR", "RI", "SH", "SS", "TP", "IP", "TH"):
                line = rest.replace('"', "")
            else:
                continue
        line = ESCAPES.sub("", line).replace("\\-", "-").replace("\\e", "\\").replace("\\ ", " ")
        if line.strip():
            lines.append(line.strip())
    return "\n".join(lines)


def chinese_chunks():
    pages = []
    for folder, _, names in os.walk(MAN_ROOT):
        for name in names:
            pages.append(os.path.join(folder, name))
    chunk, size, number = [], 0, 0
    for path in sorted(pages):
        source = read(path)
        if not source:
            continue
        text = plain_man(source)
        if not re.search(r"[\u4e00-\u9fff]", text):
            continue
        chunk.append(text)
        size += len(text)
        if size >= CHUNK_CHARS:
            number += 1
            yield {"title": f"中文手册 {number}", "folder": "中文手册", "text": "\n\n".join(chunk)[:MAX_CHARS]}
            chunk, size = [], 0
    if chunk:
        number += 1
        yield {"title": f"中文手册 {number}", "folder": "中文手册", "text": "\n\n".join(chunk)[:MAX_CHARS]}


def main():
    arguments = sys.argv[1:]
    optional = "--optional" in arguments
    arguments = [argument for argument in arguments if argument != "--optional"]
    if len(arguments) != 1:
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    notes = list(english_documents()) + list(chinese_chunks())
    if not notes or not any(note["folder"] == "中文手册" for note in notes):
        print("make-museum-corpus: no documentation or no Chinese manual pages (manpages-zh) installed",
              file=sys.stderr)
        return 0 if optional else 1
    output = arguments[0]
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".part", "w", encoding="utf-8") as handle:
        for note in notes:
            handle.write(json.dumps(note, ensure_ascii=False) + "\n")
    os.replace(output + ".part", output)
    chars = sum(len(note["text"]) for note in notes)
    chinese = sum(1 for note in notes if note["folder"] == "中文手册")
    print(f"make-museum-corpus: {len(notes)} notes ({len(notes) - chinese} English, {chinese} Chinese), "
          f"{chars} characters -> {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
