"""Tests of scripts/check-layers.py on small trees of its own."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "scripts", "check-layers.py")
PROJECT_MAP = os.path.join(HERE, "..", "..", "docs", "architecture.md")

MAP = textwrap.dedent("""\
    # Architecture

    ```layers
    values:
    settings: values      # a comment
    audio: values settings
    museum:   # (planned) the idea museum
    app: values settings audio platform
    ```
    """)


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write("docs/architecture.md", MAP)
        for area in ("values", "settings", "audio", "app"):
            os.makedirs(os.path.join(self.root, "src/VelmoraTrovik", area))
        self.write("src/VelmoraTrovik/values/Tier.h", "#pragma once\n")
        self.write("src/VelmoraTrovik/settings/AppSettings.h",
                   '#pragma once\n#include "VelmoraTrovik/values/Tier.h"\n#include <QString>\n')
        self.write("src/VelmoraTrovik/audio/Capture.cpp",
                   '#include "VelmoraTrovik/audio/Capture.h"\n#include "VelmoraTrovik/settings/AppSettings.h"\n'
                   '#include "VelmoraBase/audio/WavFile.h"\n')
        self.write("src/VelmoraTrovik/app/TrovikApp.cpp",
                   '#include "VelmoraTrovik/audio/Capture.h"\n#include "VelmoraPlatform/audio/Pulse.h"\n')
        # Each line names only areas its files include.
        self.write("src/VelmoraTrovik/audio/Tiers.cpp", '#include "VelmoraTrovik/values/Tier.h"\n')
        self.write("src/VelmoraTrovik/app/Settings.cpp",
                   '#include "VelmoraTrovik/values/Tier.h"\n#include "VelmoraTrovik/settings/AppSettings.h"\n')
        self.write("src/VelmoraPlatform/audio/Pulse.cpp", '#include "VelmoraBase/audio/AudioFormat.h"\n')
        self.write("src/VelmoraBase/audio/WavFile.cpp", '#include "VelmoraBase/audio/WavFile.h"\n')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def run_checker(self, allow=()):
        # The built-in allow-lists name the project's own files: these trees get their own.
        arguments = [sys.executable, CHECKER, "--root", self.root, "--allow", ""]
        for entry in allow:
            arguments += ["--allow", entry]
        done = subprocess.run(arguments, capture_output=True, text=True)
        return done.returncode, done.stderr

    def check_each(self, cases):
        """Checks the tree with each case's file written in turn: (name, path,
        text, the offence it must report or None for none)."""
        for name, path, text, expected in cases:
            with self.subTest(name):
                self.write(path, text)
                status, output = self.run_checker()
                os.remove(os.path.join(self.root, path))
                if expected is None:
                    self.assertEqual((status, output), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(expected, output)

    def check_each_in_longsession(self, cases):
        """check_each in a tree with the long-session area, where the session's
        phase and its owners live."""
        self.write("docs/architecture.md", MAP.replace("app: values", "longsession:\napp: values"))
        os.makedirs(os.path.join(self.root, "src/VelmoraTrovik/longsession"))
        self.check_each(cases)

    def test_a_tree_that_keeps_to_the_map_passes(self):
        self.assertEqual(self.run_checker(), (0, ""))

    def test_each_broken_rule_fails_naming_file_line_and_rule(self):
        cases = [
            ("a back edge", "src/VelmoraTrovik/settings/Derived.cpp",
             '#include <QObject>\n#include "VelmoraTrovik/audio/Capture.h"\n',
             "src/VelmoraTrovik/settings/Derived.cpp:2: includes VelmoraTrovik/audio/Capture.h: settings lies below audio"),
            ("an edge between areas the map leaves apart", "src/VelmoraTrovik/values/Mode.h",
             '#include "VelmoraTrovik/settings/AppSettings.h"\n',
             "src/VelmoraTrovik/values/Mode.h:1: includes VelmoraTrovik/settings/AppSettings.h: values lies below settings"),
            ("the platform outside the rooms that bind it", "src/VelmoraTrovik/audio/Devices.cpp",
             '\n\n#include "VelmoraPlatform/audio/Pulse.h"\n',
             "src/VelmoraTrovik/audio/Devices.cpp:3: includes VelmoraPlatform/audio/Pulse.h: only app may include the platform module"),
            ("a base module reaching up", "src/VelmoraBase/core/Bad.h",
             '#include "VelmoraTrovik/values/Tier.h"\n',
             "src/VelmoraBase/core/Bad.h:1: includes VelmoraTrovik/values/Tier.h: VelmoraBase may not include VelmoraTrovik"),
            ("the platform reaching the application", "src/VelmoraPlatform/audio/Bad.cpp",
             '#  include "VelmoraTrovik/audio/Capture.h"\n',
             "src/VelmoraPlatform/audio/Bad.cpp:1: includes VelmoraTrovik/audio/Capture.h: VelmoraPlatform may not include VelmoraTrovik"),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                self.write(path, text)
                status, output = self.run_checker()
                os.remove(os.path.join(self.root, path))
                self.assertEqual(status, 1)
                self.assertIn(expected, output)

    def test_the_map_and_the_tree_must_name_the_same_areas(self):
        os.makedirs(os.path.join(self.root, "src/VelmoraTrovik/panel"))
        status, output = self.run_checker()
        self.assertEqual(status, 1)
        self.assertIn("src/VelmoraTrovik/panel: area missing from the layer map", output)
        os.rmdir(os.path.join(self.root, "src/VelmoraTrovik/panel"))
        self.write("docs/architecture.md", MAP.replace("app: values", "hotkeys: values\napp: values"))
        status, output = self.run_checker()
        self.assertEqual(status, 1)
        self.assertIn("the layer map lists hotkeys, which has no folder", output)

    def test_a_map_that_points_upwards_is_refused(self):
        cases = [
            ("an area naming one above it", MAP.replace("settings: values", "settings: values audio"),
             "layers line 2: settings names audio, which is not listed below it"),
            ("an area listed twice", MAP.replace("app: values", "audio: values\napp: values"),
             "layers line 5: audio is listed twice"),
            ("a star instead of the areas", MAP.replace("app: values settings audio platform", "app: * platform"),
             "layers line 5: app names * instead of the areas it uses"),
            ("no map at all", "# Architecture\n", "no ```layers block"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.write("docs/architecture.md", text)
                status, output = self.run_checker()
                self.assertEqual(status, 2)
                self.assertIn(expected, output)

    def test_a_line_naming_an_area_its_files_never_include_fails(self):
        cases = [
            ("an area no file of it includes", "src/VelmoraTrovik/audio/Tiers.cpp",
             "the line of audio names values, which none of its files includes"),
            ("the platform no file of it includes", "src/VelmoraTrovik/app/TrovikApp.cpp",
             "the line of app names platform, which none of its files includes"),
        ]
        for name, path, expected in cases:
            with self.subTest(name):
                with open(os.path.join(self.root, path), encoding="utf-8") as f:
                    kept = f.read()
                self.write(path, "\n".join(line for line in kept.splitlines()
                                           if "values/" not in line and "Platform" not in line) + "\n")
                status, output = self.run_checker()
                # A tree of probes holds only some files: there the names may wait.
                done = subprocess.run([sys.executable, CHECKER, "--root", self.root, "--allow", "", "--partial-tree"],
                                      capture_output=True, text=True)
                self.write(path, kept)
                self.assertEqual(status, 1)
                self.assertIn(expected, output)
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_a_planned_area_may_wait_for_its_folder_but_not_keep_its_mark(self):
        # The map's museum line is planned and has no folder: the tree passes (see the first test).
        os.makedirs(os.path.join(self.root, "src/VelmoraTrovik/museum"))
        status, output = self.run_checker()
        self.assertEqual(status, 1)
        self.assertIn("src/VelmoraTrovik/museum: the layer map still marks museum planned; remove the mark", output)
        self.write("docs/architecture.md", MAP.replace("   # (planned) the idea museum", "   # the idea museum"))
        self.assertEqual(self.run_checker(), (0, ""))
        os.rmdir(os.path.join(self.root, "src/VelmoraTrovik/museum"))
        status, output = self.run_checker()
        self.assertEqual(status, 1)
        self.assertIn("the layer map lists museum, which has no folder", output)

    def test_the_interface_language_and_shared_instances_belong_to_settings_and_app(self):
        language = "calls currentAppLanguage(: only settings and app read the interface language"
        shared = "calls shared(: only settings and app reach a shared instance"
        cases = [
            # (name, path, text, expected offence or None)
            ("the language read by an area", "src/VelmoraTrovik/audio/Notice.cpp",
             "QString t = text(SettingsL10n::currentAppLanguage());\n",
             "src/VelmoraTrovik/audio/Notice.cpp:1: " + language),
            ("the language read by a base module", "src/VelmoraBase/core/Texts.cpp",
             "\nauto l = currentAppLanguage ();\n", "src/VelmoraBase/core/Texts.cpp:2: " + language),
            ("the language read by settings", "src/VelmoraTrovik/settings/L10n.cpp",
             "AppLanguage SettingsL10n::currentAppLanguage() { return read(); }\n", None),
            ("the language read by app", "src/VelmoraTrovik/app/Menu.cpp", "f(SettingsL10n::currentAppLanguage());\n", None),
            ("the language named in a comment", "src/VelmoraTrovik/audio/Doc.h",
             "// falls back to SettingsL10n::currentAppLanguage() when empty\n", None),
            ("a shared instance called by an area", "src/VelmoraTrovik/audio/Use.cpp",
             "int main() {\n    Lease::shared().take();\n}\n", "src/VelmoraTrovik/audio/Use.cpp:2: " + shared),
            ("a shared instance returned by an area", "src/VelmoraTrovik/audio/Forward.cpp",
             "Lease& lease() { return Lease::shared(); }\n", "src/VelmoraTrovik/audio/Forward.cpp:1: " + shared),
            ("a shared instance called by a base module", "src/VelmoraBase/core/Post.cpp",
             "    NotificationCenter::shared().post(name);\n", "src/VelmoraBase/core/Post.cpp:1: " + shared),
            ("an accessor defined where it is declared", "src/VelmoraTrovik/audio/Lease.cpp",
             "Lease& Lease::shared()\n{\n    return *instance;\n}\n", None),
            ("an accessor with arguments defined", "src/VelmoraBase/core/Collator.cpp",
             "const Collator& Collator::shared(const QString& locale, Options options)\n", None),
            ("a shared instance called by app", "src/VelmoraTrovik/app/Build.cpp", "Lease::shared().take();\n", None),
            ("a shared instance called by settings", "src/VelmoraTrovik/settings/Keys.cpp",
             "KeyStore::shared().read();\n", None),
        ]
        self.check_each(cases)

    def test_the_system_clock_the_gate_file_system_and_the_session_model_belong_to_app(self):
        clock = "calls clock(: only app picks the system clock"
        files = "calls gateFiles(: only app builds the deletion gate's file system"
        writer = "names LongSessionSessionModel: only the long-session roads and app write the session model"
        screen = "names LongSessionViewModel: a road reads and writes LongSessionSessionModel"
        cases = [
            # (name, path, text, expected offence or None)
            ("a default argument in an area's header", "src/VelmoraTrovik/audio/Meter.h",
             "explicit Meter(Clock& clock = Clock::system());\n", "src/VelmoraTrovik/audio/Meter.h:1: " + clock),
            ("a fallback in a base module", "src/VelmoraBase/net/Client.cpp",
             "\nClock& c = m_clock ? *m_clock : Clock::system();\n", "src/VelmoraBase/net/Client.cpp:2: " + clock),
            ("the clock read by settings", "src/VelmoraTrovik/settings/Store.cpp",
             "Store s(path, Clock::system());\n", "src/VelmoraTrovik/settings/Store.cpp:1: " + clock),
            ("the clock's own definition", "src/VelmoraBase/core/Clock.cpp",
             "Clock& Clock::system()\n{\n    return instance;\n}\n", None),
            ("the clock picked by app", "src/VelmoraTrovik/app/Services.cpp", "    , clock(Clock::system())\n", None),
            ("the gate's file system reached by an area", "src/VelmoraTrovik/audio/Remove.cpp",
             "gate.remove(path, GateFileManager::standard());\n", "src/VelmoraTrovik/audio/Remove.cpp:1: " + files),
            ("the gate's file system built by app", "src/VelmoraTrovik/app/Files.cpp",
             "auto& f = GateFileManager::standard();\n", None),
            ("the session model held below app", "src/VelmoraTrovik/audio/Pane.h",
             "\n    LongSessionSessionModel& screen;\n", "src/VelmoraTrovik/audio/Pane.h:2: " + writer),
            ("the session model included below app", "src/VelmoraTrovik/settings/Strip.cpp",
             '#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"\n',
             "src/VelmoraTrovik/settings/Strip.cpp:1: " + writer),
            ("the session model built by app", "src/VelmoraTrovik/app/Assembly.cpp",
             "auto model = std::make_unique<LongSessionSessionModel>(base);\n", None),
            ("the screen read by a view", "src/VelmoraTrovik/audio/Pane.cpp",
             "void show(const LongSessionViewModel& screen);\n", None),
            # Last: the area's folder stays behind, and the small map has no such area.
            ("the screen read by a road", "src/VelmoraTrovik/longsession/Road.cpp",
             "\nbool live(const LongSessionViewModel& screen);\n",
             "src/VelmoraTrovik/longsession/Road.cpp:2: " + screen),
        ]
        self.check_each(cases)

    def test_the_owners_set_is_named_by_the_composition_root_alone(self):
        offence = "names LongSessionSessionOwners: only the composition root (the coordinator) holds the owners' set"
        road = "src/VelmoraTrovik/longsession/LongSessionFileImport.h"
        cases = [
            ("a road holding the set", road, "\n    LongSessionSessionOwners& m_owners;\n", road + ":2: " + offence),
            ("a road including it", "src/VelmoraTrovik/longsession/LongSessionManualNotes.cpp",
             '#include "VelmoraTrovik/longsession/LongSessionSessionOwners.h"\n',
             "src/VelmoraTrovik/longsession/LongSessionManualNotes.cpp:1: " + offence),
            ("a road holding the fan-out", road, "    LongSessionOwnerFanOut& m_owners;\n", None),
            ("the coordinator", "src/VelmoraTrovik/longsession/LongSessionCoordinatorLiveRecording.cpp",
             "m_owners->sessionForgotten(); // LongSessionSessionOwners\nLongSessionSessionOwners& set = *m_owners;\n",
             None),
            ("the set's own header", "src/VelmoraTrovik/longsession/LongSessionSessionOwners.h",
             "class LongSessionSessionOwners final : public LongSessionOwnerFanOut { };\n", None),
        ]
        self.check_each_in_longsession(cases)

    def test_the_owners_key_fixture_is_named_in_the_sources_only_as_the_keys_friend(self):
        offence = "names LongSessionOwnersTestFixture: the owners' key lets the tests' fixture"
        key = "src/VelmoraTrovik/longsession/LongSessionOwnerKey.h"
        friend = "class LongSessionOwnerKey {\n    friend struct LongSessionOwnersTestFixture;\n};\n"
        cases = [
            ("the key's friend declaration", key, friend, None),
            ("a fixture defined by a road", "src/VelmoraTrovik/longsession/Road.cpp",
             "\nstruct LongSessionOwnersTestFixture {\n    static LongSessionOwnerKey key() { return {}; }\n};\n",
             "src/VelmoraTrovik/longsession/Road.cpp:2: " + offence),
            ("a fixture defined in another module", "src/VelmoraBase/core/Mint.h",
             "namespace velmora {\nstruct LongSessionOwnersTestFixture\n{\n};\n}\n",
             "src/VelmoraBase/core/Mint.h:2: " + offence),
            ("the friend declared in another class", "src/VelmoraTrovik/longsession/Other.h",
             friend, "src/VelmoraTrovik/longsession/Other.h:2: " + offence),
            ("the key defining it beside its friend", key,
             friend + "struct LongSessionOwnersTestFixture { };\n", key + ":4: " + offence),
            ("a comment about it", "src/VelmoraTrovik/longsession/Road.h",
             "// Not LongSessionOwnersTestFixture: the roads get their owners.\n", None),
        ]
        self.check_each_in_longsession(cases)

    def test_the_allow_list_lets_todays_callers_be_until_they_stop(self):
        self.write("src/VelmoraTrovik/audio/Notice.cpp", "f(SettingsL10n::currentAppLanguage());\n")
        self.write("src/VelmoraTrovik/audio/Use.cpp", "Lease::shared().take();\n")
        allow = ("currentAppLanguage=src/VelmoraTrovik/audio/Notice.cpp", "shared=src/VelmoraTrovik/audio/Use.cpp")
        self.assertEqual(self.run_checker(allow), (0, ""))
        # Each list covers its own rule only.
        status, output = self.run_checker(("currentAppLanguage=src/VelmoraTrovik/audio/Use.cpp",))
        self.assertEqual(status, 1)
        self.assertIn("src/VelmoraTrovik/audio/Use.cpp:1: calls shared(", output)
        self.assertIn("src/VelmoraTrovik/audio/Notice.cpp:1: calls currentAppLanguage(", output)
        # An entry whose file stopped calling must go.
        self.write("src/VelmoraTrovik/audio/Notice.cpp", "f(language());\n")
        status, output = self.run_checker(allow)
        self.assertEqual(status, 1)
        self.assertIn("src/VelmoraTrovik/audio/Notice.cpp: allow-listed for currentAppLanguage( but no longer calls it",
                      output)

    def test_a_function_local_static_that_can_change_is_refused_outside_app_and_base(self):
        refused = "keeps a function-local static that can change"
        cases = [
            # (name, path, text, expected offence or None)
            ("a client kept by an area", "src/VelmoraTrovik/audio/Client.cpp",
             "HttpClient& client(Clock& clock)\n{\n    static HttpClient* const c = new HttpClient(clock);\n"
             "    return *c;\n}\n",
             "src/VelmoraTrovik/audio/Client.cpp:3: " + refused + " (static HttpClient* const c)"),
            ("a gate built by an area", "src/VelmoraTrovik/audio/Gate.cpp",
             "GateFileManager& files()\n{\n    static GateFileManager files([] { return AppLanguage::en; });\n"
             "    return files;\n}\n", "src/VelmoraTrovik/audio/Gate.cpp:3: " + refused),
            ("a lock in a header's inline body", "src/VelmoraTrovik/settings/Lock.h",
             "struct Locks {\n    static std::mutex& lock()\n    {\n        static std::mutex m;\n"
             "        return m;\n    }\n};\n", "src/VelmoraTrovik/settings/Lock.h:4: " + refused),
            ("a slot in a lambda at namespace scope", "src/VelmoraTrovik/audio/Slot.cpp",
             "namespace {\nconst auto slot = [] {\n    static std::function<void()> provider;\n"
             "    return &provider;\n};\n}\n", "src/VelmoraTrovik/audio/Slot.cpp:3: " + refused),
            ("a pointer that can be moved", "src/VelmoraPlatform/audio/Last.cpp",
             "void f()\n{\n    static const Device* last = nullptr;\n}\n",
             "src/VelmoraPlatform/audio/Last.cpp:3: " + refused),
            ("a pattern that is not const", "src/VelmoraTrovik/values/Match.cpp",
             "bool f(const QString& t)\n{\n    static QRegularExpression re(QStringLiteral(\"a+\"));\n"
             "    return re.match(t).hasMatch();\n}\n", "src/VelmoraTrovik/values/Match.cpp:3: " + refused),
            ("a const table", "src/VelmoraTrovik/audio/Table.cpp",
             "QString f(int i)\n{\n    static const QHash<int, QString> names = { { 1, u\"one\"_s } };\n"
             "    static const QRegularExpression word(QStringLiteral(\"\\\\w+\"));\n"
             "    static const char* const labels[] = { \"a\", \"b\" };\n"
             "    static constexpr int limit = 3;\n    return names.value(i);\n}\n", None),
            ("a plain counter and a const object made once", "src/VelmoraTrovik/audio/Count.cpp",
             "int f()\n{\n    static int calls = 0;\n    static const auto start = now();\n    return ++calls;\n}\n",
             None),
            ("statics of a class and of the file", "src/VelmoraTrovik/audio/Members.cpp",
             "namespace {\nstatic Registry registry;\n}\nstruct S {\n    static Foo shared;\n"
             "    static inline Foo other;\n};\n", None),
            ("a static named in a comment or a string", "src/VelmoraTrovik/audio/Doc.cpp",
             "void f()\n{\n    // static Foo kept;\n    log(\"static Foo kept;\");\n}\n", None),
            ("the composition root", "src/VelmoraTrovik/app/Root.cpp",
             "Clock& c()\n{\n    static SystemClock clock;\n    return clock;\n}\n", None),
            ("a building block", "src/VelmoraBase/core/Clock.cpp",
             "Clock& Clock::system()\n{\n    static SystemClock clock;\n    return clock;\n}\n", None),
        ]
        self.check_each(cases)

    def test_a_language_switch_or_a_local_picker_outside_the_texts_files_is_refused(self):
        switch = ("QString title(AppLanguage language)\n{\n    switch (language) {\n"
                  "    case AppLanguage::zhCN:\n        return QStringLiteral(\"录音\");\n"
                  "    default:\n        return QStringLiteral(\"Recording\");\n    }\n}\n")
        picker = "QString pick(AppLanguage language, const char* zhCN, const char* zhTW, const char* en);\n"
        wide = "static QString pick(velmora::AppLanguage l, const char16_t* a, const char16_t* b, const char16_t* c)\n"
        cases = [
            ("a switch in a view", "src/VelmoraTrovik/audio/Meter.cpp", switch,
             "src/VelmoraTrovik/audio/Meter.cpp:4: switches on the language by hand"),
            ("a picker of its own", "src/VelmoraTrovik/audio/Meter.cpp", picker,
             "src/VelmoraTrovik/audio/Meter.cpp:1: writes a picker of its own"),
            ("a picker over wide literals", "src/VelmoraTrovik/app/Banner.h", wide,
             "src/VelmoraTrovik/app/Banner.h:1: writes a picker of its own"),
            ("a switch in another module", "src/VelmoraPlatform/audio/Names.cpp", switch,
             "src/VelmoraPlatform/audio/Names.cpp:4: switches on the language by hand"),
            ("the area's texts file", "src/VelmoraTrovik/audio/AudioTexts.cpp", switch + picker, None),
            ("a texts file in parts", "src/VelmoraTrovik/audio/AudioL10nMeter.cpp", switch, None),
            ("the building blocks, where the one picker lives", "src/VelmoraBase/core/Picker.h", switch + picker, None),
            ("a call of the one picker", "src/VelmoraTrovik/audio/Meter.cpp",
             'QString t(AppLanguage l) { return localizedLiteral(l, "录音", "錄音", "Recording"); }\n', None),
            ("words in comments and literals", "src/VelmoraTrovik/audio/Meter.cpp",
             '// case AppLanguage::zhCN\nconst char* s = "case AppLanguage::en";\n', None),
            ("a choice between two texts", "src/VelmoraTrovik/audio/Meter.cpp",
             'QString s = l == AppLanguage::en ? QStringLiteral("chars") : QStringLiteral("字");\n',
             "src/VelmoraTrovik/audio/Meter.cpp:1: switches on the language by hand"),
            ("a choice whose texts follow on later lines", "src/VelmoraTrovik/audio/Meter.cpp",
             '\nconst QString label = (language != AppLanguage::en)\n    ? u"总览"_s\n    : u"Summary"_s;\n',
             "src/VelmoraTrovik/audio/Meter.cpp:2: switches on the language by hand"),
            ("a choice between numbers", "src/VelmoraTrovik/audio/Meter.cpp",
             'int width(AppLanguage l) { return l == AppLanguage::en ? 340 : 280; }\nQString t = u"x"_s;\n', None),
            ("a condition that returns a text", "src/VelmoraTrovik/audio/Meter.cpp",
             'QString t(AppLanguage l)\n{\n    if (l == AppLanguage::en)\n        return QStringLiteral("Step");\n'
             '    return QStringLiteral("步");\n}\n',
             "src/VelmoraTrovik/audio/Meter.cpp:3: switches on the language by hand"),
            ("the language on the right, in braces, among other conditions", "src/VelmoraTrovik/audio/Meter.cpp",
             'QString t(AppLanguage l, int n)\n{\n    if (n > 0 && AppLanguage::zhTW != l) {\n'
             '        return QString::number(n) + u" 处";\n    }\n    return {};\n}\n',
             "src/VelmoraTrovik/audio/Meter.cpp:3: switches on the language by hand"),
            ("a provider's language that returns a text", "src/VelmoraTrovik/audio/Meter.cpp",
             'QString t() const\n{\n    if (m_language() == velmora::AppLanguage::en) return tr("x");\n    return {};\n}\n',
             "src/VelmoraTrovik/audio/Meter.cpp:3: switches on the language by hand"),
            ("a condition that returns a number", "src/VelmoraTrovik/audio/Meter.cpp",
             'int width(AppLanguage l)\n{\n    if (l == AppLanguage::en)\n        return 340;\n    return 280;\n}\n'
             'QString t = u"x"_s;\n', None),
            ("a condition that goes on before it returns", "src/VelmoraTrovik/audio/Meter.cpp",
             'QString t(AppLanguage l)\n{\n    if (l == AppLanguage::en)\n        log("x");\n'
             '    return localizedLiteral(l, "录音", "錄音", "Recording");\n}\n', None),
            ("a condition whose other branch is the statement after it", "src/VelmoraTrovik/audio/Meter.cpp",
             'QString t(AppLanguage l, int n)\n{\n    if (l == AppLanguage::en || n < 10000)\n'
             '        return QString::number(n);\n'
             '    return QString::number(n / 10000) + QStringLiteral(" 万");\n}\n',
             "src/VelmoraTrovik/audio/Meter.cpp:3: switches on the language by hand"),
            ("a block on the language, then a character literal", "src/VelmoraTrovik/audio/Meter.cpp",
             'QString t(AppLanguage l, QString s)\n{\n    if (l == AppLanguage::en) {\n        s.clear();\n'
             '        return s;\n    }\n    if (s.startsWith(QLatin1Char(\'~\')))\n        s.remove(0, 1);\n'
             '    return s;\n}\n',
             "src/VelmoraTrovik/audio/Meter.cpp:3: switches on the language by hand"),
            ("a condition on the language, a literal two statements after",
             "src/VelmoraTrovik/audio/Meter.cpp",
             'int width(AppLanguage l)\n{\n    if (l == AppLanguage::en)\n        return 340;\n    log(l);\n'
             '    return QString(u"x"_s).size();\n}\n', None),
        ]
        self.check_each(cases)

    def test_an_awaited_call_with_a_braced_initializer_or_a_copying_lambda_is_refused_everywhere(self):
        braced = "awaits a call with a braced initializer argument, which GCC 12 miscompiles"
        copied = "awaits a call with a lambda that captures by value, which GCC 12 destroys twice"
        cases = [
            # (name, path, text, offence and its line, or None)
            ("an empty list first", "src/VelmoraTrovik/audio/Scan.cpp",
             "Task<R> s()\n{\n    R r = co_await complete({}, 2 + n);\n    co_return r;\n}\n", (braced, 3)),
            ("a list on a later line of the call", "src/VelmoraTrovik/audio/Scan.cpp",
             "co_await report(run, steps,\n    {}, stage);\n", (braced, 1)),
            ("a type built with braces", "src/VelmoraBase/core/Run.cpp",
             "auto r = co_await tasks.run<bool>(id, Deadlines {}, std::move(op));\n", (braced, 1)),
            ("a list handed to a call among the arguments", "src/VelmoraTrovik/audio/Scan.cpp",
             "co_await report(run, items(plans, {}, units), stage);\n", (braced, 1)),
            ("a member through a pointer", "src/VelmoraTrovik/app/Warm.cpp",
             "(void)co_await self->m_pool.prepare({ .model = m });\n", (braced, 1)),
            ("a test", "tests/VelmoraTrovik/audio/ScanTests.cpp", "out->emplace(co_await loop(*l, {}, clock));\n",
             (braced, 1)),
            ("a bench", "bench/ScanBench.cpp", "\n\nco_await loop({1, 2});\n", (braced, 3)),
            ("after character literals and digit separators", "src/VelmoraTrovik/audio/Scan.cpp",
             "bool dash = id.contains(u'-');\nint n = 1'000;\nco_await f({});\n", (braced, 3)),
            ("a plain argument", "src/VelmoraTrovik/audio/Scan.cpp", "R r = co_await f(x);\n", None),
            ("a task built in a statement of its own", "src/VelmoraTrovik/audio/Scan.cpp",
             "auto completing = complete({}, 2 + n);\nR r = co_await std::move(completing);\n", None),
            ("a lambda that captures only by reference", "src/VelmoraTrovik/audio/Scan.cpp",
             "co_await spawn([this, &x](Token t) -> QCoro::Task<> { co_return; }, x);\n"
             "co_await when([&] { return ready; });\n", None),
            ("a lambda that copies what it captures", "src/VelmoraTrovik/audio/Load.cpp",
             "Index index = co_await runBlocking([path, token] { return read(path, token); });\n",
             (copied, 1)),
            ("a lambda that copies everything", "src/VelmoraTrovik/audio/Load.cpp",
             "\nco_await runBlocking([=]() mutable { return read(path); });\n", (copied, 2)),
            ("a lambda that moves a value in", "tests/VelmoraTrovik/audio/LoadTests.cpp",
             "co_await runBlocking([&, held = std::move(file)] { return held.size(); });\n", (copied, 1)),
            ("a named lambda", "src/VelmoraTrovik/audio/Load.cpp",
             "auto load = [path] { return read(path); };\nco_await runBlocking(std::move(load));\n", None),
            ("braces in a comment, a literal or after the call", "src/VelmoraTrovik/audio/Scan.cpp",
             'co_await f("{}", \'{\'); // co_await f({})\nif (co_await g(x)) {\n}\n', None),
        ]
        self.check_each([(name, path, text, None if expected is None else f"{path}:{expected[1]}: {expected[0]}")
                         for name, path, text, expected in cases])

    def test_the_allow_list_of_language_switches_covers_its_files_until_they_have_none(self):
        self.write("src/VelmoraTrovik/audio/Locale.cpp", "switch (l) {\ncase AppLanguage::en:\n    break;\n}\n")
        self.assertEqual(self.run_checker(allow=["texts=src/VelmoraTrovik/audio/Locale.cpp"]), (0, ""))
        self.write("src/VelmoraTrovik/audio/Locale.cpp", 'QString tag() { return QStringLiteral("en-US"); }\n')
        status, output = self.run_checker(allow=["texts=src/VelmoraTrovik/audio/Locale.cpp"])
        self.assertEqual(status, 1)
        self.assertIn("src/VelmoraTrovik/audio/Locale.cpp: allow-listed for a language switch but has none", output)

    def test_the_allow_list_of_statics_covers_its_files_until_they_keep_none(self):
        self.write("src/VelmoraTrovik/audio/Cache.cpp", "Cache& cache()\n{\n    static Cache c;\n    return c;\n}\n")
        self.assertEqual(self.run_checker(("static=src/VelmoraTrovik/audio/Cache.cpp",)), (0, ""))
        status, output = self.run_checker()
        self.assertEqual(status, 1)
        self.assertIn("src/VelmoraTrovik/audio/Cache.cpp:3: keeps a function-local static that can change", output)
        self.write("src/VelmoraTrovik/audio/Cache.cpp", "Cache& cache(Cache& given)\n{\n    return given;\n}\n")
        status, output = self.run_checker(("static=src/VelmoraTrovik/audio/Cache.cpp",))
        self.assertEqual(status, 1)
        self.assertIn("src/VelmoraTrovik/audio/Cache.cpp: allow-listed for a function-local static but keeps none",
                      output)


class ProjectTree(unittest.TestCase):
    """The project's own tree with its built-in allow-lists."""

    def test_the_project_tree_keeps_to_every_rule(self):
        done = subprocess.run([sys.executable, CHECKER], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_every_allow_listed_static_and_language_switch_says_why(self):
        spec = importlib.util.spec_from_file_location("check_layers", CHECKER)
        checker = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(checker)
        for path, reason in list(checker.STATIC_ALLOW_LIST.items()) + list(checker.TEXTS_ALLOW_LIST.items()):
            with self.subTest(path):
                self.assertGreater(len(reason.split()), 4)


INNER_MAP = textwrap.dedent("""\
    # Architecture

    ```layers
    values:
    settings: values
    sessions: values settings
    live: values settings sessions
    ```

    ```layers-inside
    sessions/store:
    sessions/insights: store
    sessions/analysis: store insights
    ```
    """)


class InnerOrderCheck(unittest.TestCase):
    """An area that orders its sub-folders: sessions/ with store, insights and analysis."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write("docs/architecture.md", INNER_MAP)
        self.write("src/VelmoraTrovik/values/Tier.h", "#pragma once\n")
        self.write("src/VelmoraTrovik/settings/AppSettings.h", '#include "VelmoraTrovik/values/Tier.h"\n')
        self.write("src/VelmoraTrovik/sessions/store/Store.h", '#include "VelmoraTrovik/settings/AppSettings.h"\n')
        self.write("src/VelmoraTrovik/sessions/insights/Insights.cpp",
                   '#include "VelmoraTrovik/sessions/insights/Insights.h"\n#include "VelmoraTrovik/sessions/store/Store.h"\n')
        self.write("src/VelmoraTrovik/sessions/analysis/Run.cpp",
                   '#include "VelmoraTrovik/sessions/insights/Insights.h"\n#include "VelmoraTrovik/sessions/store/Store.h"\n')
        self.write("src/VelmoraTrovik/live/Coordinator.cpp",
                   '#include "VelmoraTrovik/sessions/analysis/Run.h"\n#include "VelmoraTrovik/sessions/store/Store.h"\n')
        self.write("src/VelmoraTrovik/live/Settings.cpp",
                   '#include "VelmoraTrovik/values/Tier.h"\n#include "VelmoraTrovik/settings/AppSettings.h"\n')
        self.write("src/VelmoraTrovik/sessions/store/Tiers.cpp", '#include "VelmoraTrovik/values/Tier.h"\n')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def run_checker(self):
        done = subprocess.run([sys.executable, CHECKER, "--root", self.root, "--allow", ""],
                              capture_output=True, text=True)
        return done.returncode, done.stderr

    def test_a_tree_that_keeps_to_the_inner_order_passes(self):
        self.assertEqual(self.run_checker(), (0, ""))

    def test_each_broken_inner_rule_fails_naming_file_line_and_rule(self):
        cases = [
            ("the store reaching up to the analysis", "src/VelmoraTrovik/sessions/store/Up.cpp",
             '#include "VelmoraTrovik/sessions/store/Store.h"\n#include "VelmoraTrovik/sessions/analysis/Run.h"\n',
             "src/VelmoraTrovik/sessions/store/Up.cpp:2: includes VelmoraTrovik/sessions/analysis/Run.h: "
             "sessions/store lies below sessions/analysis"),
            ("insights reaching up to the analysis", "src/VelmoraTrovik/sessions/insights/Up.h",
             '#include "VelmoraTrovik/sessions/analysis/Run.h"\n',
             "src/VelmoraTrovik/sessions/insights/Up.h:1: includes VelmoraTrovik/sessions/analysis/Run.h: "
             "sessions/insights lies below sessions/analysis"),
            ("a header at the top of the area", "src/VelmoraTrovik/sessions/Loose.h", "#pragma once\n",
             "src/VelmoraTrovik/sessions/Loose.h: sessions orders its sub-folders; the file belongs in one of them"),
            ("a sub-folder the order leaves out", "src/VelmoraTrovik/sessions/extra/Extra.h", "#pragma once\n",
             "src/VelmoraTrovik/sessions/extra: folder missing from the inner order of sessions"),
            ("a sub-folder including the top of its area", "src/VelmoraTrovik/sessions/analysis/Top.cpp",
             '#include "VelmoraTrovik/sessions/Loose.h"\n',
             "includes VelmoraTrovik/sessions/Loose.h: the inner order of sessions does not let "
             "sessions/analysis include the top level of sessions"),
            ("the stored sessions reaching the live road", "src/VelmoraTrovik/sessions/store/Live.cpp",
             '#include "VelmoraTrovik/live/Coordinator.h"\n',
             "src/VelmoraTrovik/sessions/store/Live.cpp:1: includes VelmoraTrovik/live/Coordinator.h: "
             "sessions lies below live"),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                self.write(path, text)
                status, output = self.run_checker()
                os.remove(os.path.join(self.root, path))
                if not os.listdir(os.path.dirname(os.path.join(self.root, path))):
                    os.rmdir(os.path.dirname(os.path.join(self.root, path)))
                self.assertEqual(status, 1)
                self.assertIn(expected, output)

    def test_an_include_the_build_finds_only_through_another_area_is_refused(self):
        # live names sessions, which names settings: the build lets live see
        # settings, the map does not.
        self.write("docs/architecture.md", INNER_MAP.replace("live: values settings sessions", "live: values sessions"))
        self.write("src/VelmoraTrovik/live/Settings.cpp", '#include "VelmoraTrovik/values/Tier.h"\n')
        status, output = self.run_checker()
        self.assertEqual(status, 0, output)
        self.write("src/VelmoraTrovik/live/Settings.cpp", '#include "VelmoraTrovik/settings/AppSettings.h"\n')
        status, output = self.run_checker()
        self.assertEqual(status, 1)
        self.assertIn("src/VelmoraTrovik/live/Settings.cpp:1: includes VelmoraTrovik/settings/AppSettings.h: the layer "
                      "map does not let live include settings; the build finds it only through an area live names",
                      output)

    def test_an_inner_order_that_points_upwards_or_names_no_area_is_refused(self):
        cases = [
            ("a folder naming one above it", INNER_MAP.replace("sessions/insights: store", "sessions/insights: store analysis"),
             "layers-inside line 2: sessions/insights names analysis, which is not listed below it in sessions"),
            ("a folder listed twice", INNER_MAP.replace("sessions/analysis:", "sessions/store:\nsessions/analysis:"),
             "layers-inside line 3: sessions/store is listed twice"),
            ("an area the map does not list", INNER_MAP.replace("sessions/store:", "museum/store:"),
             "layers-inside line 1: museum is not an area of the layer map"),
            ("a line without a folder", INNER_MAP.replace("sessions/store:", "sessions:"),
             "layers-inside line 1: sessions is not 'area/folder'"),
            ("a folder built without widgets naming the views",
             INNER_MAP.replace("sessions/insights: store", "sessions/insights: store  # (views) the insight panel"),
             "layers-inside line 3: sessions/analysis names insights, one of the views, but is not marked (views)"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.write("docs/architecture.md", text)
                status, output = self.run_checker()
                self.assertEqual(status, 2)
                self.assertIn(expected, output)
        self.write("docs/architecture.md", INNER_MAP.replace("sessions/analysis: store insights\n",
                                                             "sessions/analysis: store insights\nsessions/archive: analysis\n"))
        status, output = self.run_checker()
        self.assertEqual(status, 1)
        self.assertIn("the inner order of sessions lists archive, which has no folder", output)


    def test_a_top_level_above_the_sub_folders_includes_only_what_it_names(self):
        # sessions/ keeps a frame of its own at its top, over insights and
        # analysis (and through them the store).
        top_map = INNER_MAP.replace("sessions/analysis: store insights\n",
                                    "sessions/analysis: store insights\nsessions/: insights analysis\n")
        self.write("docs/architecture.md", top_map)
        self.write("src/VelmoraTrovik/sessions/Frame.h",
                   '#include "VelmoraTrovik/sessions/analysis/Run.h"\n#include "VelmoraTrovik/sessions/Other.h"\n')
        self.assertEqual(self.run_checker(), (0, ""))
        cases = [
            ("a sub-folder including the top level", "src/VelmoraTrovik/sessions/store/Up.cpp",
             '#include "VelmoraTrovik/sessions/Frame.h"\n',
             "src/VelmoraTrovik/sessions/store/Up.cpp:1: includes VelmoraTrovik/sessions/Frame.h: "
             "sessions/store lies below the top level of sessions"),
            ("the top level including a sub-folder it does not name", "src/VelmoraTrovik/sessions/Store.cpp",
             '#include "VelmoraTrovik/sessions/Frame.h"\n#include "VelmoraTrovik/sessions/store/Store.h"\n',
             "src/VelmoraTrovik/sessions/Store.cpp:2: includes VelmoraTrovik/sessions/store/Store.h: the inner order "
             "of sessions does not let the top level of sessions include sessions/store"),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                self.write(path, text)
                status, output = self.run_checker()
                os.remove(os.path.join(self.root, path))
                self.assertEqual(status, 1)
                self.assertIn(expected, output)
        map_cases = [
            ("a folder listed after the top level",
             top_map.replace("sessions/: insights analysis\n", "sessions/: insights analysis\nsessions/archive: store\n"),
             "layers-inside line 5: sessions/archive is listed after the top level of sessions"),
            ("a top level naming a folder the order does not list",
             top_map.replace("sessions/: insights analysis", "sessions/: insights archive"),
             "layers-inside line 4: sessions/ names archive, which is not listed below it in sessions"),
        ]
        for name, text, expected in map_cases:
            with self.subTest(name):
                self.write("docs/architecture.md", text)
                status, output = self.run_checker()
                self.assertEqual(status, 2)
                self.assertIn(expected, output)


class ProjectMapProbes(unittest.TestCase):
    """The probes the build refuses to compile fail the checker under the project's own map."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        os.makedirs(os.path.join(self.root, "docs"))
        shutil.copy(PROJECT_MAP, os.path.join(self.root, "docs", "architecture.md"))
        with open(PROJECT_MAP, encoding="utf-8") as f:
            text = f.read()
        layers = re.search(r"^```layers\n(.*?)^```", text, re.M | re.S).group(1)
        inner = re.search(r"^```layers-inside\n(.*?)^```", text, re.M | re.S).group(1)
        for line in layers.splitlines():
            area, _, rest = line.partition(":")
            if area.strip() and "(planned)" not in rest:
                os.makedirs(os.path.join(self.root, "src/VelmoraTrovik", area.strip()))
        for line in inner.splitlines():
            folder = line.partition(":")[0].strip()
            # An area's top level is the area's own folder, made above.
            if folder:
                os.makedirs(os.path.join(self.root, "src/VelmoraTrovik", folder), exist_ok=True)

    def tearDown(self):
        self.dir.cleanup()

    def checker_on(self, probe, place):
        shutil.copy(os.path.join(HERE, "probes", probe), os.path.join(self.root, place))
        done = subprocess.run([sys.executable, CHECKER, "--root", self.root, "--allow", "", "--partial-tree"],
                              capture_output=True, text=True)
        os.remove(os.path.join(self.root, place))
        return done.returncode, done.stderr

    def test_the_sessions_probes_pass_or_fail_as_they_compile(self):
        place = "src/VelmoraTrovik/sessions/store/Probe.cpp"
        cases = [
            ("sessions_allowed.cpp", None),
            ("sessions_live_road.cpp", "Probe.cpp:4: includes VelmoraTrovik/longsession/LongSessionPhase.h: "
                                       "sessions lies below longsession"),
            ("sessions_store_up.cpp", "Probe.cpp:4: includes VelmoraTrovik/sessions/analysis/"
                                      "LongSessionPostMeetingAnalysisRun.h: sessions/store lies below sessions/analysis"),
        ]
        for probe, expected in cases:
            with self.subTest(probe):
                status, output = self.checker_on(probe, place)
                if expected is None:
                    self.assertEqual((status, output), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(expected, output)

    def test_the_museum_probes_pass_or_fail_as_they_compile(self):
        cases = [
            ("museum_allowed.cpp", "index", None),
            ("museum_index_up.cpp", "index", "Probe.cpp:4: includes VelmoraTrovik/museum/reading/MuseumViewKit.h: "
                                             "museum/index lies below museum/reading"),
            ("museum_chains_widgets.cpp", "chains", "Probe.cpp:5: includes VelmoraTrovik/museum/reading/"
                                                    "MuseumChainControls.h: museum/chains lies below museum/reading"),
        ]
        for probe, folder, expected in cases:
            with self.subTest(probe):
                status, output = self.checker_on(probe, f"src/VelmoraTrovik/museum/{folder}/Probe.cpp")
                if expected is None:
                    self.assertEqual((status, output), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(expected, output)

    def test_a_museum_folder_reaching_one_above_it_fails(self):
        # Each include would close a circle again: the values reaching the
        # reading views, the views the page, the chain core the views, the
        # texts the keywords.
        cases = [
            ("index", "VelmoraTrovik/museum/reading/MuseumReadingPanel.h", "museum/index lies below museum/reading"),
            ("reading", "VelmoraTrovik/museum/page/MuseumPanelSurface.h", "museum/reading lies below museum/page"),
            ("chains", "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h",
             "museum/chains lies below museum/reading"),
            ("text", "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h", "museum/text lies below museum/keywords"),
        ]
        for folder, header, expected in cases:
            with self.subTest(folder):
                place = f"src/VelmoraTrovik/museum/{folder}/Back.cpp"
                with open(os.path.join(self.root, place), "w", encoding="utf-8") as f:
                    f.write(f'#include "{header}"\n')
                done = subprocess.run([sys.executable, CHECKER, "--root", self.root, "--allow", "", "--partial-tree"],
                                      capture_output=True, text=True)
                os.remove(os.path.join(self.root, place))
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"Back.cpp:1: includes {header}: {expected}", done.stderr)

    def test_the_workbench_probes_pass_or_fail_as_they_compile(self):
        cases = [
            ("workbench_allowed.cpp", "history", None),
            ("workbench_history_up.cpp", "history", "Probe.cpp:4: includes VelmoraTrovik/workbench/home/"
                                                    "LongSessionHomeActions.h: workbench/history lies below workbench/home"),
            ("workbench_kit_frame.cpp", "kit", "Probe.cpp:3: includes VelmoraTrovik/workbench/LongSessionWorkbenchView.h: "
                                               "workbench/kit lies below the top level of workbench"),
        ]
        for probe, folder, expected in cases:
            with self.subTest(probe):
                status, output = self.checker_on(probe, f"src/VelmoraTrovik/workbench/{folder}/Probe.cpp")
                if expected is None:
                    self.assertEqual((status, output), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(expected, output)

    def test_a_workbench_page_reaching_one_above_it_fails(self):
        # Each include would close the circle the pages once made: the
        # history reaching the home page, the kit a page, a page the frame.
        cases = [
            ("history", "VelmoraTrovik/workbench/home/LongSessionHomePage.h", "workbench/history lies below workbench/home"),
            ("kit", "VelmoraTrovik/workbench/history/LongSessionHistoryPage.h", "workbench/kit lies below workbench/history"),
            ("document", "VelmoraTrovik/workbench/home/LongSessionImportFilePage.h",
             "workbench/document lies below workbench/home"),
            ("home", "VelmoraTrovik/workbench/LongSessionWorkbenchView.h",
             "workbench/home lies below the top level of workbench"),
        ]
        for folder, header, expected in cases:
            with self.subTest(folder):
                place = f"src/VelmoraTrovik/workbench/{folder}/Back.cpp"
                with open(os.path.join(self.root, place), "w", encoding="utf-8") as f:
                    f.write(f'#include "{header}"\n')
                done = subprocess.run([sys.executable, CHECKER, "--root", self.root, "--allow", ""],
                                      capture_output=True, text=True)
                os.remove(os.path.join(self.root, place))
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"Back.cpp:1: includes {header}: {expected}", done.stderr)


if __name__ == "__main__":
    unittest.main()
