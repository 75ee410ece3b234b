#!/usr/bin/env python3
"""The layering checker on one probe file at a time, checked as though it sat in the real tree:
an include against the order fails the check and is named by file and line; one the order allows
passes. Arguments: CHECKER ROOT LAYERS SHARED (the lists as in cmake/layers.cmake, comma-separated).
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER, ROOT, LAYERS, SHARED = sys.argv[1:5]

# (where the probe sits, what it includes, whether the check must fail)
CASES = [
    ("content/probe.cpp", "ui/file_dialog.h", True),
    ("content/probe.cpp", "../ui/file_dialog.h", True),
    ("content/probe.cpp", "query/tool_object.h", True),
    ("ui/probe.cpp", "addin/module_objects.h", True),
    ("ui/probe.cpp", "script/arguments.h", True),
    ("query/probe.h", "script/bindings.h", True),
    ("query/win32/probe.cpp", "query/tool_object.h", True),  # a subfolder sits below its parent
    ("query/sim_class/probe.cpp", "../tool_object.h", True),
    ("com/probe.h", "content/sha1.h", True),
    ("host/shell/probe.cpp", "script/script_object.h", True),
    ("host/client/probe.cpp", "query/sim_class/queue_client.h", True),
    ("addin/probe.cpp", "tests/support/counted_new.h", True),
    ("content/probe.cpp", "com/com_ptr.h", False),
    ("content/probe.cpp", "sha1.h", False),
    ("content/probe.cpp", "hollet_settings.h", False),  # generated
    ("query/probe.cpp", "sim_class/library_slot.h", False),
    ("query/probe.cpp", "win32/com_dll.h", False),
    ("script/probe.cpp", "query/win32/com_dll.h", False),
    ("script/probe.cpp", "ui/text_export.h", False),
    ("ui/probe.cpp", "host/runtime/runtime_api.h", False),  # shared
    ("addin/probe.cpp", "Hollet.h", False),
    ("host/shell/probe.cpp", "com/com_ptr.h", False),
    ("host/shell/probe.cpp", "zqlrt_host.h", False),
    ("host/runtime/probe.c", "host/runtime/runtime_api.h", False),
]


def check(place, included):
    with tempfile.TemporaryDirectory() as scratch:
        probe = os.path.join(scratch, os.path.basename(place))
        with open(probe, "w") as f:
            f.write("// A probe.\n#include <windows.h>\n#include \"%s\"\n" % included)
        return subprocess.run(
            [sys.executable, CHECKER, "--root", ROOT, "--layers", LAYERS, "--shared", SHARED,
             "--also", f"{place}={probe}"],
            capture_output=True, text=True)


class Checker(unittest.TestCase):
    def test_cases(self):
        for place, included, must_fail in CASES:
            with self.subTest(place=place, included=included):
                result = check(place, included)
                if must_fail:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    lines = result.stdout.splitlines()
                    self.assertEqual(len(lines), 1, result.stdout)
                    self.assertTrue(lines[0].startswith(f"{place}:3: includes "), result.stdout)
                else:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertEqual(result.stdout, "")

    def test_names_every_fault_of_a_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            probe = os.path.join(scratch, "probe.cpp")
            with open(probe, "w") as f:
                f.write('#include "ui/file_dialog.h"\n#include "sha1.h"\n  #  include "addin/main_obj.h"\n')
            result = subprocess.run(
                [sys.executable, CHECKER, "--root", ROOT, "--layers", LAYERS, "--shared", SHARED,
                 "--also", f"content/probe.cpp={probe}"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertEqual([line.split(": ")[0] for line in result.stdout.splitlines()],
                         ["content/probe.cpp:1", "content/probe.cpp:3"])

    def test_bad_arguments_are_refused(self):
        for arguments in (["--layers", "com,nosuchfolder"], ["--layers", LAYERS, "--also", "content/x.cpp"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([sys.executable, CHECKER, "--root", ROOT] + arguments,
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
