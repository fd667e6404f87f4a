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
    app: * platform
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

    def run_checker(self):
        done = subprocess.run([sys.executable, CHECKER, "--root", self.root], capture_output=True, text=True)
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
        self.write("docs/architecture.md", MAP.replace("app: * platform", "hotkeys: *\napp: * platform"))
        status, output = self.run_checker()
        self.assertEqual(status, 1)
        self.assertIn("the layer map lists hotkeys, which has no folder", output)

    def test_a_map_that_points_upwards_is_refused(self):
        cases = [
            ("an area naming one above it", MAP.replace("settings: values", "settings: values audio"),
             "layers line 2: settings names audio, which is not listed below it"),
            ("an area listed twice", MAP.replace("app: * platform", "audio: values\napp: * platform"),
             "layers line 4: audio is listed twice"),
            ("no map at all", "# Architecture\n", "no ```layers block"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.write("docs/architecture.md", text)
                status, output = self.run_checker()
                self.assertEqual(status, 2)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
