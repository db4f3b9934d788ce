"""The window on a real X server: files, size, state across restarts, quitting."""

import os
import signal
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import jackrig
import xwindow

APP = "Vemlo Utility"


@unittest.skipUnless(xwindow.display_available(), "needs an X server (DISPLAY)")
class WindowTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xwindow.prepare_display()

    def setUp(self):
        jackrig.wait_until_no_instance_runs()
        self.home = Path(tempfile.mkdtemp(prefix="vemlo-home-"))
        self.folder = self.home / ".config" / APP
        self.proc = None

    def tearDown(self):
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
            self.proc.stderr.close()
        subprocess.run(["rm", "-rf", str(self.home)])

    def start(self, env=None):
        if self.proc is not None:
            self.proc.stdout.close()
            self.proc.stderr.close()
        env = dict(env or os.environ, HOME=str(self.home), JACK_NO_START_SERVER="1")
        # A server name nobody runs, unless the test brings its own: the window must not meet
        # another JACK server.
        env.setdefault("JACK_DEFAULT_SERVER", "vemlo-none-%d" % os.getpid())
        self.proc = subprocess.Popen([str(jackrig.utility_path())], env=env, cwd=str(self.home),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return xwindow.find_window(APP, pid=self.proc.pid)

    def quit_with_close_button(self, wid):
        xwindow.close_window(wid)
        self.assertEqual(self.proc.wait(timeout=20), 0)

    def settings(self):
        path = self.folder / (APP + ".settings")
        self.assertTrue(path.exists(), "no settings file")
        root = ET.parse(path).getroot()
        values = {v.get("name"): v for v in root.iter("VALUE")}
        return values

    def window_state(self):
        value = self.settings()["Application"]
        children = list(value)
        if children:
            return children[0]
        return ET.fromstring(value.get("val"))

    def write_settings(self, values):
        self.folder.mkdir(parents=True, exist_ok=True)
        root = ET.Element("PROPERTIES")
        for name, val in values.items():
            ET.SubElement(root, "VALUE", name=name, val=val)
        ET.ElementTree(root).write(self.folder / (APP + ".settings"))

    def write_window_state(self, text):
        self.write_settings({"Application": text})

    def app_log(self):
        return (self.folder / (APP + " application log.txt")).read_bytes().decode("utf-8", "replace")

    def test_first_start_opens_840_by_640_and_writes_only_its_own_files(self):
        wid = self.start()
        time.sleep(0.5)
        self.assertEqual(xwindow.window_size(wid), (840, 640))
        self.quit_with_close_button(wid)

        # The window's own files (the results log and the archive come with the Log tab).
        names = {p.name for p in self.folder.iterdir()} - {APP + " measurements log.txt", "Log table data archive.xml"}
        self.assertEqual(names, {APP + " application log.txt", APP + ".settings"})
        # Nothing else in HOME but the desktop's own settings cache, which GNOME's settings tool
        # (asked by the framework for the display scale) keeps under ~/.cache.
        others = [p for p in self.home.rglob("*") if not str(p).startswith(str(self.home / ".config"))
                  and not str(p).startswith(str(self.home / ".cache"))]
        self.assertEqual(others, [])

        log = (self.folder / (APP + " application log.txt")).read_bytes().decode()
        self.assertIn(APP + " 1.0.14\r\nLog started: ", log)
        self.assertTrue(log.rstrip("\r\n").endswith("Shutting down app\r\n" + "*" * 58), repr(log[-200:]))

        state = self.window_state()
        self.assertEqual(state.tag, "Application")
        self.assertEqual(state.get("WindowWidth"), "840")
        self.assertEqual(state.get("WindowHeight"), "640")
        self.assertEqual(state.get("WindowFullScreen"), "0")
        self.assertEqual(state.get("DesktopScaleFactor"), "1.0")

    def test_state_survives_a_restart(self):
        self.write_window_state('<Application WindowWidth="1000" WindowHeight="700" DesktopScaleFactor="1.5"/>')
        wid = self.start()
        time.sleep(0.5)
        self.assertEqual(xwindow.window_size(wid), (1500, 1050))   # logical size at 150 %
        self.quit_with_close_button(wid)
        state = self.window_state()
        self.assertEqual((state.get("WindowWidth"), state.get("WindowHeight")), ("1000", "700"))
        self.assertEqual(state.get("DesktopScaleFactor"), "1.5")

        wid = self.start()
        time.sleep(0.5)
        self.assertEqual(xwindow.window_size(wid), (1500, 1050))
        self.quit_with_close_button(wid)

    def test_full_screen_flag_is_kept_and_the_size_before_it_too(self):
        self.write_window_state('<Application WindowWidth="900" WindowHeight="700" WindowFullScreen="1"/>')
        wid = self.start()
        time.sleep(0.5)
        self.quit_with_close_button(wid)
        state = self.window_state()
        self.assertEqual(state.get("WindowFullScreen"), "1")
        self.assertEqual((state.get("WindowWidth"), state.get("WindowHeight")), ("900", "700"))

    def test_damaged_state_falls_back_to_the_defaults(self):
        for damaged in ['<Application WindowWidth="12', 'plain words', '<Application DesktopScaleFactor="-3"/>']:
            self.write_window_state(damaged)
            wid = self.start()
            time.sleep(0.5)
            self.assertEqual(xwindow.window_size(wid), (840, 640), damaged)
            self.quit_with_close_button(wid)
            self.assertEqual(self.window_state().get("DesktopScaleFactor"), "1.0")

    def test_deeply_nested_settings_and_archive_are_kept_aside_and_the_window_opens(self):
        # The framework's parser would overflow the stack on either file at every start.
        self.folder.mkdir(parents=True, exist_ok=True)
        deep = b"<PROPERTIES>" + b"<VALUE>" * 100000 + b"</VALUE>" * 100000 + b"</PROPERTIES>"
        (self.folder / (APP + ".settings")).write_bytes(deep)
        (self.folder / "Log table data archive.xml").write_bytes(deep)
        wid = self.start()
        self.quit_with_close_button(wid)
        for stem, extension in [(APP, ".settings"), ("Log table data archive", ".xml")]:
            kept = [p for p in self.folder.iterdir() if p.name.startswith(stem + " (unreadable ")]
            self.assertEqual([p.suffix for p in kept], [extension], stem)
            self.assertEqual(kept[0].read_bytes(), deep, stem)
        self.assertIn("Application", self.settings())

    def test_sigint_quits_cleanly_and_writes_the_state(self):
        wid = self.start()
        time.sleep(0.5)
        self.proc.send_signal(signal.SIGINT)
        self.assertEqual(self.proc.wait(timeout=20), 0)
        self.assertEqual(self.window_state().get("WindowWidth"), "840")
        log = (self.folder / (APP + " application log.txt")).read_bytes().decode()
        self.assertIn("Shutting down app", log)

    def test_a_second_window_start_hands_over_and_the_first_goes_on(self):
        wid = self.start()
        env = dict(os.environ, HOME=str(self.home), JACK_DEFAULT_SERVER="vemlo-none", JACK_NO_START_SERVER="1")
        second = subprocess.run([str(jackrig.utility_path())], env=env, capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stdout, b"")
        self.assertEqual(second.stderr, b"")
        time.sleep(0.5)
        self.assertIsNone(self.proc.poll())
        self.quit_with_close_button(wid)
        self.assertIn(b"Quitting because another instance of Vemlo Utility is already running.\n", self.proc.stdout.read())

    def test_a_command_line_run_while_the_window_is_open_fails_loudly(self):
        wid = self.start()
        env = dict(os.environ, HOME=str(self.home), JACK_DEFAULT_SERVER="vemlo-none", JACK_NO_START_SERVER="1")
        second = subprocess.run([str(jackrig.utility_path()), "-t", "JACK", "-d", "x"], env=env,
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 2)
        self.assertEqual(second.stdout, b"\n")
        self.assertEqual(second.stderr, b"ERROR: Another instance of Vemlo Utility is already running\n--DONE--")
        self.quit_with_close_button(wid)

    def test_a_log_over_ten_megabytes_is_cut_at_a_line_start(self):
        self.folder.mkdir(parents=True, exist_ok=True)
        line = b"an old line of the application log, long enough to matter\r\n"
        with open(self.folder / (APP + " application log.txt"), "wb") as f:
            f.write(line * (11 * 1024 * 1024 // len(line) + 1))
        wid = self.start()
        self.quit_with_close_button(wid)
        data = (self.folder / (APP + " application log.txt")).read_bytes()
        self.assertLessEqual(len(data), 10 * 1024 * 1024 + 4096)
        # The framework keeps the stretch from the first line end within the last 10 MiB.
        self.assertTrue(data.lstrip(b"\r\n").startswith(line), data[:80])
        self.assertIn(b"Log started: ", data)

    def test_the_last_device_is_saved_and_restored(self):
        with jackrig.JackRig(rate=48000, period=256) as rig:
            rig.start_loop(name="vemlo-loop", channels=2, delay=10)
            self.write_settings({"RestoreLastAudioDevice": "1", "LastAudioDeviceType": "JACK",
                                 "LastInputDeviceName": "vemlo-loop", "LastOutputDeviceName": "vemlo-loop",
                                 "LastInputChannels": "2", "LastOutputChannels": "3"})
            wid = self.start(rig.env)
            time.sleep(1.5)
            self.quit_with_close_button(wid)

        log = self.app_log()
        self.assertIn("Attempting to restore last audio device: JACK\r\n", log)
        self.assertIn("Restoring input channels: 2\r\n", log)
        self.assertIn("Restoring output channels: 3\r\n", log)
        self.assertNotIn("Failed to restore audio device settings", log)
        self.assertIn("Saved current audio device and channel settings: JACK\r\n", log)
        values = self.settings()
        self.assertEqual(values["LastAudioDeviceType"].get("val"), "JACK")
        self.assertEqual(values["LastInputDeviceName"].get("val"), "vemlo-loop")
        self.assertEqual(values["LastInputChannels"].get("val"), "2")

    def test_with_restoring_off_nothing_is_saved(self):
        wid = self.start()
        time.sleep(0.5)
        self.quit_with_close_button(wid)
        self.assertNotIn("LastAudioDeviceType", self.settings())
        self.assertNotIn("Saved current audio device", self.app_log())


if __name__ == "__main__":
    unittest.main()
