#!/usr/bin/env python3
"""Fails when an #include crosses the layer map in docs/architecture.md.

The map is the fenced block tagged `layers` in that page. Each line names an
area of the application module and the areas it may include:

    settings: values
    app: * platform

Areas are listed from the bottom up, and an area may only name areas listed
before it, so the map itself cannot hold a cycle. Each line names its areas
explicitly, and only areas its files include; `platform` allows the Linux platform module. An area whose comment
says "(planned)" may have no folder yet; once its folder exists the mark must
go. An area may order its own sub-folders in a second block, tagged
`layers-inside`, the same way:

    sessions/store:
    sessions/insights: store

and then every file of the area lies in a listed sub-folder, which includes
only the sub-folders its line names. A last line that names the area with
nothing after the slash (`workbench/: kit home`) is the area's own top
level: it lies above every sub-folder, its files include only the
sub-folders it names, and no sub-folder includes it. A sub-folder whose comment says
"(views)" holds widgets; once an area marks its views, the build compiles
its other sub-folders without widgets, and none of them may name a views
folder. An include of an area (or sub-folder)
that the line does not name fails even where the build would find it through
an area the line does name. Besides the map, the modules point one way: VelmoraBase includes no other
module, VelmoraPlatform and VelmoraRecords only VelmoraBase, VelmoraTrovik
everything but VelmoraApp.

Symbol rules: a few calls belong to the composition root and the settings
only (see SYMBOL_RULES); files that still make them are listed in
ALLOW_LISTS until their callers get what they need through their
constructors, and an entry whose file no longer makes the call is an error.

Function-local statics: outside app/ and VelmoraBase no function keeps a
`static` object that can change (an object, or a pointer to one, that is not
const all the way: clients, gates, locks, caches, slots); such an object is
built by the composition root and handed through constructors. `static
const` tables and compiled patterns, `static constexpr` values and plain
numbers and flags stay allowed. Files that still keep one are listed in
STATIC_ALLOW_LIST, each with its reason; an entry whose file keeps none any
more is an error.

Texts: outside VelmoraBase, where `localizedLiteral`, the one picker, lives,
a language is switched by hand (`case AppLanguage::`, or a comparison with a
language choosing between literals with `?:` or returning a literal at once,
`if (language == AppLanguage::en) return "…";`, or a literal in the statement
that follows a condition on a language's own one, the other branch of the
choice written as the code that goes on) or a local picker (a
function of a language and three texts) is written only in an area's texts
files (`...Texts.h/.cpp`, `...L10n....h/.cpp`). Files that still do are
listed in TEXTS_ALLOW_LIST, each with its reason; an entry whose file does
neither any more is an error.

Awaited calls: no `co_await` awaits a call one of whose arguments holds a
braced initializer (`co_await f({}, n)`, `co_await f(Options{...})`) or a
lambda that captures by value (`co_await run([path] {...})`), in the
sources, the tests and the benches alike: GCC 12 miscompiles the
temporaries of such a call and destroys such a lambda twice (a heap
corruption). The task is built in a statement of its own and then awaited.
A lambda that captures only by reference is let be; its body is checked as
code of its own.

Usage: check-layers.py [--root DIR] [--map FILE] [--allow RULE=PATH ...] [--partial-tree]
  --allow replaces the built-in allow-lists (RULE is a rule's name,
  `static` for the function-local statics or `texts` for the language
  switches; an empty value gives empty lists). --partial-tree checks a tree that holds only some of the files
  (probes): a line may then name areas no file of the tree includes.
Exit status 0 when every include and call keeps to the rules, 1 with one line
per offence (file:line: rule) otherwise, 2 when the map is unreadable.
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


# Calls that only the areas named may make. `definition` matches a line that
# defines the accessor rather than calling it (allowed where it is declared).
SYMBOL_RULES = [
    {
        "name": "currentAppLanguage",
        "call": re.compile(r"\bcurrentAppLanguage\s*\("),
        "definition": None,
        "areas": {"settings", "app"},
        "why": "only settings and app read the interface language; take a language provider instead",
    },
    {
        "name": "shared",
        "call": re.compile(r"::shared\s*\("),
        "definition": re.compile(r"^\s*(?:const\s+)?(\w+)\s*&\s*\1::shared\s*\("),
        "areas": {"settings", "app"},
        "why": "only settings and app reach a shared instance; take the service through the constructor instead",
    },
    {
        "name": "clock",
        "call": re.compile(r"\bClock::system\s*\("),
        "definition": re.compile(r"^\s*Clock\s*&\s*Clock::system\s*\("),
        "areas": {"app"},
        "why": "only app picks the system clock; take a Clock& through the constructor instead of defaulting to it",
    },
    {
        "name": "gateFiles",
        "call": re.compile(r"\bGateFileManager::standard\s*\("),
        "definition": re.compile(r"^\s*GateFileManager\s*&\s*GateFileManager::standard\s*\("),
        "areas": {"app"},
        "why": "only app builds the deletion gate's file system; take a GateFileManager& through the constructor instead",
    },
    {
        # Views get the screen state, the session model's read-only
        # projection; the model is what the roads write, so naming it is
        # reaching its writes.
        "name": "sessionModel",
        "what": "names LongSessionSessionModel",
        "call": re.compile(r"\bLongSessionSessionModel\b"),
        "definition": None,
        "areas": {"longsession", "app"},
        "why": "only the long-session roads and app write the session model; a view reads LongSessionViewModel",
    },
    {
        # The other direction: the screen state is the session model's
        # projection, which the roads never read; only the projection's own
        # files name it inside longsession/.
        "name": "screenRead",
        "what": "names LongSessionViewModel",
        "call": re.compile(r"\bLongSessionViewModel\b"),
        "definition": None,
        "only_areas": {"longsession"},
        "exempt": re.compile(r"^src/VelmoraTrovik/longsession/LongSessionViewModel\.(h|cpp)$"),
        "areas": set(),
        "why": "a road reads and writes LongSessionSessionModel; the screen state is its projection for the views",
    },
    {
        # The whole set of the owners is the composition root's: a road is
        # given the owners it tells and the set as their fan-out
        # (LongSessionOwnerFanOut), so it cannot reach an owner it was not
        # given through the set.
        "name": "ownerSet",
        "what": "names LongSessionSessionOwners",
        "call": re.compile(r"\bLongSessionSessionOwners\b"),
        "definition": None,
        "exempt": re.compile(
            r"^src/VelmoraTrovik/longsession/(LongSessionSessionOwners\.(h|cpp)|LongSessionRoadCoordinator\.h"
            r"|LongSessionCoordinator\w*\.cpp)$"),
        "areas": set(),
        "why": "only the composition root (the coordinator) holds the owners' set; a road takes the owners it "
               "tells and LongSessionOwnerFanOut",
    },
    {
        # The owners' key names the tests' fixture as its friend, so a
        # fixture of that name defined in the sources would mint keys, build
        # owners and place any phase. The sources name it only in the key's
        # friend declaration.
        "name": "ownerKeyFixture",
        "what": "names LongSessionOwnersTestFixture",
        "call": re.compile(r"\bLongSessionOwnersTestFixture\b"),
        "definition": re.compile(r"^\s*friend\s+struct\s+LongSessionOwnersTestFixture\s*;\s*$"),
        "definition_in": re.compile(r"^src/VelmoraTrovik/longsession/LongSessionOwnerKey\.h$"),
        "areas": set(),
        "why": "the owners' key lets the tests' fixture (tests/support/LongSessionOwnersFixture.h) build owners; "
               "the sources neither define nor name it",
    },
]

# Files that still make a rule's call, one line per file, until their callers
# are given what they need.
ALLOW_LISTS = {
    "currentAppLanguage": [],
    "shared": [],
    "clock": [
        # The process's own user defaults, opened on first use by the settings
        # of the application, its tools and tests alike, stamp an unreadable
        # file they set aside with the system clock.
        "src/VelmoraBase/defaults/UserDefaults.cpp",
    ],
    "gateFiles": [],
    "sessionModel": [],
    "screenRead": [],
    "ownerKeyFixture": [],
    "ownerSet": [],
}


# Files that keep a function-local static that can change, each with why it
# stays process-wide.
STATIC_ALLOW_LIST = {
    "src/VelmoraPlatform/keychain/SecretServiceKeychain.cpp":
        "the keyring library keeps its queue on the thread that first used it, so every job of the process "
        "runs on that one thread, which lives as long as the process",
    "src/VelmoraPlatform/ocr/TesseractTextRecognizer.cpp":
        "loading an engine writes settings the library keeps for the whole process, so loads are serialised "
        "process-wide",
    "src/VelmoraPlatform/speech/LinuxSpeechRecognizerBackend.cpp":
        "the platform's speech backend, a stateless stand-in on Linux, is the process's one backend",
    "src/VelmoraTrovik/correction/Cld2LanguageDetector.cpp":
        "a shared library is loaded once per process; the cache of loaded libraries and its lock follow it",
    "src/VelmoraTrovik/correction/ContextualCorrectionSession.cpp":
        "the snapshot cache of correction sessions is shared by every session of the process and bounded",
    "src/VelmoraTrovik/designkit/VLSymbols.cpp":
        "the drawn symbol pixmaps are the same for every view of the process; the cache is bounded, main-thread "
        "only like the pixmaps, and cleared with the application object",
    "src/VelmoraTrovik/designkit/VLOverlayScrollStyle.cpp":
        "the overlay scroll style is a child of the application object and follows the application style",
    "src/VelmoraTrovik/engines/whisper/WhisperPersistentSessionState.cpp":
        "a server process is signalled once, whichever session of the process stops it, exit included",
    "src/VelmoraTrovik/engines/whisper/WhisperProcessRunner.cpp":
        "the whisper processes running in this process are stopped together at quit, whoever started them",
    "src/VelmoraTrovik/engines/whisper/WhisperService.cpp":
        "the quit waits for the blocking work every service handed to worker threads",
    "src/VelmoraTrovik/llm/AutoLocalHTTPProvider.cpp":
        "the dialect each local endpoint answers is probed once per process and remembered for every provider",
    "src/VelmoraTrovik/llm/OllamaBootstrap.cpp":
        "the local model daemon is one per machine: its start, wake and stop are shared by every caller",
    "src/VelmoraTrovik/llm/StructureWarmup.cpp":
        "the warm-up of the local model is suspended and held for the process as a whole",
    "src/VelmoraTrovik/records/short/ShortRecordArchiveRoot.cpp":
        "the short-record archive's files are shared by every instance, so its operations take one process lock",
    "src/VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.cpp":
        "the long-session record archive's files are shared by every instance, so writes take one process lock",
    "src/VelmoraTrovik/sessions/store/LongSessionTranscriptStore.cpp":
        "continuations and provenance writes of one session folder may come from any store instance, so they "
        "take process locks",
    "src/VelmoraTrovik/updater/VelmoraPackageValidation.cpp":
        "a shared library is loaded once per process; the cache of loaded libraries and its lock follow it",
}

# Files outside the texts files that still switch on the language, each with
# why.
TEXTS_ALLOW_LIST = {
    "src/VelmoraTrovik/designkit/VLFont.cpp": "chooses the font families for the script of the language, not a text",
    "src/VelmoraTrovik/museum/chains/MuseumChainPresentation.cpp":
        "chooses the date pattern of the language, not a text",
}

TEXTS_FILE = re.compile(r"\w*(?:Texts|L10n)\w*\.(?:h|cpp)$")
LANGUAGE_CASE = re.compile(r"\bcase\s+(?:velmora::)?AppLanguage::")
# A comparison with a language that chooses at once, `language == AppLanguage::en ? "…" : "…"`;
# it is a switch when what it chooses between is a literal.
LANGUAGE_CHOICE = re.compile(r"[!=]=\s*(?:velmora::)?AppLanguage::\w+\s*\)?\s*\?")
# A condition on a language that returns at once, `if (language == AppLanguage::en) return "…";`, the
# language on either side, braces or not; a switch when what it returns holds a literal.
_LANGUAGE_COMPARISON = r"(?:[!=]=\s*(?:velmora::)?AppLanguage::\w+|(?:velmora::)?AppLanguage::\w+\s*[!=]=)"
LANGUAGE_RETURN = re.compile(r"\bif\s*\([^;{}]*" + _LANGUAGE_COMPARISON + r"[^;{}]*\)\s*\{?\s*return\b")
# Any condition on a language, `if (language == AppLanguage::en ...)`; what it chooses follows it.
LANGUAGE_CONDITION = re.compile(r"\bif\s*\(")
_CHARACTER_LITERAL = re.compile(r"'(?:\\.|[^'\\\n])+'")
_TEXT_PARAMETER = r"(?:const\s+(?:char|char16_t|char8_t)\s*\*|(?:const\s+)?QString(?:View)?\s*&?)\s*\w*"
LOCAL_PICKER = re.compile(r"\(\s*(?:velmora::)?AppLanguage\s+\w+\s*" + (r",\s*" + _TEXT_PARAMETER + r"\s*") * 3 + r"\)")


def statement_end(code, at):
    """The index just past the statement that starts at or after `at`: a block
    ends with its closing brace, any other statement with its semicolon."""
    while at < len(code) and code[at].isspace():
        at += 1
    if at < len(code) and code[at] == "{":
        close = matching(code, at)
        return len(code) if close is None else close + 1
    end = code.find(";", at)
    return len(code) if end < 0 else end + 1


def holds_literal(text):
    """Whether a stretch of source holds a string or character literal that
    is no call of the one picker."""
    if "localizedLiteral" in text:
        return False
    return '"' in text or _CHARACTER_LITERAL.search(text) is not None


def conditions_choosing_literals(text, code):
    """The lines of the conditions on a language after which the statement
    that follows the condition's own one holds a literal: the other branch of
    the choice, written as the code that goes on (`if (l == AppLanguage::en)
    return number; return number + " 万";`)."""
    lines = set()
    for match in LANGUAGE_CONDITION.finditer(code):
        close = matching(code, match.end() - 1)
        if close is None or not re.search(_LANGUAGE_COMPARISON, code[match.end():close]):
            continue
        branch_end = statement_end(code, close + 1)
        following_end = statement_end(code, branch_end)
        if holds_literal(text[branch_end:following_end]):
            lines.add(code.count("\n", 0, match.start()) + 1)
    return lines


def check_texts(rel, text, allowed, seen):
    """Offences of one file against the rule on language switches and pickers."""
    if TEXTS_FILE.search(os.path.basename(rel)):
        return []
    code = blank_literals(text)
    # Lines where a choice on the language picks a literal; the choice and
    # its branches may span lines, up to the end of the statement.
    choices = set()
    for pattern in (LANGUAGE_CHOICE, LANGUAGE_RETURN):
        for match in pattern.finditer(code):
            end = code.find(";", match.end())
            if '"' in text[match.end():end if end >= 0 else len(text)]:
                choices.add(code.count("\n", 0, match.start()) + 1)
    choices.update(conditions_choosing_literals(text, code))
    problems = []
    for number, line in enumerate(code.splitlines(), 1):
        if LANGUAGE_CASE.search(line) or number in choices:
            what = "switches on the language by hand"
        elif LOCAL_PICKER.search(line):
            what = "writes a picker of its own"
        else:
            continue
        if rel in allowed:
            seen.add(rel)
            continue
        problems.append(f"{rel}:{number}: {what}: put the text in the area's texts file and choose it with "
                        "localizedLiteral")
    return problems


# Numbers and flags: a static of these types is no object.
FUNDAMENTAL_TYPES = {
    "bool", "char", "char16_t", "char32_t", "wchar_t", "short", "int", "long", "unsigned", "signed", "float",
    "double", "size_t", "std::size_t", "qsizetype", "qint8", "qint16", "qint32", "qint64", "quint8",
    "quint16", "quint32", "quint64", "uint", "ushort", "uchar", "qreal", "int8_t", "int16_t", "int32_t",
    "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "std::int64_t", "std::uint64_t",
}


class MapError(Exception):
    pass


def read_map(path):
    """Returns (order, allowed, platform, planned, inner) from the `layers` and `layers-inside` blocks."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise MapError(f"{path}: {e.strerror}")
    block = re.search(r"^```layers\n(.*?)^```", text, re.M | re.S)
    if not block:
        raise MapError(f"{path}: no ```layers block")
    order, allowed, platform, planned = [], {}, set(), set()
    for number, full_line in enumerate(block.group(1).splitlines(), 1):
        line, _, comment = full_line.partition("#")
        line = line.strip()
        if not line:
            continue
        if ":" not in line:
            raise MapError(f"{path}: layers line {number}: expected 'area: areas'")
        area, rest = (part.strip() for part in line.split(":", 1))
        if area in allowed:
            raise MapError(f"{path}: layers line {number}: {area} is listed twice")
        below = set()
        if "(planned)" in comment:
            planned.add(area)
        for word in rest.split():
            if word == "*":
                raise MapError(f"{path}: layers line {number}: {area} names * instead of the areas it uses")
            elif word == "platform":
                platform.add(area)
            elif word not in allowed:
                raise MapError(f"{path}: layers line {number}: {area} names {word}, which is not listed below it")
            else:
                below.add(word)
        order.append(area)
        allowed[area] = below
    inner = read_inner_map(path, text, allowed, planned)
    return order, allowed, platform, planned, inner


