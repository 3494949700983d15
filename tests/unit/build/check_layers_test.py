#!/usr/bin/env python3
"""The layering check: an include across layers fails it, naming the file, the line and the
header; folders that include each other fail it, naming the cycle; a folder without a rule fails
it; includes the layers allow pass; and rules that would allow a cycle or break the core's order
are refused before any tree is read."""
import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "cmake" / "check_layers.py"
_spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(layers)


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        result = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True,
                                text=True)
        return result.returncode, result.stderr


class LayeringCheck(unittest.TestCase):
    def test_includes_across_layers_fail_and_are_named(self):
        cases = [
            ("archive/x.cc", '#include "driver/file_ops.h"\n', 'archive/ may not include "driver/file_ops.h"'),
            ("io/x.cc", '\n#include "auth/auth.h"\n', "io/x.cc:2:"),
            ("base/x.h", '#include "io/gen_file.h"\n', 'base/ may not include'),
            ("archive/x.cc", '#include "progress/progress_window.h"\n', "progress_window.h"),
            ("tools/cli/x.cc", '#  include "driver/run.h"\n', 'tools/cli/ may not include'),
            ("handoff/x.cc", '#include "driver/file_ops.h"\n', 'handoff/ may not include'),
            ("driver/x.cc", '#include "tools/manifest.h"\n', 'driver/ may not include'),
            ("setup/x.cc", '#include "tools/package_builder.h"\n', 'setup/ may not include'),
            ("tools/cli/x.cc", '#include "setup/stock_setup.h"\n', '"setup/stock_setup.h"'),
            ("res/x.rc", '#include "base/result_codes.h"\n', 'res/ may not include'),
            ("sfxentry/x.c", '#include <setup/stock_template.h>\n', 'sfxentry/ may not include'),
            # The package library never reaches into the command line's front end.
            ("tools/package/x.cc", '#include "tools/cli/command_build.h"\n',
             'tools/package/ may not include "tools/cli/command_build.h"'),
            ("tools/package/x.cc", '#include "setup/stock_template.h"\n', 'tools/package/'),
            # Nothing includes the tests, whichever of their include roots it names.
            ("auth/x.cc", '#include "support/test_keys.h"\n', '"support/test_keys.h"'),
            ("io/x.cc", '#include "tests/support/sample_data.h"\n', 'io/ may not include'),
            ("tools/cli/x.cc", '#include "bench/sfxpack/bench_stub.h"\n', 'tools/cli/ may not include'),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name, text=text):
                code, errors = check({name: text, "tests/support/test_keys.h": ""})
                self.assertEqual(code, 1)
                self.assertIn(expected, errors)

    def test_folders_that_include_each_other_fail_with_the_cycle_named(self):
        code, errors = check({
            "driver/run.cc": '#include "handoff/handoff.h"\n',
            "handoff/flow.cc": '#include "driver/file_ops.h"\n',
            "setup/a.cc": '#include "tools/cli/t.h"\n',
            "tools/cli/t.cc": '#include "sfxentry/e.h"\n',
            "sfxentry/e.cc": '#include "setup/s.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("folders include each other: driver -> handoff -> driver", errors)
        self.assertIn("folders include each other: setup -> tools/cli -> sfxentry -> setup", errors)

    def test_a_folder_without_a_rule_fails_once(self):
        code, errors = check({
            "newlib/a.cc": "int a;\n",
            "newlib/sub/b.h": "int b;\n",
            "docs/notes.md": "no sources here\n",
            "build/linux/generated/x.cc": '#include "driver/run.h"\n',
            ".git/x.cc": '#include "driver/run.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(errors.count("has no layer rule"), 1, errors)
        self.assertIn("newlib/a.cc: newlib/ has no layer rule", errors)
        self.assertNotIn("docs", errors)
        self.assertNotIn("build", errors)

    def test_allowed_includes_pass(self):
        code, errors = check({
            "archive/x.cc": '#include "progress/progress.h"\n#include "auth/auth.h"\n'
                            '#include <windows.h>\n#include "archive/y.h"\n'
                            '#include <sys/stat.h>\n',
            "driver/x.cc": '#include "archive/sfx_archive.h"\n#include "handoff/handoff.h"\n',
            "handoff/x.cc": '#include "progress/progress.h"\n#include "base/text_helpers.h"\n',
            "setup/x.cc": '#include "io/folder.h"\n#include "sfxentry/sfxentry.h"\n',
            "tools/cli/x.cc": '#include "setup/stock_template.h"\n#include "tools/package/p.h"\n',
            "tools/package/p.cc": '#include "archive/sfx_archive.h"\n#include "tools/package/p.h"\n',
            "res/sfxstub.rc": '#include <windows.h>\n#include "sfx_version.h"\n',
            "examples/hello/hello.c": '#include "sfxentry/sfxentry.h"\n',
            "tests/unit/x.cc": '#include "driver/run.h"\n#include "e2e/common/sandbox.h"\n'
                               '#include "unit/x.h"\n#include "bench/b.h"\n',
            "tests/e2e/common/sandbox.h": "",
            "bench/x.cc": '#include "tools/package/key_block_image.h"\n#include "support/sample_data.h"\n',
            "fuzz/x.cc": '#include "setup/stock_arguments.h"\n',
        })
        self.assertEqual(code, 0, errors)


class LayerRules(unittest.TestCase):
    def test_the_rules_in_force_are_sound(self):
        self.assertEqual(layers.rule_faults(layers.RULES), [])

    def test_unsound_rules_are_refused(self):
        base = {"base": set(), "io": {"base"}, "auth": {"base", "io"}, "tools": {"base"},
                "tests": layers.ANYTHING}
        cases = [
            ({"io": {"base", "auth"}}, "the rules allow a cycle: auth -> io -> auth"),
            ({"tools": {"base", "tools/front"}, "tools/front": {"tools/x.h"}},
             "the rules allow a cycle: tools -> tools/front -> tools"),
            ({"base": {"auth/auth.h"}}, "the rules allow a cycle"),
            ({"io": {"base", "tools"}}, 'io/ is in the core but its rule names "tools"'),
            ({"tools": {"tests"}}, 'which nothing may include'),
            ({"tools": {"newlib"}}, '"newlib", which has no rule'),
            ({"base": {"auth"}, "auth": set()}, 'base/\'s rule names "auth", which is above it'),
        ]
        for change, expected in cases:
            with self.subTest(change=change):
                faults = layers.rule_faults({**base, **change})
                self.assertTrue(any(expected in f for f in faults), faults)


if __name__ == "__main__":
    unittest.main()
