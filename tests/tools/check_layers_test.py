#!/usr/bin/env python3
"""tools/check_layers.py on small planted trees: each fault is named, and a
tree without one passes."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"
FOLDERS = ["platform", "settings", "log", "voicelib", "radiofx", "sidetone", "simlink", "sticks", "engine", "ui",
           "app"]
CLEAN = {
    "sidetone/CMakeLists.txt": "add_library(zelm_sidetone STATIC sidetone.cpp)\n"
    "target_include_directories(zelm_sidetone PUBLIC ${PROJECT_SOURCE_DIR}/src)\n"
    "target_link_libraries(zelm_sidetone PUBLIC zelm_platform)\n",
    "voicelib/CMakeLists.txt": "add_library(zelm_voicelib STATIC session.cpp)\n"
    "target_include_directories(zelm_voicelib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})\n",
    "platform/CMakeLists.txt": "add_library(zelm_platform STATIC names.cpp)\n",
    "sidetone/sidetone.cpp": '#include "voicelib/voice_lib.h"\n#include "platform/distinct_names.h"\n',
    "voicelib/session.cpp": '#include "session.h"\n#include "voicelib/frame.h"\n',
}


def check(changes):
    with tempfile.TemporaryDirectory() as root:
        src = pathlib.Path(root) / "src"
        for folder in FOLDERS:
            (src / folder).mkdir(parents=True)
        for name, text in {**CLEAN, **changes}.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        run = subprocess.run([sys.executable, str(CHECKER), root], capture_output=True, text=True)
        return run.returncode, run.stdout


class CheckLayersTest(unittest.TestCase):
    def test_each_fault_is_named(self):
        cases = [
            ("an include folder inside another folder",
             {"sidetone/CMakeLists.txt": CLEAN["sidetone/CMakeLists.txt"].replace(
                 "${PROJECT_SOURCE_DIR}/src)", "${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/voicelib)")},
             "src/sidetone/CMakeLists.txt adds include folder src/voicelib"),
            ("a folder-wide include folder beside the CMake file",
             {"sidetone/CMakeLists.txt": CLEAN["sidetone/CMakeLists.txt"] + "include_directories(../engine)\n"},
             "src/sidetone/CMakeLists.txt adds include folder src/engine"),
            ("an internal header of the voice library",
             {"sidetone/sidetone.cpp": '#include "voicelib/distinct_names.h"\n'},
             "src/sidetone/sidetone.cpp includes voicelib/distinct_names.h, not the library's C header"),
            ("an upward include",
             {"sidetone/sidetone.cpp": '#include "engine/voice_engine.h"\n'},
             "src/sidetone/sidetone.cpp includes engine/"),
            ("an upward include from a platform's own subfolder",
             {"platform/win32/names.cpp": '#include "engine/voice_engine.h"\n'},
             "src/platform/win32/names.cpp includes engine/"),
            ("an upward link",
             {"platform/CMakeLists.txt": "add_library(zelm_platform STATIC names.cpp)\n"
              "target_link_libraries(zelm_platform PUBLIC zelm_sidetone)\n"},
             "zelm_platform (platform) links zelm_sidetone"),
        ]
        self.assertEqual(check({}), (0, ""))
        for name, changes, fault in cases:
            with self.subTest(name):
                code, out = check(changes)
                self.assertEqual(code, 1)
                self.assertEqual(out, f"layers: {fault}\n")


if __name__ == "__main__":
    unittest.main()
