#!/usr/bin/env python3
"""zelm-wine-bridge on a fake Steam tree in a HOME of its own: a second
library listed in libraryfolders.vdf holds the game's prefix, the Proton
build lies in the first, and its wine is a script that records what it was
run with. A `sleep` with the game's environment stands in for the running
game."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import textwrap
import unittest

LAUNCHER = pathlib.Path(os.environ.get(
    "ZELM_WINE_BRIDGE", pathlib.Path(__file__).resolve().parents[2] / "src" / "bridge" / "zelm-wine-bridge"))
APPID = "4242"
PREFIX_VERSION = "8.0-104"
E_USAGE, E_PREFIX, E_PROTON, E_WINE, E_EXE, E_FOLDER, E_STOP = 64, 65, 66, 67, 68, 69, 70

# Writes its arguments and environment, NUL-separated, where RECORD says.
FAKE_WINE = textwrap.dedent("""\
    #!/bin/sh
    printf '%s\\0' "$@" > "$RECORD.args"
    env -0 > "$RECORD.env"
    """)


def executable(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(0o755)


class Tree:
    """The fake HOME, Steam libraries, Proton build, bridge and IPC folder."""

    def __init__(self, root):
        self.root = root
        self.home = root / "home"
        steam = self.home / ".local/share/Steam"
        (self.home / ".steam").mkdir(parents=True)
        # As Steam makes it: ~/.steam/steam leads to the real folder.
        (self.home / ".steam/steam").symlink_to(steam, target_is_directory=True)
        self.second = root / "games/SteamLibrary"
        (self.second / "steamapps").mkdir(parents=True)
        (steam / "steamapps").mkdir(parents=True)
        (steam / "steamapps/libraryfolders.vdf").write_text(textwrap.dedent(f"""\
            "libraryfolders"
            {{
            \t"0"
            \t{{
            \t\t"path"\t\t"{steam}"
            \t}}
            \t"1"
            \t{{
            \t\t"path"\t\t"{self.second}"
            \t\t"apps"\t\t{{ "{APPID}"\t\t"1024" }}
            \t}}
            }}
            """))
        self.proton = steam / "steamapps/common/Proton 8.0"
        executable(self.proton / "proton", textwrap.dedent(f"""\
            #!/usr/bin/env python3
            CURRENT_PREFIX_VERSION="{PREFIX_VERSION}"
            env["WINEESYNC"] = "1"
            env["WINEFSYNC"] = "1"
            """))
        executable(self.proton / "files/bin/wine64", FAKE_WINE)
        (self.proton / "files/lib/wine").mkdir(parents=True)
        self.compat = self.second / "steamapps/compatdata" / APPID
        self.pfx = self.compat / "pfx"
        self.pfx.mkdir(parents=True)
        (self.pfx / "system.reg").write_text("WINE REGISTRY Version 2\n")
        self.write_config_info(self.proton)
        (self.compat / "version").write_text(PREFIX_VERSION + "\n")
        self.exe = root / "bin/zelm-bridge.exe"
        self.exe.parent.mkdir()
        self.exe.write_bytes(b"MZ")
        self.ipc = root / "ipc"
        self.ipc.mkdir()
        self.record = root / "record"

    def write_config_info(self, proton):
        # The lines Proton's script writes: prefix version, fonts and lib folders, Steam.
        (self.compat / "config_info").write_text("\n".join(
            [PREFIX_VERSION, f"{proton}/files/share/fonts/", f"{proton}/files/lib/", str(self.home / ".steam/steam")]))

    def environment(self, **extra):
        env = {"HOME": str(self.home), "PATH": os.environ["PATH"], "RECORD": str(self.record),
               "ZELM_BRIDGE_EXE": str(self.exe), "XDG_RUNTIME_DIR": str(self.ipc)}
        env.update(extra)
        return env

    def run(self, args, launcher=LAUNCHER, **extra):
        return subprocess.run([str(launcher)] + args, env=self.environment(**extra), capture_output=True, text=True,
                              timeout=60)

    def recorded(self):
        args = self.record.with_suffix(".args").read_bytes().decode().split("\0")[:-1]
        env = dict(entry.split("=", 1) for entry in self.record.with_suffix(".env").read_bytes().decode().split("\0")
                   if "=" in entry)
        return args, env


class LauncherTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.tree = Tree(pathlib.Path(self.tmp.name))

    def tearDown(self):
        self.tmp.cleanup()

    def start_in_prefix(self, program, **variables):
        """A process with the game's environment, as Proton starts it (its
        WINEPREFIX ends in a slash)."""
        env = {"PATH": os.environ["PATH"], "WINEPREFIX": f"{self.tree.pfx}/", **variables}
        process = subprocess.Popen([str(program), "600"], env=env)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process

    def start_game(self, **variables):
        """The game's wineserver: its environment decides the sync mode."""
        wineserver = self.tree.root / "wineserver"
        shutil.copy(shutil.which("sleep"), wineserver)
        return self.start_in_prefix(wineserver, **variables)

    def assert_ran_bridge(self, run, *bridge_args):
        self.assertEqual(run.returncode, 0, run.stderr)
        args, env = self.tree.recorded()
        self.assertEqual(args, [str(self.tree.exe), "--dir", str(self.tree.ipc), *bridge_args])
        return env

    def test_steam_game_found_in_second_library_with_its_proton_and_the_running_games_sync_mode(self):
        game = self.start_game(WINEFSYNC="1")
        # Our own WINEESYNC must not reach the bridge: the game has none.
        run = self.tree.run(["--steam", APPID, "--copy"], WINEESYNC="1")
        env = self.assert_ran_bridge(run, "--copy")
        self.assertEqual(os.path.realpath(env["WINEPREFIX"]), str(self.tree.pfx))
        self.assertEqual(env.get("WINEFSYNC"), "1")
        self.assertNotIn("WINEESYNC", env)
        self.assertIn(f"{self.tree.proton}/files/lib/wine", env["WINEDLLPATH"].split(":"))
        self.assertEqual(env["WINEDEBUG"], "-all")
        self.assertIn(f"Proton build: {self.tree.proton} (named by", run.stderr)
        self.assertIn(f"the game runs in this prefix (process {game.pid}, wineserver): its sync mode: WINEFSYNC=1", run.stderr)
        self.assertNotIn("waitforexitandrun", run.stderr)

    def test_steam_game_not_running_gets_protons_default_sync_mode(self):
        # A program that is no Wine program, such as the shell that started
        # us, may name the prefix too: it is not the game.
        self.start_in_prefix(shutil.which("sleep"), WINEESYNC="0", WINEFSYNC="0")
        cases = [
            ("both on", {}, {"WINEESYNC": "1", "WINEFSYNC": "1"}),
            ("fsync off", {"PROTON_NO_FSYNC": "1"}, {"WINEESYNC": "1"}),
            ("esync off, and a switch of 0 is no switch", {"PROTON_NO_ESYNC": "1", "PROTON_NO_FSYNC": "0"},
             {"WINEFSYNC": "1"}),
        ]
        for name, switches, expected in cases:
            with self.subTest(name):
                run = self.tree.run(["--steam", APPID], WINEESYNC="0", WINEFSYNC="0", **switches)
                env = self.assert_ran_bridge(run)
                self.assertEqual({k: env[k] for k in ("WINEESYNC", "WINEFSYNC") if k in env}, expected)
                self.assertIn("the game is not running: Proton's default sync mode:", run.stderr)
                self.assertIn("waitforexitandrun", run.stderr)

    def test_proton_build_found_by_prefix_version_without_config_info(self):
        (self.tree.compat / "config_info").unlink()
        run = self.tree.run(["--steam", APPID])
        self.assert_ran_bridge(run)
        found = [line.split("Proton build: ")[1].split(" (makes prefixes of the version")[0]
                 for line in run.stderr.splitlines() if "(makes prefixes of the version" in line]
        self.assertEqual([os.path.realpath(path) for path in found], [str(self.tree.proton)], run.stderr)

    def test_failures_are_named_with_their_own_codes(self):
        def proton_gone(tree):
            tree.write_config_info(tree.root / "Proton 7.0")
            (tree.compat / "version").write_text("7.0-3\n")

        # name, arguments, extra environment, damage done to the tree, exit code, message
        cases = [
            ("no such app", lambda t: ["--steam", "999"], {}, None, E_PREFIX, "no Proton prefix for app 999"),
            ("app id not a number", lambda t: ["--steam", "abc"], {}, None, E_USAGE, "takes a Steam app id"),
            ("no Proton build", lambda t: ["--steam", APPID], {}, proton_gone, E_PROTON,
             f"no Proton build for app {APPID}"),
            ("no wine in the build", lambda t: ["--steam", APPID], {},
             lambda t: (t.proton / "files/bin/wine64").unlink(), E_WINE, "no wine in the Proton build"),
            ("no bridge executable", lambda t: ["--steam", APPID], {"ZELM_BRIDGE_EXE": "/nonexistent/x.exe"}, None,
             E_EXE, "no bridge executable"),
            ("no IPC folder", lambda t: ["--steam", APPID, "--dir", str(t.root / "none")], {}, None, E_FOLDER,
             "no IPC folder"),
            ("no Wine prefix", lambda t: ["--prefix", str(t.root / "none")], {}, None, E_PREFIX, "no Wine prefix"),
            ("a folder that is no prefix", lambda t: ["--prefix", str(t.root)], {}, None, E_PREFIX,
             "has neither system.reg nor drive_c"),
            ("no such wine", lambda t: ["--prefix", str(t.pfx), "--wine", str(t.root / "wine")], {}, None, E_WINE,
             "no wine"),
            ("no wine on PATH", lambda t: ["--prefix", str(t.pfx)], {"PATH": "/nonexistent"}, None, E_WINE,
             "neither wine nor wine64 is on PATH"),
            ("two modes", lambda t: ["--steam", APPID, "--stop"], {}, None, E_USAGE, "give one of"),
            ("--wine with Proton", lambda t: ["--steam", APPID, "--wine", "wine"], {}, None, E_USAGE,
             "--wine goes with"),
            ("unknown argument", lambda t: ["--steam", APPID, "--fast"], {}, None, E_USAGE,
             "unknown argument --fast"),
        ]
        for name, args, extra, damage, code, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                tree = Tree(pathlib.Path(root))
                if damage:
                    damage(tree)
                run = tree.run(args(tree), **extra)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertFalse(tree.record.with_suffix(".args").exists(), "wine ran after a failure")

    def test_plain_wine_prefix_with_the_given_wine_and_the_running_simulators_sync_mode(self):
        wine = self.tree.root / "wine-staging"
        executable(wine, FAKE_WINE)
        self.start_game(WINEESYNC="1")
        run = self.tree.run(["--prefix", str(self.tree.pfx), "--wine", str(wine), "--dir", str(self.tree.ipc)],
                            XDG_RUNTIME_DIR="/nonexistent", WINEFSYNC="1")
        env = self.assert_ran_bridge(run)
        self.assertEqual(env["WINEPREFIX"], str(self.tree.pfx))
        self.assertEqual((env.get("WINEESYNC"), env.get("WINEFSYNC")), ("1", None))
        self.assertIn(f"wine: {wine}", run.stderr)

    def test_bridge_found_beside_the_launcher_or_in_the_packages_lib_folder(self):
        cases = [("build tree", "bin", "bin/zelm-bridge.exe"),
                 ("package", "usr/bin", "usr/lib/zelm-client/zelm-bridge.exe")]
        for name, launcher_folder, exe in cases:
            with self.subTest(name):
                place = self.tree.root / name
                launcher = place / launcher_folder / "zelm-wine-bridge"
                launcher.parent.mkdir(parents=True)
                shutil.copy2(LAUNCHER, launcher)
                run = self.tree.run(["--steam", APPID], launcher=launcher, ZELM_BRIDGE_EXE="")
                self.assertEqual(run.returncode, E_EXE, run.stderr)
                (place / exe).parent.mkdir(parents=True, exist_ok=True)
                (place / exe).write_bytes(b"MZ")
                run = self.tree.run(["--steam", APPID], launcher=launcher, ZELM_BRIDGE_EXE="")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(self.tree.recorded()[0][0], str(place / exe))

    def test_stop_asks_the_bridge_to_end(self):
        quit_file = self.tree.ipc / "zelm-bridge.quit"
        # A bridge stand-in: ends when the request appears, taking it away.
        bridge = subprocess.Popen(["sh", "-c", f'while [ ! -e "{quit_file}" ]; do sleep 0.05; done; rm "{quit_file}"'])
        self.addCleanup(bridge.wait)
        self.addCleanup(bridge.kill)
        run = self.tree.run(["--stop"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("took the request and is ending", run.stderr)
        self.assertEqual(bridge.wait(), 0)

    def test_stop_without_a_bridge_fails_and_leaves_no_request_behind(self):
        run = self.tree.run(["--stop", "--dir", str(self.tree.ipc)])
        self.assertEqual(run.returncode, E_STOP, run.stderr)
        self.assertIn("no bridge answered", run.stderr)
        self.assertFalse((self.tree.ipc / "zelm-bridge.quit").exists())


if __name__ == "__main__":
    unittest.main()
