"""Every program and sub-command answers --help, -h and --version, and names
an unknown option: the staged programs run for real, with folders of their
own and no display, and must answer before any window or server starts."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import DIST, PROGRAM

MESSAGE = os.path.join(DIST, "Plugins", "Message", "message")
GULLWATCH = os.path.join(DIST, "Plugins", "Message", "gullwatch")

SERVE_OPTIONS = ["--home", "--port", "--root", "--pace", "--style", "--open-port",
                 "--trusted-proxy", "--upload-folder", "--follow-outside-links"]

# The command as typed, how to run it, and the options its help names.
COMMANDS = [
    ("tarnbrook", [PROGRAM], ["--home"]),
    ("tarnbrook serve", [PROGRAM, "serve"], SERVE_OPTIONS),
    ("tarnbrook password", [PROGRAM, "password"], ["--home"]),
    ("gullwatch", [GULLWATCH], ["--no-window"]),
    ("message", [MESSAGE], []),
]


def project_version():
    with open(os.path.join(os.path.dirname(__file__), "../../CMakeLists.txt")) as f:
        return re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tarnbrook-cli-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        inherited = {k: v for k, v in os.environ.items()
                     if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env = dict(inherited, TARNBROOK_RUNTIME_DIR=runtime, HOME=self.tmp,
                        XDG_CONFIG_HOME=os.path.join(self.tmp, "config"),
                        XDG_DATA_HOME=os.path.join(self.tmp, "data"))

    def run_program(self, args, **extra_env):
        # stdin closed: `tarnbrook password` must not wait for a line.
        return subprocess.run(args, env=dict(self.env, **extra_env), capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=60)

    def test_help_names_usage_and_every_option_on_standard_output(self):
        for name, args, options in COMMANDS:
            for flag in ("--help", "-h"):
                with self.subTest(command=name, flag=flag):
                    # A display that cannot be opened: help comes before any window.
                    run = self.run_program(args + [flag], DISPLAY=":4711")
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.stderr, "")
                    self.assertTrue(run.stdout.startswith("usage: " + name), run.stdout)
                    for option in options + ["--help", "--version"]:
                        self.assertIn(option, run.stdout)
        # Nothing was started or written on the way.
        self.assertEqual(os.listdir(os.path.join(self.tmp, "runtime")), [])
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "data")))
        self.assertFalse(os.path.exists(os.path.join(DIST, "fileshare.ini")))

    def test_version_prints_the_programs_name_and_version(self):
        version = project_version()
        for name, args, _ in COMMANDS:
            with self.subTest(command=name):
                run = self.run_program(args + ["--version"])
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertEqual(run.stdout, "%s %s\n" % (name.split()[0], version))

    def test_wrong_options_are_named_with_a_pointer_to_help(self):
        cases = [(name, args + ["--frob"], "unknown option --frob")
                 for name, args, _ in COMMANDS if name != "message"]
        cases += [
            ("tarnbrook serve", [PROGRAM, "serve", "--port"], "missing value after --port"),
            ("tarnbrook serve", [PROGRAM, "serve", "--pace", "fast"],
             "--pace takes a whole number from 0"),
            ("tarnbrook password", [PROGRAM, "password", "--home"], "missing value after --home"),
            ("tarnbrook", [PROGRAM, "--port", "8080"], "--port belongs to `tarnbrook serve`"),
        ]
        for name, args, problem in cases:
            with self.subTest(args=args[1:]):
                run = self.run_program(args)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr, "%s: %s (see %s --help)\n" % (name, problem, name))

    def test_messages_text_is_never_an_option(self):
        # Without a running server the plug-in shows its About text, whatever
        # the text; only a sole --help, -h or --version prints the help.
        for text in (["--frob"], ["--help", "me"], ["--version=1"], ["-h", "-h"]):
            with self.subTest(text=text):
                run = self.run_program([MESSAGE] + text)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertNotIn("usage:", run.stdout)
                self.assertNotIn("unknown option", run.stderr)
                self.assertIn("Message", run.stdout)


if __name__ == "__main__":
    unittest.main()
