"""The Log tab of the real program on a real X server: the results table and its files.

Each test starts the program with a temporary HOME whose results archive is seeded with rows,
drives the table and the buttons with xdotool, and reads what the program did from the archive,
the results log, the export file, the X clipboard (xclip) and the calls of a stub xdg-open that is
first on PATH and only records its arguments.
"""

import csv
import datetime
import io
import os
import re
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path
from xml.sax.saxutils import quoteattr

import jackrig
import xwindow

APP = "Vemlo Utility"
HEADER = 112                 # the window's header above the tab pages
LOG_TAB_BUTTON = (90, 625)   # in window coordinates
TABLE_ORIGIN = (9, 9)        # the first header cell, inside the list's outline (tab coordinates)
TABLE_HEADER_HEIGHT = 28
ROW_HEIGHT = 18

# Buttons in the tab's coordinates (an 840 x 498 tab).
BUTTONS = {
    "open results": (56, 458), "clear results": (128, 458),
    "open application log": (240, 458), "clear application log": (312, 458),
    "open folder": (424, 458),
    "defaults": (568, 458), "clear table": (640, 458), "copy": (712, 458), "export": (784, 458),
}

CLEAR_TITLES = {
    "clear results": "Do you really want to clear the measurement results file?",
    "clear table": "Do you really want to clear the log table?",
    "clear application log": "Do you really want to clear the application debug log file?",
}

DATE_TIME, TYPE, DEVICE, SAMPLE_RATE, NOTES = 1, 2, 3, 6, 31
DEVICES = ["Hazel Eight", "Birch Pro", "Elm Mono", "Alder Two", "Gale Twin", "Fir Box",
           "Cedar Four", "Delta Desk"]


