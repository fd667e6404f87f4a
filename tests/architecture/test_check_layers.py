"""Tests of scripts/check-layers.py on small trees of its own."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

MAP = textwrap.dedent("""\
    # Architecture

    ```layers
    values:
    settings: values      # a comment
    audio: values settings
    museum: values settings   # (planned) the idea museum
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

    def test_the_system_clock_and_the_gate_file_system_are_picked_by_app_alone(self):
        clock = "calls clock(: only app picks the system clock"
        files = "calls gateFiles(: only app builds the deletion gate's file system"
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
        ]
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


if __name__ == "__main__":
    unittest.main()