def read_inner_map(path, text, allowed, planned):
    """{area: (sub-folders bottom up, {sub-folder: sub-folders it may include}, views)} from `layers-inside`.

    `views` are the sub-folders marked "(views)": where an area marks some,
    the build compiles its other sub-folders without widgets, so none of
    them may name a views folder. An area's top level, when its block has
    one, stands in the second map under the empty name."""
    block = re.search(r"^```layers-inside\n(.*?)^```", text, re.M | re.S)
    inner = {}
    if not block:
        return inner
    for number, full_line in enumerate(block.group(1).splitlines(), 1):
        line, _, comment = full_line.partition("#")
        line = line.strip()
        if not line:
            continue
        where = f"{path}: layers-inside line {number}"
        if ":" not in line:
            raise MapError(f"{where}: expected 'area/folder: folders'")
        folder, rest = (part.strip() for part in line.split(":", 1))
        area, slash, sub = folder.partition("/")
        if not slash or "/" in sub:
            raise MapError(f"{where}: {folder} is not 'area/folder'")
        if area not in allowed or area in planned:
            raise MapError(f"{where}: {area} is not an area of the layer map")
        subs, below, views = inner.setdefault(area, ([], {}, set()))
        if "" in below:
            raise MapError(f"{where}: {folder} is listed after the top level of {area}, which lies above every sub-folder")
        if sub in below:
            raise MapError(f"{where}: {folder} is listed twice")
        names = set()
        is_view = "(views)" in comment
        for word in rest.split():
            if word not in below:
                raise MapError(f"{where}: {folder} names {word}, which is not listed below it in {area}")
            if word in views and not is_view:
                raise MapError(f"{where}: {folder} names {word}, one of the views, but is not marked (views) itself")
            names.add(word)
        below[sub] = names
        if not sub:
            continue
        subs.append(sub)
        if is_view:
            views.add(sub)
    return inner