def seed_row(i):
    """One archive row; row i was measured i * 7 minutes after the first (UTC times)."""
    minutes = 7 * i
    stamp = "2025-03-14T%02d:%02d:05.250Z" % (9 + minutes // 60, minutes % 60)
    valid = i % 4 != 1
    return dict(dateTime=stamp, deviceTypeName=["ASIO", "JACK", "ALSA"][i % 3], deviceName=DEVICES[i % len(DEVICES)],
                measurementType=str(i % 4), sampleRateHz=["48000.0", "44100.0"][i % 2],
                bufferSizeSamples=str(64 << (i % 3)), deviceInputLatencySamples=str(100 + i),
                deviceOutputLatencySamples=str(120 + i), latencySamples=str(500 + 3 * i if valid else -1),
                returnLevelDb="-12.5", noiseFloorDb="-96.25", correlationFactor="87.5", numCorrelationPeaks="1",
                validMeasurement="1" if valid else "0", numInputs="2", numOutputs="2", activeInput="In 1",
                firstActiveOutput="Out 1", inputChannelMask="01", outputChannelMask="11", bitDepth="24",
                notes="note %d" % i if i % 3 == 0 else "")


def instant(text):
    """The moment an archive's date text names: the program writes it with the local offset, the
    seeded rows have "Z", so texts of one moment differ outside UTC."""
    return datetime.datetime.fromisoformat(text)


# Rows in an order that is no column's.
SEED_ORDER = [3, 0, 6, 1, 7, 4, 2, 5]

# The framework's own clipboard serves less than this many bytes of text.
FRAMEWORK_CLIPBOARD_LIMIT = 1000000
COPY_NOTICE = "Couldn't copy the table"


def many_rows(count):
    """count archive rows a minute apart, like those of seed_row; their CSV is about 200 bytes a row."""
    first = datetime.datetime(2025, 3, 14, 9, 0, 5, 250000)
    rows = []
    for i in range(count):
        row = seed_row(i % len(SEED_ORDER))
        row["dateTime"] = (first + datetime.timedelta(minutes=i)).strftime("%Y-%m-%dT%H:%M:%S.250Z")
        row["notes"] = "row %d" % i
        rows.append(row)
    return rows


@unittest.skipUnless(xwindow.display_available(), "needs an X server (DISPLAY)")
class LogTabTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        xwindow.prepare_display()

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="vemlo-home-"))
        self.folder = self.home / ".config" / APP
        self.folder.mkdir(parents=True)
        self.stub = self.home / "stub-bin"
        self.calls = self.home / "opener-calls"
        self.stub.mkdir()
        self.calls.mkdir()
        opener = self.stub / "xdg-open"
        opener.write_text("#!/bin/sh\n"
                          "out=\"%s/$$\"\n"
                          "printf '%%s\\n' \"$#\" > \"$out.tmp\"\n"
                          "for a in \"$@\"; do printf '%%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                          "mv \"$out.tmp\" \"$out\"\n" % self.calls)
        opener.chmod(0o755)
        self.proc = None
        self.wid = None

    def tearDown(self):
        self.kill_if_running()
        self.release_clipboard()
        subprocess.run(["rm", "-rf", str(self.home)])

    # -- the program ---------------------------------------------------------------------------
    def start(self, path=None):
        """path: the program's PATH; by default the stub's folder, then the test's PATH."""
        if path is None:
            path = "%s:%s" % (self.stub, os.environ.get("PATH", ""))
        env = dict(os.environ, HOME=str(self.home), PATH=path,
                   JACK_DEFAULT_SERVER="vemlo-none-%d" % os.getpid(), JACK_NO_START_SERVER="1")
        # A start beside another instance of this HOME (a run still closing) hands over and ends
        # at once, so wait for our turn.
        deadline = time.time() + 900
        while True:
            self.proc = subprocess.Popen([str(jackrig.utility_path())], env=env, cwd=str(self.home),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                self.wid = xwindow.find_window(APP, pid=self.proc.pid, timeout=5)
                break
            except TimeoutError:
                if self.proc.poll() is None or time.time() > deadline:
                    raise
                time.sleep(2.0)
        out = subprocess.run(["xdotool", "getwindowgeometry", self.wid], capture_output=True, text=True).stdout
        x, y = re.search(r"Position: (\d+),(\d+)", out).groups()
        self.window_origin = (int(x), int(y))
        time.sleep(1.0)
        self.click_window(LOG_TAB_BUTTON)
        time.sleep(0.5)

    def kill_if_running(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None

    def quit(self):
        xwindow.close_window(self.wid)
        self.assertEqual(self.proc.wait(timeout=20), 0)
        self.proc = None

    def restart(self):
        self.quit()
        self.start()

    # -- the mouse and the keyboard -------------------------------------------------------------
    def screen(self, point):
        """Screen coordinates of a point in the tab."""
        return self.window_origin[0] + point[0], self.window_origin[1] + HEADER + point[1]

    def click_window(self, point, button=1, repeat=1):
        x, y = self.window_origin[0] + point[0], self.window_origin[1] + point[1]
        self.xdotool("mousemove", x, y, "click", "--repeat", repeat, "--delay", 80, button)
        time.sleep(0.4)

    def click(self, point, button=1, repeat=1):
        self.click_window((point[0], point[1] + HEADER), button, repeat)

    def click_apart(self, point):
        """A single click that cannot join the click before it into a double click."""
        time.sleep(0.6)
        self.click(point)

    def key(self, *names):
        for name in names:
            self.xdotool("key", name)
            time.sleep(0.2)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True)

    def drag(self, start, end, steps=12):
        x0, y0 = self.screen(start)
        x1, y1 = self.screen(end)
        self.xdotool("mousemove", x0, y0)
        self.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            time.sleep(0.03)
            self.xdotool("mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        time.sleep(0.2)
        self.xdotool("mouseup", 1)
        time.sleep(0.5)

    def press_button(self, name):
        self.click(BUTTONS[name])

    def wait_for(self, condition, timeout=10.0, what="condition"):
        deadline = time.time() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.time() > deadline:
                self.fail("timed out waiting for " + what)
            time.sleep(0.1)

    def answer_box(self, title, ok):
        """Answers the Clear box with this title: OK with Return, Cancel with Escape."""
        xwindow.find_window(title, timeout=10)
        self.key("Return" if ok else "Escape")
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                xwindow.find_window(title, timeout=0.1)
            except TimeoutError:
                time.sleep(0.3)
                return
            time.sleep(0.1)
        self.fail("the box %r stayed open" % title)

    # -- the files -----------------------------------------------------------------------------
    @property
    def archive_path(self):
        return self.folder / "Log table data archive.xml"

    @property
    def results_log(self):
        return self.folder / (APP + " measurements log.txt")

    @property
    def application_log(self):
        return self.folder / (APP + " application log.txt")

    def seed(self, order=SEED_ORDER, layout=None, rows=None):
        if rows is None:
            rows = [seed_row(i) for i in order]
        rows = "".join("<ROW %s/>" % " ".join("%s=%s" % (k, quoteattr(v)) for k, v in row.items()) for row in rows)
        header = "<TABLE_HEADER state=%s/>" % quoteattr(layout) if layout else ""
        self.archive_path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n\n<Log_Table_Data_Archive>%s<ROWS>%s'
                                     '</ROWS></Log_Table_Data_Archive>\n' % (header, rows))

    def archive(self):
        root = ET.parse(self.archive_path).getroot()
        header = root.find("TABLE_HEADER")
        rows = [dict(r.attrib) for r in root.find("ROWS")]
        return (header.get("state") if header is not None else None), rows

    def layout(self):
        """(sortedCol, sortForwards, [(id, visible, width), ...]) of the archived header layout."""
        state = self.archive()[0]
        self.assertIsNotNone(state, "no header layout in the archive")
        root = ET.fromstring(state)
        columns = [(int(c.get("id")), c.get("visible") == "1", int(c.get("width"))) for c in root.iter("COLUMN")]
        return int(root.get("sortedCol")), root.get("sortForwards") == "1", columns

    def wait_for_layout(self, predicate, what):
        def check():
            try:
                current = self.layout()
            except (ET.ParseError, FileNotFoundError, AssertionError):
                return None
            return current if predicate(current) else None
        return self.wait_for(check, what=what)

    def column_span(self, column_id):
        """(left, right) of a shown column in the tab's coordinates, from the archived layout."""
        x = TABLE_ORIGIN[0]
        for cid, visible, width in self.layout()[2]:
            if not visible:
                continue
            if cid == column_id:
                return x, x + width
            x += width
        self.fail("column %d is not shown" % column_id)

    def header_point(self, column_id):
        left, right = self.column_span(column_id)
        return (left + right) // 2, TABLE_ORIGIN[1] + TABLE_HEADER_HEIGHT // 2

    def cell_point(self, row, column_id):
        left, right = self.column_span(column_id)
        return (left + right) // 2, TABLE_ORIGIN[1] + TABLE_HEADER_HEIGHT + row * ROW_HEIGHT + ROW_HEIGHT // 2

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, check=True).stdout.decode()

    def clipboard_or_none(self):
        """The clipboard's text, or None while nobody owns it."""
        out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True)
        return out.stdout.decode() if out.returncode == 0 else None

    def put_on_clipboard(self, text, reads):
        """Puts the text on the clipboard from an xclip that ends after serving it reads + 1 times
        (once to see that it is there)."""
        subprocess.run(["xclip", "-i", "-selection", "clipboard", "-loops", str(reads + 1)], input=text.encode(), check=True)
        self.wait_for(lambda: self.clipboard_or_none() == text, what="the text on the clipboard")

    def release_clipboard(self):
        """Takes the clipboard from whoever serves it (a clipboard tool the program left behind
        ends when it loses it), then reads it once, which ends the xclip that took it."""
        self.put_on_clipboard("", reads=0)

    def copied_rows(self):
        """The table as Copy puts it on the clipboard, parsed: (header, rows)."""
        records = list(csv.reader(io.StringIO(self.clipboard(), newline="")))
        return records[0], records[1:]

    def opener_calls(self):
        calls = []
        for f in sorted(self.calls.iterdir()):
            if f.suffix == ".tmp":
                continue
            lines = f.read_text().split("\n")
            calls.append(lines[1:1 + int(lines[0])])
        return calls

    def first_run_layout(self):
        """The layout text a first start writes (start, wait for it, quit)."""
        self.start()
        self.wait_for_layout(lambda l: True, "the first layout")
        state = self.archive()[0]
        self.quit()
        return state

    def choose_in_column_menu(self, column_id):
        """Right-clicks the header and picks the column's entry of the framework's column menu."""
        self.click(self.header_point(TYPE), button=3)
        menu = self.wait_for(self.popup_window, what="the column menu")
        out = subprocess.run(["xdotool", "getwindowgeometry", menu], capture_output=True, text=True).stdout
        left, top = (int(v) for v in re.search(r"Position: (\d+),(\d+)", out).groups())
        width, height = (int(v) for v in re.search(r"Geometry: (\d+)x(\d+)", out).groups())
        # Two auto-size entries, a 10-pixel separator, then one entry per column in header order,
        # inside a 2-pixel border.
        entry = (height - 4 - 10) // 42
        index = [c[0] for c in self.layout()[2]].index(column_id)
        y = top + 2 + 2 * entry + 10 + index * entry + entry // 2
        self.xdotool("mousemove", left + width // 2, y)
        time.sleep(0.3)
        self.xdotool("click", 1)
        time.sleep(0.5)

    def popup_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                             capture_output=True, text=True).stdout.split()
        others = [w for w in out if w != self.wid]
        return others[0] if others else None

    def wait_for_rows(self, predicate, what):
        def check():
            try:
                rows = self.archive()[1]
            except (ET.ParseError, FileNotFoundError):
                return None
            return (rows,) if predicate(rows) else None
        return self.wait_for(check, what=what)[0]

    # -- tests ---------------------------------------------------------------------------------
    def test_header_clicks_sort_and_reverse_and_a_restart_keeps_the_order(self):
        self.seed()
        self.start()

        # A first start shows the newest first and stores its layout.
        self.wait_for_layout(lambda l: l[0] == DATE_TIME and not l[1], "the first layout")
        self.press_button("copy")
        header, rows = self.copied_rows()
        self.assertEqual(len(header), 40)
        self.assertEqual([r[0] for r in rows], sorted((r[0] for r in rows), key=self.time_of, reverse=True))

        self.click_apart(self.header_point(DEVICE))
        self.wait_for_layout(lambda l: l[:2] == (DEVICE, True), "sorted by device")
        self.assertEqual([r["deviceName"] for r in self.archive()[1]], sorted(DEVICES, key=str.lower))

        self.click_apart(self.header_point(DEVICE))
        self.wait_for_layout(lambda l: l[:2] == (DEVICE, False), "sorted by device, reversed")
        self.assertEqual([r["deviceName"] for r in self.archive()[1]], sorted(DEVICES, key=str.lower, reverse=True))

        self.restart()

        self.wait_for_layout(lambda l: l[:2] == (DEVICE, False), "the restored sort")
        self.press_button("copy")
        header, rows = self.copied_rows()
        self.assertEqual([r[2] for r in rows], sorted(DEVICES, key=str.lower, reverse=True))
        self.quit()

    def test_a_moved_resized_and_hidden_column_survive_a_restart_and_defaults_resets_them(self):
        self.seed()
        self.start()
        self.wait_for_layout(lambda l: True, "the first layout")

        # Drag Device onto Date/Time: it becomes the first column.
        self.drag(self.header_point(DEVICE), (TABLE_ORIGIN[0] + 10, self.header_point(DEVICE)[1]))
        self.wait_for_layout(lambda l: l[2][0][0] == DEVICE, "Device moved to the front")

        # Widen Type by dragging its right edge.
        right = self.column_span(TYPE)[1]
        y = self.header_point(TYPE)[1]
        self.drag((right - 1, y), (right + 60, y))
        type_width = self.wait_for_layout(lambda l: dict((c[0], c[2]) for c in l[2])[TYPE] > 140, "Type widened")
        type_width = dict((c[0], c[2]) for c in type_width[2])[TYPE]

        # Hide Sample Rate from the column menu, then show Bits (hidden by default, 20 wide).
        self.choose_in_column_menu(SAMPLE_RATE)
        self.wait_for_layout(lambda l: not dict((c[0], c[1]) for c in l[2])[SAMPLE_RATE], "SR hidden")
        self.choose_in_column_menu(7)
        self.wait_for_layout(lambda l: dict((c[0], c[1]) for c in l[2])[7], "Bits shown")

        before = self.layout()
        self.restart()
        time.sleep(1.0)
        self.assertEqual(self.layout(), before)
        columns = {c[0]: c for c in before[2]}
        self.assertEqual(before[2][0][0], DEVICE)
        self.assertEqual(columns[TYPE][2], type_width)
        self.assertFalse(columns[SAMPLE_RATE][1])
        self.assertEqual(columns[7][1:], (True, 20))
        xwindow.screenshot(self.home / "moved.png")

        # Defaults: widths, visibility and sort back; the order stays.
        self.click_apart(self.header_point(TYPE))
        self.wait_for_layout(lambda l: l[0] == TYPE, "sorted by type")
        self.press_button("defaults")
        after = self.wait_for_layout(lambda l: l[0] == DATE_TIME and not l[1], "the default layout")
        self.assertEqual([c[0] for c in after[2]], [c[0] for c in before[2]])
        columns = {c[0]: c for c in after[2]}
        self.assertEqual(columns[TYPE][2], 101)
        self.assertTrue(columns[SAMPLE_RATE][1])
        self.assertEqual(columns[7][1:], (False, 50))
        self.assertEqual(sum(1 for c in after[2] if c[1]), 21)
        times = [instant(r["dateTime"]) for r in self.archive()[1]]
        self.assertEqual(times, sorted(times, reverse=True))
        self.quit()

    def test_double_clicking_a_cell_sizes_its_column(self):
        self.seed()
        self.start()
        self.wait_for_layout(lambda l: True, "the first layout")
        self.click(self.cell_point(0, DEVICE), repeat=2)
        width = self.wait_for_layout(lambda l: dict((c[0], c[2]) for c in l[2])[DEVICE] != 135, "Device auto-sized")
        width = dict((c[0], c[2]) for c in width[2])[DEVICE]
        self.assertTrue(50 <= width < 135, width)
        self.quit()

    def test_notes_edited_in_place_return_keeps_escape_discards_and_the_note_survives(self):
        # A layout with Notes second, so that its cells are on screen.
        layout = ET.fromstring(self.first_run_layout())
        notes = next(c for c in layout if c.get("id") == str(NOTES))
        layout.remove(notes)
        layout.insert(1, notes)
        self.seed(layout=ET.tostring(layout, encoding="unicode"))
        self.start()
        time.sleep(0.5)
        newest = max(instant(seed_row(i)["dateTime"]) for i in SEED_ORDER)

        def notes_of_newest():
            return next(r for r in self.archive()[1] if instant(r["dateTime"]) == newest).get("notes")

        original = notes_of_newest()
        self.click(self.cell_point(0, NOTES), repeat=2)
        time.sleep(0.5)
        self.key("ctrl+a")
        self.xdotool("type", "--delay", 30, "kept, \"as typed\"")
        self.key("Return")
        self.wait_for(lambda: notes_of_newest() == 'kept, "as typed"', what="the kept note")

        self.click(self.cell_point(0, NOTES), repeat=2)
        time.sleep(0.5)
        self.key("ctrl+a")
        self.xdotool("type", "--delay", 30, "thrown away")
        self.key("Escape")
        time.sleep(1.0)
        self.assertEqual(notes_of_newest(), 'kept, "as typed"')
        self.assertNotEqual(original, notes_of_newest())

        self.restart()
        self.press_button("copy")
        header, rows = self.copied_rows()
        self.assertEqual(rows[0][header.index("Notes")], 'kept, "as typed"')
        self.quit()

    def test_delete_removes_the_selected_row_from_the_archive(self):
        self.seed()
        self.start()
        self.wait_for_layout(lambda l: True, "the first layout")
        second = sorted((instant(seed_row(i)["dateTime"]) for i in SEED_ORDER), reverse=True)[1]

        self.click(self.cell_point(1, DEVICE))
        self.key("Delete")
        rows = self.wait_for_rows(lambda rows: len(rows) == len(SEED_ORDER) - 1, "one row fewer")
        times = [instant(r["dateTime"]) for r in rows]
        self.assertNotIn(second, times)
        self.assertEqual(sorted(times), sorted({instant(seed_row(i)["dateTime"]) for i in SEED_ORDER} - {second}))

        # Without a question; and the table shows the rest.
        self.assertIsNone(self.popup_window())
        self.press_button("copy")
        self.assertEqual(len(self.copied_rows()[1]), len(SEED_ORDER) - 1)
        self.quit()

    def test_copy_and_export_give_the_same_csv_and_the_export_is_opened(self):
        self.seed()
        self.start()
        self.wait_for_layout(lambda l: True, "the first layout")

        self.press_button("copy")
        text = self.clipboard()
        self.assertNotIn("\r", text)
        self.assertFalse(text.endswith("\n"))
        header, rows = self.copied_rows()
        self.assertEqual(header[:3], ["Date/Time", "Type", "Device"])
        self.assertEqual(header[-1], "Suspect Noise Floor")
        self.assertEqual(len(rows), len(SEED_ORDER))
        self.assertTrue(all(len(r) == 40 for r in rows))
        self.assertEqual(sorted(r[2] for r in rows), sorted(DEVICES))
        self.assertEqual({r[header.index("Measured Vemlo")] for r in rows if r[header.index("Valid")] == "False"}, {"N/A"})

        before = time.localtime()
        self.press_button("export")
        calls = self.wait_for(self.opener_calls, what="the opener")
        after = time.localtime()
        self.assertEqual(len(calls), 1)
        self.assertEqual(len(calls[0]), 1)
        path = Path(calls[0][0])
        self.assertEqual(path.parent, self.folder)
        self.assertIn(path.name, {time.strftime("Vemlo Utility Results %Y%m%d_%H%M.csv", t) for t in (before, after)})
        self.assertEqual(path.read_bytes(), text.replace("\n", "\r\n").encode())
        self.quit()

    def test_copy_of_a_table_beyond_the_frameworks_clipboard_reaches_the_clipboard_whole(self):
        self.seed(rows=many_rows(6000))
        self.start()
        self.wait_for_layout(lambda l: True, "the first layout")

        self.press_button("copy")
        text = self.wait_for(lambda: (self.clipboard_or_none() or "").count("\n") == 6000 and self.clipboard_or_none(),
                             timeout=30, what="6000 rows on the clipboard")
        self.assertGreater(len(text.encode()), FRAMEWORK_CLIPBOARD_LIMIT)
        header, rows = self.copied_rows()
        self.assertEqual(len(header), 40)
        self.assertEqual(len(rows), 6000)
        self.assertTrue(all(len(r) == 40 for r in rows))
        self.assertEqual([r[0] for r in rows], sorted((r[0] for r in rows), key=self.time_of, reverse=True))

        # The same text as Export writes, so nothing is cut or changed.
        self.press_button("export")
        path = Path(self.wait_for(self.opener_calls, what="the opener")[0][0])
        self.assertEqual(path.read_bytes(), text.replace("\n", "\r\n").encode())

        # It stays on the clipboard after the program has ended.
        self.quit()
        self.assertEqual(self.clipboard(), text)

    def test_copy_of_a_large_table_without_a_working_clipboard_tool_points_to_export(self):
        system_path = os.environ.get("PATH", "")
        cases = [("no xclip", str(self.stub), None),
                 ("an xclip that fails at once", "%s:%s" % (self.stub, system_path), "#!/bin/sh\nexit 1\n")]
        for what, path, stub_tool in cases:
            with self.subTest(what):
                if stub_tool is not None:
                    tool = self.stub / "xclip"
                    tool.write_text(stub_tool)
                    tool.chmod(0o755)
                self.seed(rows=many_rows(6000))
                self.start(path=path)
                try:
                    self.wait_for_layout(lambda l: True, "the first layout")
                    self.put_on_clipboard("copied before", reads=1)

                    self.press_button("copy")
                    self.answer_box(COPY_NOTICE, ok=True)
                    # Told, and the clipboard holds what it held.
                    self.assertEqual(self.clipboard(), "copied before")
                    self.quit()
                finally:
                    # A failed case must not hold the single-instance lock for the next one.
                    self.kill_if_running()

    def test_a_clipboard_tool_that_does_not_read_leaves_the_window_working_until_the_notice(self):
        # A hung xclip, or one behind a busy clipboard manager: it never reads its input.
        tool = self.stub / "xclip"
        tool.write_text("#!/bin/sh\nexec sleep 60\n")
        tool.chmod(0o755)
        self.seed(rows=many_rows(6000))
        self.start()
        self.wait_for_layout(lambda l: True, "the first layout")

        copied = time.time()
        self.press_button("copy")
        self.press_button("export")
        self.wait_for(self.opener_calls, timeout=4, what="the export while the copy is handed over")
        self.assertLess(time.time() - copied, 6)

        # The notice comes when the tool's time is up.
        xwindow.find_window(COPY_NOTICE, timeout=30)
        self.answer_box(COPY_NOTICE, ok=True)
        self.quit()

    def test_open_buttons_hand_each_file_to_the_opener(self):
        self.seed()
        self.start()
        for name in ("open results", "open folder", "open application log"):
            self.press_button(name)
        calls = self.wait_for(lambda: len(self.opener_calls()) == 3 and self.opener_calls(), what="three opener calls")
        self.assertEqual(sorted(calls), sorted([[str(self.results_log)], [str(self.folder)], [str(self.application_log)]]))
        self.quit()

    def test_each_clear_asks_and_acts_only_on_ok(self):
        self.seed()
        self.start()
        self.wait_for_layout(lambda l: True, "the first layout")
        results_before = self.results_log.read_bytes()
        self.assertIn(b'"Date/Time","Type","Device"', results_before)
        layout = self.archive()[0]

        # Cancel changes nothing.
        for name in ("clear results", "clear table", "clear application log"):
            self.press_button(name)
            self.answer_box(CLEAR_TITLES[name], ok=False)
        time.sleep(0.5)
        self.assertEqual(self.results_log.read_bytes(), results_before)
        self.assertEqual(len(self.archive()[1]), len(SEED_ORDER))
        self.assertGreater(self.application_log.stat().st_size, 0)

        self.press_button("clear results")
        self.answer_box(CLEAR_TITLES["clear results"], ok=True)
        self.wait_for(lambda: self.results_log.stat().st_size == 0, what="an empty results log")
        self.assertEqual(len(self.archive()[1]), len(SEED_ORDER))

        self.press_button("clear table")
        self.answer_box(CLEAR_TITLES["clear table"], ok=True)
        self.wait_for_rows(lambda rows: rows == [], "an empty table")
        self.assertEqual(self.archive()[0], layout)
        self.assertEqual(self.results_log.stat().st_size, 0)

        self.press_button("clear application log")
        self.answer_box(CLEAR_TITLES["clear application log"], ok=True)
        self.wait_for(lambda: self.application_log.stat().st_size == 0, what="an empty application log")

        self.quit()
        # Only the shut-down lines were written after the clear.
        self.assertTrue(self.application_log.read_text().startswith("Shutting down app"))

    # -- helpers of the tests ------------------------------------------------------------------
    @staticmethod
    def time_of(text):
        return time.strptime(text, "%d %b %Y %H:%M:%S")


if __name__ == "__main__":
    unittest.main()
