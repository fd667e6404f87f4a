#!/usr/bin/env python3
"""Assembles a corpus of real text for the museum's bench and tests.

Usage: scripts/make-museum-corpus.py [--optional] [--mixed <characters>] <output.jsonl>

Reads what scripts/install-deps.sh installs on a Debian machine: the English
documentation under /usr/share/doc (README, NEWS and other plain text or
Markdown files, gzip-compressed or not) and the Chinese manual pages of the
package manpages-zh (/usr/share/man/zh_CN), their markup removed and several
pages to a chunk. Writes one JSON object a line, in a fixed order:
{"title": ..., "folder": ..., "text": ...}. The output depends only on the
installed files; it is never committed. With --optional, a machine without
them is no failure: nothing is written, and whoever needs the corpus says so.

With --mixed, a mixed library of about that many characters instead: chunks
of the Traditional (/usr/share/man/zh_TW) and Simplified Chinese manual pages,
the Simplified and Traditional Chinese translation catalogues under
/usr/share/locale as notes of English messages each followed by its
translation, and the Debian change logs under /usr/share/doc as English
notes, taken in turn from each kind until the characters are reached.
"""

import gzip
import json
import os
import re
import struct
import sys

DOC_ROOT = "/usr/share/doc"
MAN_ROOT = "/usr/share/man/zh_CN"
TRADITIONAL_MAN_ROOT = "/usr/share/man/zh_TW"
LOCALE_ROOT = "/usr/share/locale"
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


def chunked(texts, folder):
    chunk, size, number = [], 0, 0
    for text in texts:
        chunk.append(text)
        size += len(text)
        if size >= CHUNK_CHARS:
            number += 1
            yield {"title": f"{folder} {number}", "folder": folder, "text": "\n\n".join(chunk)[:MAX_CHARS]}
            chunk, size = [], 0
    if chunk:
        number += 1
        yield {"title": f"{folder} {number}", "folder": folder, "text": "\n\n".join(chunk)[:MAX_CHARS]}


def manual_pages(root):
    pages = []
    for folder, _, names in os.walk(root):
        for name in names:
            pages.append(os.path.join(folder, name))
    for path in sorted(pages):
        source = read(path)
        if not source:
            continue
        text = plain_man(source)
        if re.search(r"[\u4e00-\u9fff]", text):
            yield text


def chinese_chunks():
    return chunked(manual_pages(MAN_ROOT), "中文手册")


def catalogue_messages(path):
    """The (English, translation) pairs of a compiled gettext catalogue."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError:
        return []
    if len(data) < 20:
        return []
    for order in ("<", ">"):
        magic, _, count, originals, translations = struct.unpack(order + "5I", data[:20])
        if magic == 0x950412DE:
            break
    else:
        return []
    pairs = []
    try:
        for i in range(count):
            length, offset = struct.unpack(order + "2I", data[originals + 8 * i:originals + 8 * i + 8])
            original = data[offset:offset + length].split(b"\0")[0].decode("utf-8")
            length, offset = struct.unpack(order + "2I", data[translations + 8 * i:translations + 8 * i + 8])
            translation = data[offset:offset + length].split(b"\0")[0].decode("utf-8")
            if original and translation:
                pairs.append((original.strip(), translation.strip()))
    except (struct.error, UnicodeDecodeError):
        return []
    return pairs


def catalogue_notes(language, folder):
    directory = os.path.join(LOCALE_ROOT, language, "LC_MESSAGES")
    try:
        names = sorted(name for name in os.listdir(directory) if name.endswith(".mo"))
    except OSError:
        return
    for name in names:
        pairs = catalogue_messages(os.path.join(directory, name))
        texts = [f"{original}\n{translation}" for original, translation in pairs]
        for note in chunked(texts, folder):
            note["title"] = f"{name[:-3]} {language} {note['title'].rsplit(' ', 1)[1]}"
            yield note


def change_logs():
    for path in sorted(glob_change_logs()):
        text = read(path)
        if not text:
            continue
        text = text.replace("\r\n", "\n").strip()[:MAX_CHARS]
        if len(text) < MIN_CHARS:
            continue
        package = os.path.relpath(path, DOC_ROOT).split(os.sep)[0]
        yield {"title": f"{package} changelog.Debian", "folder": "Changelogs " + package[0].upper(), "text": text}


def glob_change_logs():
    try:
        packages = os.listdir(DOC_ROOT)
    except OSError:
        return []
    paths = (os.path.join(DOC_ROOT, package, "changelog.Debian.gz") for package in packages)
    return [path for path in paths if os.path.isfile(path) and not os.path.islink(path)]


def mixed_notes(characters):
    """Notes of each kind in turn until `characters` are reached."""
    kinds = [chunked(manual_pages(TRADITIONAL_MAN_ROOT), "中文手冊"), chinese_chunks(),
             catalogue_notes("zh_CN", "翻译"), catalogue_notes("zh_TW", "翻譯"), change_logs()]
    notes, total = [], 0
    while kinds and total < characters:
        for kind in list(kinds):
            note = next(kind, None)
            if note is None:
                kinds.remove(kind)
                continue
            notes.append(note)
            total += len(note["text"])
            if total >= characters:
                break
    return notes


def main():
    arguments = sys.argv[1:]
    optional = "--optional" in arguments
    arguments = [argument for argument in arguments if argument != "--optional"]
    mixed = None
    if len(arguments) == 3 and arguments[0] == "--mixed" and arguments[1].isdigit():
        mixed = int(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 1:
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    if mixed is not None:
        notes = mixed_notes(mixed)
        if sum(len(note["text"]) for note in notes) < mixed:
            print(f"make-museum-corpus: fewer than {mixed} characters of manual pages, catalogues and "
                  "change logs installed", file=sys.stderr)
            return 0 if optional else 1
    else:
        notes = list(english_documents()) + list(chinese_chunks())
    if not notes or not any(note["folder"] in ("中文手册", "中文手冊") for note in notes):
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
    chinese = sum(1 for note in notes if re.search(r"[\u4e00-\u9fff]", note["folder"]))
    print(f"make-museum-corpus: {len(notes)} notes ({len(notes) - chinese} English, {chinese} Chinese), "
          f"{chars} characters -> {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