def reach(allowed, area):
    """Every area an area sees in the build: the ones its line names and, through them, theirs."""
    seen, todo = set(), list(allowed.get(area, ()))
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo.extend(allowed.get(name, ()))
    return seen


def source_files(root):
    for module in MODULES:
        base = os.path.join(root, "src", module)
        for folder, _, names in os.walk(base):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield module, os.path.join(folder, name)


def code_files(base):
    for folder, _, names in sorted(os.walk(base)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def target_of(include):
    """(module, area, sub-folder) an include names, or None for system and Qt headers."""
    first = include.split("/", 1)[0]
    if first in MODULES:
        parts = include.split("/")
        area = parts[1] if first == "VelmoraTrovik" and len(parts) > 2 else None
        sub = parts[2] if area and len(parts) > 3 else None
        return first, area, sub
    return None


def code_of(line):
    """The line without a trailing // comment (string contents are not parsed)."""
    return line.split("//", 1)[0]


def digit_separator(text, at):
    """Whether the quote at `at` separates the digits of a number (`1'000`)
    rather than opening a character literal (`'-'`, `u'-'`)."""
    word = re.search(r"[\w.]*$", text[max(0, at - 64):at]).group(0)
    return bool(word) and word[0].isdigit()


def blank_literals(text):
    """The text with comments, string and character literals and preprocessor
    lines blanked out; line breaks are kept, so line numbers stay."""
    out, i, n = [], 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
            continue
        if c == "\n":
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == '"' or (c == "'" and not digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            # A literal left open ends with its line, whose break stays.
            j = j if j < n and text[j] != "\n" else min(j, n) - 1
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


CO_AWAIT = re.compile(r"\bco_await\b")
NAME = re.compile(r"(?:::\s*)?\w+(?:\s*::\s*\w+)*")


def matching(code, at):
    """The index of the bracket closing the one at `at`, or None."""
    pairs = {"(": ")", "[": "]", "{": "}", "<": ">"}
    opening, closing = code[at], pairs[code[at]]
    depth = 0
    for i in range(at, len(code)):
        c = code[i]
        if opening == "<" and c in ";{}":
            return None
        if c == opening:
            depth += 1
        elif c == closing:
            depth -= 1
            if depth == 0:
                return i
    return None


def skip_lambda(code, at, end):
    """Past the body of the lambda whose introducer `[` is at `at`, or None
    when what follows is no lambda."""
    close = matching(code, at)
    if close is None or close >= end:
        return None
    i = close + 1
    while i < end and code[i] != "{":
        if code[i] in ";,)":
            return None
        if code[i] in "(<[":
            inner = matching(code, i)
            if inner is None:
                return None
            i = inner
        i += 1
    if i >= end:
        return None
    body = matching(code, i)
    return None if body is None else body + 1


def captures_by_value(captures):
    """Whether a lambda's capture list copies anything: `=`, `x`, `x = y`,
    `*this`; `&`, `&x`, `&x = y` and `this` copy nothing that has to be
    destroyed."""
    items = [item.strip() for item in captures.split(",") if item.strip()]
    return any(not (item.startswith("&") or item == "this") for item in items)


def awaited_argument_fault(code, start, end):
    """What in code[start:end], the arguments of an awaited call, GCC 12
    mishandles: a braced initializer, or a lambda that copies its captures
    (made in the awaited expression, it is destroyed twice); None when
    neither. The bodies of the lambdas are not looked into."""
    i = start
    while i < end:
        c = code[i]
        if c == "[":
            before = code[start:i].rstrip()
            if not before or before[-1] in "(,={?:!&|":
                past = skip_lambda(code, i, end)
                if past is not None:
                    if captures_by_value(code[i + 1:matching(code, i)]):
                        return "a lambda that captures by value, which GCC 12 destroys twice"
                    i = past
                    continue
        elif c == "{":
            return "a braced initializer argument, which GCC 12 miscompiles"
        i += 1
    return None


def faulty_awaits(text):
    """(line, fault) of each `co_await` on a call whose arguments GCC 12 mishandles."""
    code = blank_literals(text)
    found = []
    for match in CO_AWAIT.finditer(code):
        i = match.end()
        while i < len(code):
            while i < len(code) and code[i].isspace():
                i += 1
            name = NAME.match(code, i)
            if name:
                i = name.end()
            elif code.startswith("->", i):
                i += 2
            elif i < len(code) and code[i] == ".":
                i += 1
            elif i < len(code) and code[i] in "([<":
                close = matching(code, i)
                if close is None:
                    break
                fault = awaited_argument_fault(code, i + 1, close) if code[i] == "(" else None
                if fault:
                    found.append((code.count("\n", 0, match.start()) + 1, fault))
                    break
                i = close + 1
            else:
                break
    return found


def check_awaits(rel, text):
    """Offences of one file against the rule on awaited calls."""
    if "co_await" not in text:
        return []
    return [f"{rel}:{number}: awaits a call with {fault}: build the task in a statement of its own and await it"
            for number, fault in faulty_awaits(text)]


SCOPE_HEAD = re.compile(r"[()]|\b(?:namespace|class|struct|union|enum)\b|\bextern\s*$")
LAMBDA_HEAD = re.compile(r"\]\s*(?:\([^()]*\))?\s*(?:mutable\s*)?(?:noexcept\s*)?(?:->\s*[\w:<>,\s*&]+)?$")


def function_local_statics(text):
    """(line, declaration) of each `static` that starts a statement inside a
    function body (a lambda's included)."""
    code = blank_literals(text)
    scopes = []  # per open brace: whether it lies in a function body
    start = 0  # where the statement under way began
    found = []
    for match in re.finditer(r"[{};]|\bstatic\b", code):
        token, at = match.group(0), match.start()
        if token == "{":
            inside = bool(scopes) and scopes[-1]
            if not inside:
                head = code[start:at].strip()
                depth, names_scope = 0, False
                for part in SCOPE_HEAD.finditer(head):
                    if part.group(0) == "(":
                        depth += 1
                    elif part.group(0) == ")":
                        depth -= 1
                    elif depth == 0:
                        names_scope = True
                # An initializer at namespace or class scope opens no body;
                # a lambda's body does.
                initializer = re.search(r"(?<![=!<>])=(?!=)", head.split("(")[0]) is not None
                inside = not names_scope and (not initializer or LAMBDA_HEAD.search(head) is not None)
            scopes.append(inside)
            start = at + 1
        elif token == "}":
            if scopes:
                scopes.pop()
            start = at + 1
        elif token == ";":
            start = at + 1
        elif scopes and scopes[-1] and not code[start:at].strip():
            end, depth = at, 0
            while end < len(code):
                ch = code[end]
                if ch in "([<":
                    depth += 1
                elif ch in ")]>":
                    depth -= 1
                elif depth <= 0 and ch in ";{=":
                    break
                end += 1
            found.append((code.count("\n", 0, at) + 1, " ".join(code[at:end].split())))
    return found


def can_change(declaration):
    """Whether a function-local static declaration holds something that can
    change: an object or a pointer that is not const all the way."""
    words = declaration.split()[1:]
    if "constexpr" in words[:1]:
        return False
    text = " ".join(words)
    while True:
        shorter = re.sub(r"<[^<>]*>", "", text)
        if shorter == text:
            break
        text = shorter
    # A constructor's arguments follow the name.
    text = re.sub(r"(\w)\s*\(.*$", r"\1", text)
    tokens = re.sub(r"\[[^\]]*\]", "", text).replace("*", " * ").replace("&", " & ").split()
    if len(tokens) < 2:
        return False
    levels = " ".join(tokens[:-1]).split("*")
    if all(re.search(r"\bconst(?:expr)?\b", level) for level in levels):
        return False
    base = [word for word in levels[0].split() if word not in ("const", "volatile", "inline", "thread_local")]
    return not (len(levels) == 1 and base and all(word in FUNDAMENTAL_TYPES for word in base))


def check_statics(rel, text, allowed, seen):
    """Offences of one file against the rule on function-local statics."""
    problems = []
    for number, declaration in function_local_statics(text):
        if not can_change(declaration):
            continue
        if rel in allowed:
            seen.add(rel)
            continue
        problems.append(f"{rel}:{number}: keeps a function-local static that can change ({declaration}): "
                        "take the object through the constructor instead")
    return problems


def check_symbols(rel, area, lines, allow_lists, seen):
    """Offences against SYMBOL_RULES in one file; notes allow-listed files that made the call."""
    problems = []
    for rule in SYMBOL_RULES:
        if area in rule["areas"]:
            continue
        if "only_areas" in rule and area not in rule["only_areas"]:
            continue
        if rule.get("exempt") and rule["exempt"].match(rel):
            continue
        allowed_here = rel in allow_lists.get(rule["name"], ())
        definition_here = not rule.get("definition_in") or rule["definition_in"].match(rel)
        for number, line in enumerate(lines, 1):
            code = code_of(line)
            if not rule["call"].search(code):
                continue
            if rule["definition"] and definition_here and rule["definition"].match(code):
                continue
            if allowed_here:
                seen.add((rule["name"], rel))
                continue
            what = rule.get("what", f"calls {rule['name']}(")
            problems.append(f"{rel}:{number}: {what}: {rule['why']}")
    return problems


def check(root, map_path, allow_lists=None, whole_tree=True):
    if allow_lists is None:
        allow_lists = dict(ALLOW_LISTS, static=list(STATIC_ALLOW_LIST), texts=list(TEXTS_ALLOW_LIST))
    order, allowed, platform, planned, inner = read_map(map_path)
    problems = []
    trovik = os.path.join(root, "src", "VelmoraTrovik")
    if os.path.isdir(trovik):
        for entry in sorted(os.listdir(trovik)):
            if not os.path.isdir(os.path.join(trovik, entry)):
                continue
            if entry not in allowed:
                problems.append(f"src/VelmoraTrovik/{entry}: area missing from the layer map in {map_path}")
            elif entry in planned:
                problems.append(f"src/VelmoraTrovik/{entry}: the layer map still marks {entry} planned; remove the mark")
        for area in order:
            if area not in planned and not os.path.isdir(os.path.join(trovik, area)):
                problems.append(f"{map_path}: the layer map lists {area}, which has no folder in src/VelmoraTrovik")
        for area, (subs, below, _) in sorted(inner.items()):
            folder = os.path.join(trovik, area)
            if not os.path.isdir(folder):
                continue
            for entry in sorted(os.listdir(folder)):
                if os.path.isdir(os.path.join(folder, entry)) and entry not in subs:
                    problems.append(f"src/VelmoraTrovik/{area}/{entry}: folder missing from the inner order of {area} in {map_path}")
                elif "" not in below and os.path.isfile(os.path.join(folder, entry)) and entry.endswith((".h", ".cpp")):
                    problems.append(f"src/VelmoraTrovik/{area}/{entry}: {area} orders its sub-folders; the file belongs in one of them")
            for sub in subs:
                if not os.path.isdir(os.path.join(folder, sub)):
                    problems.append(f"{map_path}: the inner order of {area} lists {sub}, which has no folder in src/VelmoraTrovik/{area}")
    seen = set()
    static_seen = set()
    texts_seen = set()
    used = {}  # area: the areas (and "platform") its files include
    for module, path in source_files(root):
        rel = os.path.relpath(path, root)
        area = sub = None
        if module == "VelmoraTrovik":
            parts = os.path.relpath(path, trovik).split(os.sep)
            area = parts[0] if len(parts) > 1 else None
            sub = parts[1] if len(parts) > 2 else None
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        lines = text.splitlines()
        # Symbol rules bind every module; within the application, by area.
        if not (module == "VelmoraTrovik" and area is None):
            problems.extend(check_symbols(rel.replace(os.sep, "/"), area, lines, allow_lists, seen))
        # The composition root and the building blocks may keep process-wide objects.
        if module != "VelmoraBase" and not (module == "VelmoraTrovik" and area == "app"):
            problems.extend(check_statics(rel.replace(os.sep, "/"), text, allow_lists.get("static", ()), static_seen))
        if module != "VelmoraBase":
            problems.extend(check_texts(rel.replace(os.sep, "/"), text, allow_lists.get("texts", ()), texts_seen))
        problems.extend(check_awaits(rel.replace(os.sep, "/"), text))
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = target_of(match.group(1))
            if target is None:
                continue
            to_module, to_area, to_sub = target
            where = f"{rel}:{number}: includes {match.group(1)}"
            if to_module != module and to_module not in MODULE_RULES[module]:
                problems.append(f"{where}: {module} may not include {to_module}")
                continue
            if module != "VelmoraTrovik" or area is None or area not in allowed:
                continue
            if to_module == "VelmoraPlatform":
                used.setdefault(area, set()).add("platform")
            elif to_module == "VelmoraTrovik" and to_area and to_area != area:
                used.setdefault(area, set()).add(to_area)
            if to_module == "VelmoraPlatform" and area not in platform:
                problems.append(f"{where}: only {', '.join(sorted(platform)) or 'no area'} may include the platform module")
            elif to_module == "VelmoraTrovik" and to_area and to_area != area and to_area not in allowed[area]:
                if to_area in allowed and order.index(to_area) > order.index(area):
                    rule = f"{area} lies below {to_area}"
                elif to_area in reach(allowed, area):
                    rule = (f"the layer map does not let {area} include {to_area}; the build finds it only "
                            f"through an area {area} names: name {to_area} on the line of {area}")
                else:
                    rule = f"the layer map does not let {area} include {to_area}"
                problems.append(f"{where}: {rule}")
            elif to_module == "VelmoraTrovik" and to_area == area and area in inner and to_sub != sub:
                subs, below, _ = inner[area]
                if not sub:
                    # The top level includes the sub-folders it names.
                    if "" not in below or to_sub in below[""]:
                        continue
                    rule = f"the inner order of {area} does not let the top level of {area} include {area}/{to_sub}"
                    problems.append(f"{where}: {rule}")
                    continue
                if to_sub in below.get(sub, ()):
                    continue
                if sub in subs and to_sub in subs and subs.index(to_sub) > subs.index(sub):
                    rule = f"{area}/{sub} lies below {area}/{to_sub}"
                elif not to_sub and "" in below and sub in subs:
                    rule = f"{area}/{sub} lies below the top level of {area}"
                else:
                    named = f"{area}/{to_sub}" if to_sub else f"the top level of {area}"
                    rule = f"the inner order of {area} does not let {area}/{sub} include {named}"
                problems.append(f"{where}: {rule}")
    for folder in ("tests", "bench"):
        for path in code_files(os.path.join(root, folder)):
            with open(path, encoding="utf-8", errors="replace") as f:
                problems.extend(check_awaits(os.path.relpath(path, root).replace(os.sep, "/"), f.read()))
    if whole_tree and os.path.isdir(trovik):
        for area in order:
            if area in planned or not os.path.isdir(os.path.join(trovik, area)):
                continue
            named = allowed[area] | ({"platform"} if area in platform else set())
            for name in sorted(named - used.get(area, set())):
                problems.append(f"{map_path}: the line of {area} names {name}, which none of its files "
                                "includes; take it off the line")
    for name, files in sorted(allow_lists.items()):
        for rel in files:
            if name == "texts":
                if rel not in texts_seen:
                    problems.append(f"{rel}: allow-listed for a language switch but has none; remove the entry")
            elif name == "static":
                if rel not in static_seen:
                    problems.append(f"{rel}: allow-listed for a function-local static but keeps none that can "
                                    "change; remove the entry")
            elif (name, rel) not in seen:
                problems.append(f"{rel}: allow-listed for {name}( but no longer calls it; remove the entry")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--map", default=None)
    parser.add_argument("--allow", action="append", default=None, metavar="RULE=PATH")
    parser.add_argument("--partial-tree", action="store_true")
    args = parser.parse_args()
    map_path = args.map or os.path.join(args.root, "docs", "architecture.md")
    allow_lists = None
    if args.allow is not None:
        allow_lists = {}
        for entry in args.allow:
            if not entry:
                continue
            name, _, rel = entry.partition("=")
            if name and rel:
                allow_lists.setdefault(name, []).append(rel)
    try:
        problems = check(args.root, map_path, allow_lists, whole_tree=not args.partial_tree)
    except MapError as e:
        print(e, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} offence(s) against the layer map and its rules (docs/architecture.md)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
