"""The window on a real X server: files, size, state across restarts, quitting."""

import os
import resource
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


def out_of_reach_of_every_x_server():
    """A command prefix under which no X server of the machine can be reached: with DISPLAY unset
    the framework tries :0, and a display free by its lock files may be held in another mount
    namespace. A network namespace hides the servers' abstract sockets, a tmpfs their socket files.
    Empty where namespaces cannot be made."""
    user = [] if os.geteuid() == 0 else ["--user", "--map-current-user"]
    prefix = ["unshare"] + user + ["--net", "--mount", "sh", "-c",
                                   '[ ! -d /tmp/.X11-unix ] || mount -t tmpfs tmpfs /tmp/.X11-unix && exec "$@"', "sh"]
    if subprocess.run(prefix + ["true"], capture_output=True).returncode != 0:
        return []
    return prefix


class NoDisplayTests(unittest.TestCase):
    """An ssh shell without a display, or a display that is not there."""

    def test_the_window_refuses_to_start_and_leaves_every_file_alone(self):
        home = Path(tempfile.mkdtemp(prefix="vemlo-home-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(home)])
        folder = home / ".config" / APP
        folder.mkdir(parents=True)
        files = {
            APP + ".settings": b'<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="Application" '
                               b'val="&lt;Application WindowWidth=&quot;900&quot;/&gt;"/>\n</PROPERTIES>\n',
            # Unreadable: a window that got as far as its Log tab would move it aside.
            "Log table data archive.xml": b'<Log_Table_Data_Archive><ROWS><ROW notes="cut sho',
        }
        for name, data in files.items():
            (folder / name).write_bytes(data)
        unused = next(n for n in range(300, 1000) if not os.path.exists("/tmp/.X11-unix/X%d" % n)
                      and not os.path.exists("/tmp/.X%d-lock" % n))

        for display in (None, ":%d" % unused):
            env = dict(os.environ, HOME=str(home), JACK_NO_START_SERVER="1",
                       JACK_DEFAULT_SERVER="vemlo-none-%d" % os.getpid())
            env.pop("DISPLAY", None)
            if display:
                env["DISPLAY"] = display
            # A start beside another instance hands over and ends silently: wait for our turn.
            deadline = time.time() + 120
            while True:
                jackrig.wait_until_no_instance_runs()
                run = subprocess.run(out_of_reach_of_every_x_server() + [str(jackrig.utility_path())], env=env,
                                     cwd=str(home), capture_output=True, timeout=60)
                if run.returncode != 0 or run.stderr or time.time() > deadline:
                    break
                time.sleep(1.0)
            self.assertEqual(run.returncode, 1, (display, run.stderr))
            self.assertEqual(run.stdout, b"")
            self.assertIn(b"No display could be opened", run.stderr)
            self.assertIn(b"command-line options measure without one", run.stderr)
            # The instance lock is taken before anything else (a second start hands over first);
            # it is the only file the refused start may leave, and it holds nothing.
            left = {p.name: p.read_bytes() for p in folder.iterdir()
                    if p != jackrig.instance_lock_file(home) or p.read_bytes()}
            self.assertEqual(left, files, display)


@unittest.skipUnless(xwindow.display_available(), "needs an X server (DISPLAY)")
class WindowTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xwindow.prepare_display()

    def setUp(self):
        # The single-instance lock is the HOME's: other tests' programs never meet this one.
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

    def start(self, env=None, memory_limit=None):
        if self.proc is not None:
            self.proc.stdout.close()
            self.proc.stderr.close()
        env = dict(env or os.environ, HOME=str(self.home), JACK_NO_START_SERVER="1")
        # A server name nobody runs, unless the test brings its own: the window must not meet
        # another JACK server.
        env.setdefault("JACK_DEFAULT_SERVER", "vemlo-none-%d" % os.getpid())

        def limit_memory():
            # A start that lays out a gigantic window must not take the machine's memory with it.
            if memory_limit:
                resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))

        self.proc = subprocess.Popen([str(jackrig.utility_path())], env=env, cwd=str(self.home),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit_memory)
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
        self.assertEqual(names, {APP + " application log.txt", APP + ".settings", APP + ".lock"})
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
        # A size that fits the display at 150 % (the tests' display is 1280 x 1024).
        self.write_window_state('<Application WindowWidth="850" WindowHeight="660" DesktopScaleFactor="1.5"/>')
        wid = self.start()
        time.sleep(0.5)
        self.assertEqual(xwindow.window_size(wid), (1275, 990))   # logical size at 150 %
        self.quit_with_close_button(wid)
        state = self.window_state()
        self.assertEqual((state.get("WindowWidth"), state.get("WindowHeight")), ("850", "660"))
        self.assertEqual(state.get("DesktopScaleFactor"), "1.5")

        wid = self.start()
        time.sleep(0.5)
        self.assertEqual(xwindow.window_size(wid), (1275, 990))
        self.quit_with_close_button(wid)

    def test_full_screen_flag_is_kept_and_the_size_before_it_too(self):
        self.write_window_state('<Application WindowWidth="900" WindowHeight="700" WindowFullScreen="1"/>')
        wid = self.start()
        time.sleep(0.5)
        self.quit_with_close_button(wid)
        state = self.window_state()
        self.assertEqual(state.get("WindowFullScreen"), "1")
        self.assertEqual((state.get("WindowWidth"), state.get("WindowHeight")), ("900", "700"))

    def test_settings_behind_a_symbolic_link_are_written_through_it(self):
        # A settings file kept in a synced folder, linked from the program's own folder.
        synced = self.home / "synced"
        synced.mkdir()
        self.write_window_state('<Application WindowWidth="900" WindowHeight="700"/>')
        link = self.folder / (APP + ".settings")
        link.rename(synced / link.name)
        link.symlink_to(synced / link.name)

        wid = self.start()
        time.sleep(0.5)
        self.quit_with_close_button(wid)

        self.assertTrue(link.is_symlink())
        self.assertEqual(self.window_state().get("WindowFullScreen"), "0")   # written by this run
        self.assertEqual(sorted(p.name for p in synced.iterdir()), [link.name])

    def test_damaged_state_falls_back_to_the_defaults(self):
        for damaged in ['<Application WindowWidth="12', 'plain words', '<Application DesktopScaleFactor="-3"/>']:
            self.write_window_state(damaged)
            wid = self.start()
            time.sleep(0.5)
            self.assertEqual(xwindow.window_size(wid), (840, 640), damaged)
            self.quit_with_close_button(wid)
            self.assertEqual(self.window_state().get("DesktopScaleFactor"), "1.0")

    def test_huge_stored_sizes_are_cut_to_the_display_and_the_window_opens_on_it(self):
        screen_w, screen_h = xwindow.screen_size()
        cases = [(10000000, 640, (screen_w, 640)), (840, 10000000, (840, screen_h)), (100000, 700, (screen_w, 700)),
                 (2147483647, 2147483647, (screen_w, screen_h))]
        for width, height, size in cases:
            with self.subTest(width=width, height=height):
                self.write_window_state('<Application WindowWidth="%d" WindowHeight="%d"/>' % (width, height))
                try:
                    wid = self.start(memory_limit=8 << 30)
                    time.sleep(0.5)
                    x, y, w, h = xwindow.window_geometry(wid)
                    self.assertEqual((w, h), size)
                    # On the display: wholly inside where it fits, else from its top-left corner.
                    self.assertEqual(x, (screen_w - w) // 2 if w <= screen_w else 0)
                    self.assertEqual(y, (screen_h - h) // 2 if h <= screen_h else 0)
                    self.quit_with_close_button(wid)
                finally:
                    if self.proc.poll() is None:
                        self.proc.kill()
                        self.proc.wait()
                state = self.window_state()
                self.assertEqual((state.get("WindowWidth"), state.get("WindowHeight")), tuple(str(v) for v in size))

    def test_zoom_keeps_the_window_on_the_display(self):
        screen_w, screen_h = xwindow.screen_size()
        wid = self.start()
        time.sleep(0.5)
        x, y, w, h = xwindow.window_geometry(wid)
        self.assertEqual((w, h), (840, 640))
        corner = (x, y)

        def zoom_in(scale):
            x, y, w, h = xwindow.window_geometry(wid)
            if x + w <= screen_w and y + h <= screen_h:
                # "+" lies 47 logical pixels left of the right edge and 25 above the bottom, 21 square.
                subprocess.run(["xdotool", "mousemove", str(x + w - round(36 * scale)), str(y + h - round(14 * scale)),
                                "click", "1"], check=True)
            else:
                # Its buttons are off the display: Ctrl + wheel up over the header.
                subprocess.run(["xdotool", "mousemove", str(x + 400), str(y + 40), "keydown", "ctrl", "click", "4",
                                "keyup", "ctrl"], check=True)
            deadline = time.time() + 10
            while xwindow.window_geometry(wid) == (x, y, w, h):
                self.assertLess(time.time(), deadline, "the zoom did not change the window")
                time.sleep(0.05)
            time.sleep(0.3)
            return xwindow.window_geometry(wid)

        # Steps of 0.1 while the window fits, then one to the largest zoom at which it still does.
        largest = min(2.0, screen_w / 840, screen_h / 640)
        steps = [1 + step / 10 for step in range(1, 11) if 1 + step / 10 < largest - 1e-6] + [largest]
        current = 1.0
        for step, zoom in enumerate(steps, 1):
            x, y, w, h = zoom_in(current)
            current = zoom
            self.assertAlmostEqual(w, 840 * zoom, delta=1, msg=step)
            self.assertAlmostEqual(h, 640 * zoom, delta=1, msg=step)
            # The on-screen corner stays, moved up and left only as far as the display needs (give
            # or take the rounding of a zoomed window's coordinates).
            self.assertAlmostEqual(x, min(corner[0], screen_w - w), delta=2, msg=step)
            self.assertAlmostEqual(y, min(corner[1], screen_h - h), delta=2, msg=step)
            self.assertTrue(x >= 0 and y >= 0 and x + w <= screen_w and y + h <= screen_h, (step, x, y, w, h))

        # No further: the zoom buttons and the tabs stay on the display.
        before = xwindow.window_geometry(wid)
        subprocess.run(["xdotool", "mousemove", str(x + w - round(36 * largest)), str(y + h - round(14 * largest)),
                        "click", "1"], check=True)
        time.sleep(1.0)
        self.assertEqual(xwindow.window_geometry(wid), before)
        self.quit_with_close_button(wid)
        state = self.window_state()
        self.assertEqual((state.get("WindowWidth"), state.get("WindowHeight")), ("840", "640"))
        self.assertAlmostEqual(float(state.get("DesktopScaleFactor")), largest, places=5)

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

    def test_restoring_what_cannot_be_restored(self):
        loop = {"LastInputDeviceName": "vemlo-loop", "LastOutputDeviceName": "vemlo-loop"}
        cases = [
            # A type that is gone: its device names are tried with the default type.
            ("type gone", {"LastAudioDeviceType": "NoSuchType", "LastInputDeviceName": "gone-device",
                           "LastOutputDeviceName": "gone-device"},
             ["Attempting to restore last audio device: NoSuchType",
              "Failed to restore audio device settings: No such device: gone-device"],
             ["Restoring input channels", "Saved current audio device"], None),
            # Masks without a set bit are not applied: the framework's default channels stay.
            ("no channel", dict(loop, LastAudioDeviceType="JACK", LastInputChannels="0", LastOutputChannels="00"),
             ["Attempting to restore last audio device: JACK"],
             ["Restoring input channels", "Restoring output channels", "Failed to restore"],
             {"LastInputDeviceName": "vemlo-loop", "LastInputChannels": "1", "LastOutputChannels": "1"}),
            # No type stored: the default devices, as with the setting off.
            ("no type", dict(loop, LastAudioDeviceType="", LastInputChannels="2"),
             ["Saved current audio device and channel settings: JACK"],
             ["Attempting to restore", "Restoring input channels"],
             {"LastAudioDeviceType": "JACK", "LastInputDeviceName": "system", "LastInputChannels": "1"}),
        ]
        with jackrig.JackRig(rate=48000, period=256) as rig:
            rig.start_loop(name="vemlo-loop", channels=2, delay=10)
            for name, stored, logged, not_logged, saved in cases:
                with self.subTest(name):
                    subprocess.run(["rm", "-rf", str(self.folder)])
                    self.write_settings(dict(stored, RestoreLastAudioDevice="1"))
                    wid = self.start(rig.env)
                    time.sleep(1.5)
                    self.quit_with_close_button(wid)

                    log = self.app_log()
                    for line in logged:
                        self.assertIn(line + "\r\n", log)
                    for text in not_logged:
                        self.assertNotIn(text, log)
                    values = self.settings()
                    for key, value in (saved or {}).items():
                        self.assertEqual(values[key].get("val"), value, key)

    def test_with_restoring_off_nothing_is_saved(self):
        wid = self.start()
        time.sleep(0.5)
        self.quit_with_close_button(wid)
        self.assertNotIn("LastAudioDeviceType", self.settings())
        self.assertNotIn("Saved current audio device", self.app_log())


if __name__ == "__main__":
    unittest.main()
