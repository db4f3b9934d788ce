"""End-to-end tests of the command-line mode: the real vemlo-utility against a private JACK dummy
server with the loop client, the way a user's script runs it.

Every run gets a temporary HOME (the results archive lives under it) and checks the console
contract: standard output only what the run prints, standard error only "ERROR: " lines and the
final "--DONE--", and the return code.
"""

import contextlib
import csv
import fcntl
import io
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import jackrig
from jackrig import JackRig, utility_path

RATE = 48000
PERIOD = 1024   # large enough that a busy machine gives no xruns
DELAY = 100
EXPECTED_LATENCY = DELAY + PERIOD          # one loop through the loop client
TEST_SECONDS, EXTENDED_SECONDS = 0.5, 5.0
SHUTDOWN_GRACE = 1.5                       # a frozen server may hold up the device close this long
SET_UP_LIMIT = 6.0                         # a device set-up that takes longer has failed

HELP_LINES = [
    "\n-----------------+-----+---------------------------------------------------------",
    " Command         | Alt | Description ",
    "-----------------+-----+---------------------------------------------------------",
    " --version       | -v  | Display current application version.                (1)",
    " --listdevices   | -ld | List available audio devices by device type. Any other ",
    "                 |     | commands will be ignored if this is specified.      (1)",
    "-----------------+-----+---------------------------------------------------------",
    " --type          | -t  | Set audio device type (ASIO, CoreAudio, DirectSound, ",
    "                 |     | Windows Audio, etc).",
    " --device        | -d  | Set input audio device by name. Will also be used for ",
    "                 |     | output device if output device is not supplied.",
    " --deviceout     | -do | Set output audio device by name. Input device will be",
    "                 |     | used if this is not supplied.",
    "-----------------+-----+---------------------------------------------------------",
    " --listrates     | -lr | List available sample rates for specified device.   (2)",
    " --listbuffers   | -lb | List available buffer sizes for specified device.   (2)",
    " --controlpanel  | -cp | Attempt to open control panel for specified device. (2)",
    "-----------------+-----+---------------------------------------------------------",
    " --extended      | -e  | Set extended mode (5 second test)",
    " --multiple      | -m  | Enable multiple row mode (result per input channel)",
    " --rate          | -r  | Set sample rate in Hz (e.g. 48000).",
    " --ratekhz       | -rk | Set sample rate in kHz (e.g. 48).",
    " --buffer        | -b  | Set buffer size in samples (e.g. 256).",
    " --inputs        | -i  | Select inputs using decimal coded bitmask.          (3)",
    " --outputs       | -o  | Select outputs using decimal coded bitmask.         (3)",
    " --inputsbinary  | -ib | Select inputs using binary coded bitmask.           (3)",
    " --outputsbinary | -ob | Select outputs using binary integer bitmask.        (3)",
    " --inputindex    | -ii | Select single input channel by 1-based index.       (4)",
    " --outputindex   | -oi | Select single output channel by 1-based index.      (4)",
    " --format        | -f  | Specify output format: simple, csv, csvwithheader, ",
    "                 |     | xml, json.",
    " --outputpath    | -op | Write measurement output to a file path.",
    " --wait          | -w  | Set wait time between launch and test (msec)        (5)",
    "-----------------+-----+---------------------------------------------------------",
    "\n(1) These commands can only be used separately, and no test will be performed.",
    "\n(2) Any of these commands can run together, but no test will be performed.",
    "\n(3) Integer bitmasks have first channel at bit 0, second channel at bit 1 etc.",
    "    A decimal value of 1 means only the first channel is selected. A value of",
    "    4 means only the third channel is selected. A value of 3 means the first",
    "    and second channel are both selected.",
    "\n(4) Select a single channel using a decimal number (counting from 1).",
    "    E.g. -oi 2 selects the 2nd output channel.",
    "\n(5) Delaying the start of the test gives time for the device driver to respond",
    "    after setting the requested parameters. This is important for some device",
    "    types. The default value of 2500 msec is chosen for high reliability.",
    "\nReturn codes:\n",
    " 0 - OK",
    " 1 - Command unrecognised",
    " 2 - Unable to initialise device",
    " 3 - Unable to detect signal",
    " 4 - Invalid measurement\n",
]
HELP_TEXT = "\n" + "".join(line + "\n" for line in HELP_LINES)

SETUP_FAILED = "Device setup failed. "
NOT_ACTIVATED = "Device has not been activated correctly"
RETRY = " (will re-attempt)"
BUSY = "ERROR: Another instance of Vemlo Utility is already running\n--DONE--"
ANOTHER_INSTANCE = "Another instance of Vemlo Utility is already running"
QUITTING = "Quitting because another instance of Vemlo Utility is already running.\n"
UNRECOGNISED = "Command not recognised or arguments invalid, list available commands with --help, -h or help"


def watchdog_bound(seconds):
    """How long a test may receive no audio before it ends as a stopped device."""
    test_ms = 1000.0 * (int(RATE * seconds) + 200) / RATE
    return (2.0 * test_ms + 1500.0) / 1000.0


def archive_path(home):
    return Path(home) / ".config" / "Vemlo Utility" / "Log table data archive.xml"


def archive_rows(home):
    path = archive_path(home)
    if not path.exists():
        return []
    return ET.parse(path).getroot().findall("./ROWS/ROW")


class Run:
    """One finished run: stdout and stderr as text (line ends kept), and the code."""

    def __init__(self, code, out, err, seconds=0.0):
        self.code = code
        self.out = out.decode("utf-8")
        self.err = err.decode("utf-8")
        self.seconds = seconds

    def errors(self):
        """The texts of the ERROR lines; fails unless stderr is only those and the marker."""
        assert self.err.endswith("--DONE--"), repr(self.err)
        body = self.err[: -len("--DONE--")]
        lines = body.split("\n")
        assert lines[-1] == "", repr(self.err)
        for line in lines[:-1]:
            assert line.startswith("ERROR: "), repr(self.err)
        return [line[len("ERROR: "):] for line in lines[:-1]]


def run_when_free(start, timeout=60):
    """Runs to the end; a run of the same HOME that is still closing holds the single-instance
    lock, so it is waited out."""
    deadline = time.monotonic() + 60
    while True:
        run = finish(start(), timeout)
        if run.err != BUSY or time.monotonic() > deadline:
            return run
        time.sleep(0.5)


def finish(process, timeout=60):
    start = time.monotonic()
    out, err = process.communicate(timeout=timeout)
    return Run(process.returncode, out, err, time.monotonic() - start)


class UtilityTestCase(unittest.TestCase):
    """A JACK rig with a loop client named "loop", and a HOME of its own for every test."""

    channels = 2

    def setUp(self):
        # The single-instance lock is the HOME's: the program of the previous test, which may
        # still be closing, never meets this test's.
        self.home = tempfile.mkdtemp(prefix="vemlo-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.rig = JackRig(rate=RATE, period=PERIOD)
        self.rig.env["HOME"] = self.home
        self.rig.start()
        self.addCleanup(self.rig.close)
        self.loop = self.rig.start_loop(name="loop", channels=self.channels, delay=DELAY)

    def start(self, args):
        return self.rig.start_utility(args, text=False)

    def run_utility(self, args, timeout=60):
        return run_when_free(lambda: self.start(args), timeout)

    def measure(self, args):
        return self.run_utility(["-t", "JACK", "-d", "loop", "-w", "0"] + list(args))

    def wait_until_connected(self, process=None, timeout=15.0):
        """Until the program's device is wired to the loop client (after its set-up). False when
        the program ended first."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if process is not None and process.poll() is not None:
                return False
            try:
                if "JUCEJack:out_1" in self.rig.connections("loop:in_1", timeout=jackrig.QUERY_RETRY_SECONDS):
                    return True
            except subprocess.TimeoutExpired:
                pass   # a query client that the busy server did not answer in time: ask again
            time.sleep(0.1)
        self.fail("the program never connected to the loop client")

    def start_connected(self, args, start=None):
        """Starts a run that stays up (through `start`, else `self.start`), and waits until it is
        wired to the loop client; a start that met a closing run of this HOME is tried again."""
        deadline = time.monotonic() + 60
        while True:
            jackrig.wait_until_no_instance_runs(self.home)
            process = (start or self.start)(args)
            if self.wait_until_connected(process):
                return process
            run = finish(process)
            if run.err != BUSY or time.monotonic() > deadline:
                self.fail("the program ended before it connected: code %s, %r %r" % (run.code, run.out, run.err))

    def assertDone(self, run, code, errors=(), out="\n"):
        self.assertEqual(run.errors(), list(errors), run.err)
        self.assertEqual(run.out, out)
        self.assertEqual(run.code, code, run.err)


class MeasurementTest(UtilityTestCase):
    def test_each_format_on_the_console_and_in_a_file(self):
        folder = Path(self.home) / "results" / "not" / "yet"
        for number, fmt in enumerate(("simple", "csv", "csvwithheader", "xml", "json"), start=1):
            for to_file in (False, True):
                with self.subTest(format=fmt, to_file=to_file):
                    path = folder / ("out." + fmt)
                    run = self.measure(["-f", fmt.upper()] + (["-op", str(path)] if to_file else []))
                    self.assertEqual(run.errors(), [])
                    self.assertEqual(run.code, 0)

                    if to_file:
                        self.assertEqual(run.out, "\n")
                        raw = path.read_bytes()
                        self.assertNotIn(b"\r", raw)
                        self.assertTrue(raw.endswith(b"\n"))
                        text = raw.decode("utf-8")
                    else:
                        self.assertTrue(run.out.startswith("\n") and run.out.endswith("\n"), repr(run.out))
                        text = run.out[1:]

                    self.check_single_result(fmt, text, console=not to_file)

        # Every run added its row to the archive.
        self.assertEqual(len(archive_rows(self.home)), 10)

        # The same file again is replaced, not appended to.
        path = folder / "out.csvwithheader"
        self.measure(["-f", "csvwithheader", "-op", str(path)])
        self.assertEqual(len(path.read_text().splitlines()), 2)

    def check_single_result(self, fmt, text, console):
        if fmt == "simple":
            self.assertEqual(text, "%d samples\n" % EXPECTED_LATENCY)
        elif fmt in ("csv", "csvwithheader"):
            rows = list(csv.reader(io.StringIO(text)))
            if fmt == "csv":
                self.assertEqual(len(rows), 1)
                self.assertEqual(len(rows[0]), 40)
                return
            self.assertEqual(len(rows), 2)
            header, row = rows
            self.assertEqual(len(header), 40)
            record = dict(zip(header, row))
            self.assertEqual(record["Measured Vemlo"], str(EXPECTED_LATENCY))
            self.assertEqual(record["Type"], "JACK")
            self.assertEqual(record["Device"], "loop")
        elif fmt == "json":
            record = json.loads(text)
            self.assertEqual(record["Measured Vemlo"], EXPECTED_LATENCY)
            self.assertEqual(record["Sample Rate"], RATE)
            self.assertEqual(record["Buffer Size"], PERIOD)
        elif fmt == "xml":
            if console:
                # The console keeps the XML text's own line ends.
                self.assertIn("\r\n", text)
                self.assertTrue(text.endswith("\r\n\n") or text.endswith(">\n"), repr(text[-10:]))
            row = ET.fromstring(text.replace("\r\n", "\n").encode("utf-8"))
            self.assertEqual(row.tag, "ROW")
            self.assertEqual(row.get("latencySamples"), str(EXPECTED_LATENCY))
            self.assertEqual(row.get("validMeasurement"), "1")

    def test_multiple_result_mode(self):
        run = self.measure(["-m", "-ib", "11", "-ob", "11"])
        self.assertDone(run, 0, out="\nInput = out_1, Vemlo = %d samples\nInput = out_2, Vemlo = %d samples\n"
                        % (EXPECTED_LATENCY, EXPECTED_LATENCY))

        run = self.measure(["--multiple", "-i", "3", "-o", "3", "-f", "json"])
        self.assertEqual(run.errors(), [])
        self.assertTrue(run.out.startswith("\n[\n") and run.out.endswith("\n]\n"), repr(run.out))
        records = json.loads(run.out)
        self.assertEqual([r["Input Channel"] for r in records], ["out_1", "out_2"])
        self.assertEqual([r["Measured Vemlo"] for r in records], [EXPECTED_LATENCY] * 2)

        run = self.measure(["-m", "-i", "3", "-o", "3", "-f", "xml"])
        root = ET.fromstring(run.out.strip().replace("\r\n", "\n").encode("utf-8"))
        self.assertEqual(root.tag, "Vemlo_Results")
        self.assertEqual(len(root.findall("./ROWS/ROW")), 2)

        run = self.measure(["-m", "-i", "3", "-o", "3", "-f", "csvwithheader"])
        self.assertEqual(len(list(csv.reader(io.StringIO(run.out.strip())))), 3)

    def test_unwritable_output_file(self):
        blocker = Path(self.home) / "a-file"
        blocker.write_text("keep")
        target = str(blocker / "out.csv")
        run = self.measure(["-f", "csvwithheader", "-op", target])

        # Both writes fail on their own; the text is not lost.
        self.assertEqual(run.errors(), ["Unable to write output file: " + target] * 2)
        lines = run.out.split("\n")
        self.assertEqual(lines[0], "")
        self.assertEqual(len(list(csv.reader(io.StringIO(run.out.strip())))), 2)
        self.assertEqual(run.code, 1)
        self.assertEqual(blocker.read_text(), "keep")

    def test_results_archive_that_cannot_be_written(self):
        # Obstacles that stop root too; a read-only folder would not.
        data = Path(self.home) / ".config" / "Vemlo Utility"
        archive = data / "Log table data archive.xml"
        cases = [
            ("data folder is a file", lambda: data.write_text("keep"), ["-ii", "1", "-oi", "1"],
             "\n%d samples\n" % EXPECTED_LATENCY, "Not a directory"),
            ("archive is a folder", lambda: (archive / "inside").mkdir(parents=True), ["-m", "-i", "3", "-o", "3"],
             "\nInput = out_1, Vemlo = %d samples\nInput = out_2, Vemlo = %d samples\n"
             % (EXPECTED_LATENCY, EXPECTED_LATENCY), "Is a directory"),
        ]
        for label, block, args, out, reason in cases:
            with self.subTest(label):
                shutil.rmtree(data.parent, ignore_errors=True)
                data.parent.mkdir()
                block()
                run = self.measure(args)

                # One line for the run (not one per row), and the measurement's own code.
                errors = run.errors()
                self.assertEqual(len(errors), 1, run.err)
                self.assertTrue(errors[0].startswith("Unable to write results archive: %s (" % archive), run.err)
                self.assertTrue(errors[0].endswith(")") and len(errors[0]) > len("Unable to write results archive: %s ()" % archive),
                                run.err)
                self.assertEqual(errors[0], "Unable to write results archive: %s (%s)" % (archive, reason), run.err)
                self.assertEqual(run.out, out)
                self.assertEqual(run.code, 0)

    def test_output_through_a_symbolic_link(self):
        real = Path(self.home) / "real.json"
        link = Path(self.home) / "link.json"
        real.write_text("old")
        link.symlink_to(real)
        self.assertDone(self.measure(["-f", "json", "-op", str(link)]), 0)
        self.assertTrue(link.is_symlink())
        self.assertEqual(json.loads(real.read_text())["Measured Vemlo"], EXPECTED_LATENCY)


    def measure_with_log(self, args, log, **popen_args):
        """measure() with "an earlier line" in `log`, opened for appending as `>>` does; returns
        the run (stdout empty when it went to the log) and the log's text after it."""
        deadline = time.monotonic() + 60
        while True:
            log.write_text("an earlier line\n")
            with open(log, "ab") as appending:
                extra = {key: (appending if value is log else value) for key, value in popen_args.items()}
                if "pass_fds" in extra:
                    extra["pass_fds"] = (appending.fileno(),)
                args_now = [arg.replace("{fd}", str(appending.fileno())) for arg in args]
                process = self.rig.start_utility(["-t", "JACK", "-d", "loop", "-w", "0"] + args_now,
                                                 text=False, **extra)
                out, err = process.communicate(timeout=60)
            run = Run(process.returncode, out or b"", err)
            if run.err != BUSY or time.monotonic() > deadline:
                return run, log.read_text()
            time.sleep(0.5)

    def test_output_to_the_programs_own_standard_output(self):
        # "-op /dev/stdout >> results.log": earlier lines stay, the result follows them.
        log = Path(self.home) / "results.log"
        run, text = self.measure_with_log(["-f", "json", "-op", "/dev/stdout"], log, stdout=log)
        self.assertDone(run, 0, out="")
        self.assertTrue(text.startswith("an earlier line\n\n"), repr(text[:40]))
        self.assertEqual(json.loads(text[len("an earlier line\n"):])["Measured Vemlo"], EXPECTED_LATENCY)

        # "-op /dev/stdout | ...": the pipe itself gets the result.
        run = self.measure(["-f", "json", "-op", "/dev/stdout"])
        self.assertEqual(run.errors(), [])
        self.assertEqual(run.code, 0)
        self.assertTrue(run.out.startswith("\n{"), repr(run.out[:20]))
        self.assertEqual(json.loads(run.out)["Measured Vemlo"], EXPECTED_LATENCY)

    def test_output_to_a_descriptor_by_number(self):
        # A descriptor that the caller handed over ("3>> results.log") is appended to.
        log = Path(self.home) / "results.log"
        run, text = self.measure_with_log(["-f", "json", "-op", "/dev/fd/{fd}"], log, pass_fds=())
        self.assertDone(run, 0, out="\n")
        self.assertEqual(json.loads(text[len("an earlier line\n"):])["Measured Vemlo"], EXPECTED_LATENCY)

        # One the program opened for itself (its instance lock, a socket of the server) is no
        # output file: writing there would damage it.
        for number in (3, 4, 5):
            with self.subTest(descriptor=number):
                run = self.measure(["-f", "json", "-op", "/dev/fd/%d" % number])
                self.assertEqual(run.errors(), ["Unable to write output file: /dev/fd/%d" % number])
                self.assertEqual(run.code, 1)
                self.assertTrue(run.out.startswith("\n{"), repr(run.out[:200]))
                self.assertEqual(json.loads(run.out)["Measured Vemlo"], EXPECTED_LATENCY)

    def test_fifo_without_a_reader(self):
        fifo = Path(self.home) / "results.fifo"
        os.mkfifo(fifo)
        run = self.run_utility(["-t", "JACK", "-d", "loop", "-w", "0", "-f", "json", "-op", str(fifo)], timeout=30)
        self.assertEqual(run.errors(), ["Unable to write output file: " + str(fifo)])
        self.assertEqual(run.code, 1)
        self.assertEqual(json.loads(run.out)["Measured Vemlo"], EXPECTED_LATENCY)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_ctrl_c_while_the_reader_of_the_output_stalls(self):
        # A reader that opened the FIFO and stopped reading, with the pipe already full.
        fifo = Path(self.home) / "results.fifo"
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        for chunk in (4096, 1):   # then the last bytes, which a whole chunk no longer fits
            with contextlib.suppress(BlockingIOError):
                while True:
                    os.write(filler, b"x" * chunk)
        os.close(filler)

        process = self.start(["-t", "JACK", "-d", "loop", "-w", "0", "-f", "json", "-op", str(fifo)])
        # The archive is saved just before the output is written: from then on the write waits.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and process.poll() is None:
            with contextlib.suppress(ET.ParseError):
                if archive_rows(self.home):
                    break
            time.sleep(0.05)
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "the run ended before the write waited")

        interrupted = time.monotonic()
        process.send_signal(signal.SIGINT)
        run = finish(process, timeout=30)
        self.assertLess(time.monotonic() - interrupted, 3.0)
        self.assertEqual(run.errors(), ["Unable to write output file: " + str(fifo), "Interrupted"])
        self.assertEqual(run.code, 4)
        self.assertEqual(json.loads(run.out)["Measured Vemlo"], EXPECTED_LATENCY)

    def test_a_file_size_limit_fails_the_saves_as_a_full_disk_does(self):
        self.assertDone(self.measure([]), 0, out="\n%d samples\n" % EXPECTED_LATENCY)
        archive = archive_path(self.home)
        before = archive.read_bytes()
        output = Path(self.home) / "out.json"
        output.write_text("old")

        # Below what the archive with one more row and the JSON text need: "ulimit -f 1".
        limit = 512
        self.assertGreater(len(before), limit)
        args = ["-t", "JACK", "-d", "loop", "-w", "0", "-f", "json", "-op", str(output)]
        run = run_when_free(lambda: self.rig.spawn(
            ["sh", "-c", 'ulimit -f %d && exec "$0" "$@"' % (limit // 512), str(utility_path())] + args,
            "vemlo-utility", stdout=subprocess.PIPE, stderr=subprocess.PIPE))

        self.assertEqual(run.errors(), ["Unable to write results archive: %s (File too large)" % archive,
                                        "Unable to write output file: " + str(output)], run.err)
        self.assertEqual(run.code, 1)
        self.assertEqual(json.loads(run.out)["Measured Vemlo"], EXPECTED_LATENCY)
        self.assertEqual(archive.read_bytes(), before)
        self.assertEqual(output.read_text(), "old")
        leftovers = [p.name for folder in (archive.parent, output.parent) for p in folder.iterdir() if "_temp" in p.name]
        self.assertEqual(leftovers, [])


class ForeignSignalTest(UtilityTestCase):
    """JACK's example metronome on the measured input, the outputs to the speakers: the test signal
    never comes back, so no run may report a latency."""

    @unittest.skipUnless(shutil.which("jack_metro"), "no jack_metro here")
    def test_a_metronome_on_the_input_is_an_unreliable_signal(self):
        for bpm, extra in ((120, []), (300, ["-f", "1500", "-D", "20"])):
            name = "metro%d" % bpm
            self.rig.spawn(["jack_metro", "-n", name, "-b", str(bpm)] + extra, name)
            self.assertTrue(self.rig.wait_for_port("%s:%d_bpm" % (name, bpm), 30.0))

            for attempt in range(3):
                with self.subTest(bpm=bpm, attempt=attempt):
                    run = self.run_utility(["-t", "JACK", "-d", name, "-do", "system", "-w", "0"])
                    errors = run.errors()
                    self.assertEqual(run.code, 3, errors)
                    self.assertEqual(len(errors), 1, errors)
                    self.assertTrue(errors[0].startswith("Unreliable signal ("), errors)


class SetUpErrorTest(UtilityTestCase):
    def test_errors_of_the_set_up_and_their_codes(self):
        cases = [
            (["-d", "nosuch"], [SETUP_FAILED + "No such device: nosuch (will re-attempt)"] * 2
             + [SETUP_FAILED + "No such device: nosuch", NOT_ACTIVATED], 2),
            (["-e", "-w", "0"], [NOT_ACTIVATED], 2),
            (["measurement.txt"], [UNRECOGNISED], 1),
            (["--HELP"], [UNRECOGNISED], 1),
            (["-d", "loop", "-r", "0"], [UNRECOGNISED], 1),
            (["-d", "loop", "-op", "  "], [UNRECOGNISED], 1),
            (["-d", "loop", "-i", "1,2"], [UNRECOGNISED], 1),
            (["-d", "loop", "-ib", "1021"], [UNRECOGNISED], 1),
            (["-d", "loop", "-ii", "1025"], [UNRECOGNISED], 1),
            (["-d", "loop", "-o", "9" * 400], [UNRECOGNISED], 1),
            (["-d", "loop", "-r", "inf"], [UNRECOGNISED], 1),
            (["-d", "loop", "-b", "64"], ["Configured buffer size does not match request"], 2),
            (["-d", "loop", "-ii", "5"], ["No input channels are activated"], 2),
            (["-d", "loop", "-oi", "5"], ["No output channels are activated"], 2),
            (["-d", "loop", "-ii", "5", "-oi", "5"], ["No input or output channels are activated"], 2),
            (["-d", "loop", "-cp"], ["Device has no control panel"], 2),
        ]
        for args, errors, code in cases:
            with self.subTest(args=[a[:20] for a in args]):
                run = self.run_utility(args)
                self.assertDone(run, code, errors)

    def test_a_device_name_that_is_no_utf8(self):
        # The byte C0 before a letter once made the framework's string copy run past its memory.
        name = "\udcc0" + "a" * 500
        shown = "\ufffd" + "a" * 500
        run = self.run_utility(["-d", name, "-w", "0"])
        self.assertDone(run, 2, [SETUP_FAILED + "No such device: " + shown + " (will re-attempt)"] * 2
                        + [SETUP_FAILED + "No such device: " + shown, NOT_ACTIVATED])

    def test_listings(self):
        run = self.run_utility(["-t", "JACK", "-d", "loop", "-lr", "-cp", "-lb"])
        self.assertDone(run, 0, out="\nAvailable buffer sizes: %d\nAvailable sample rates: %d.0\n" % (PERIOD, RATE))

        # A type that no one has is ignored.
        run = self.run_utility(["--type", "NoSuchType", "--device", "loop", "--listrates"])
        self.assertDone(run, 0, out="\nAvailable sample rates: %d.0\n" % RATE)

        run = self.run_utility(["-ld"])
        self.assertDone(run, 0, out="\n".join([
            "", "", "JACK - Input/Output Devices", "- system", "- loop", "",
            "Default audio device", "--------------------",
            "Device type     : JACK", "Input device    : system", "Output device   : system",
            "Sample rate     : %d.0" % RATE, "Buffer size     : %d" % PERIOD,
            "Input channels  : 1 (00000001)", "Output channels : 1 (00000001)", "", ""]))


class DeviceFailureTest(UtilityTestCase):
    def stop_server(self, args, action, after):
        process = self.start_connected(["-d", "loop"] + args)
        time.sleep(after)
        stopped = time.monotonic()
        action()
        run = finish(process, timeout=60)
        run.seconds = time.monotonic() - stopped
        return run

    def test_server_killed_during_the_test(self):
        run = self.stop_server(["-e", "-w", "0"], self.rig.kill, 1.0)
        self.assertDone(run, 4, ["Device was stopped during test"])
        self.assertLess(run.seconds, 2.0 + SHUTDOWN_GRACE)
        rows = archive_rows(self.home)
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0].get("deviceStopped"), "1")

    def test_server_killed_during_the_wait(self):
        # A long wait: on a busy machine the test may take seconds to see the program connected.
        # The wait runs out, then the test finds the device stopped.
        wait_seconds, after = 10.0, 0.5
        run = self.stop_server(["-w", str(int(wait_seconds * 1000))], self.rig.kill, after)
        self.assertDone(run, 4, ["Device was stopped during test"])
        self.assertLess(run.seconds, wait_seconds - after + watchdog_bound(TEST_SECONDS) + SHUTDOWN_GRACE + 2.0)

    def test_server_frozen_during_the_test(self):
        run = self.stop_server(["-e", "-w", "0"], self.rig.freeze, 1.0)
        self.assertDone(run, 4, ["Device was stopped during test"])
        bound = watchdog_bound(EXTENDED_SECONDS)
        self.assertGreater(run.seconds, bound - 0.5)
        self.assertLess(run.seconds, bound + SHUTDOWN_GRACE + 3.0)


class SetUpFailureTest(UtilityTestCase):
    """The server freezes or dies while the program opens its device."""

    def start_when_free(self, args):
        jackrig.wait_until_no_instance_runs()
        return self.start(args)

    def test_server_frozen_during_the_set_up(self):
        # The program meets the frozen server as soon as it looks at the device types.
        self.rig.freeze()
        run = run_when_free(lambda: self.start(["-t", "JACK", "-d", "loop", "-w", "0"]))
        self.assertDone(run, 2, [NOT_ACTIVATED])
        self.assertGreater(run.seconds, SET_UP_LIMIT)
        self.assertLess(run.seconds, SET_UP_LIMIT + 10.0)

    def test_ctrl_c_while_the_set_up_is_stuck(self):
        self.rig.freeze()
        deadline = time.monotonic() + 60
        while True:
            process = self.start_when_free(["-t", "JACK", "-d", "loop", "-w", "0"])
            time.sleep(2.0)
            process.send_signal(signal.SIGINT)
            interrupted = time.monotonic()
            run = finish(process, timeout=30)
            if run.err != BUSY or time.monotonic() > deadline:
                break
        self.assertDone(run, 4, ["Interrupted"])
        self.assertLess(time.monotonic() - interrupted, 5.0)

    def test_server_killed_during_the_set_up(self):
        # The framework's JACK device once crashed when the server died under its open; the
        # moments spread over the program's start and its set-up.
        codes = []
        for attempt, after in enumerate([0.0, 0.03, 0.06, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5] * 2):
            with self.subTest(attempt=attempt, after=after):
                with JackRig(rate=RATE, period=PERIOD) as rig:
                    rig.env["HOME"] = self.home
                    rig.start_loop(name="loop", channels=2, delay=DELAY)
                    jackrig.wait_until_no_instance_runs()
                    process = rig.start_utility(["-t", "JACK", "-d", "loop", "-w", "0"], text=False)
                    time.sleep(after)
                    rig.kill()
                    run = finish(process, timeout=30)
                if run.err == BUSY:
                    continue
                self.assertGreaterEqual(run.code, 0, "ended by signal %d" % -run.code)
                errors = run.errors()
                self.assertEqual(run.out, "\n")
                # A busy server may make the set-up try again before the kill; those tries are
                # no ending of their own.
                while len(errors) > 1 and errors[0].startswith(SETUP_FAILED) and errors[0].endswith(RETRY):
                    errors = errors[1:]
                if errors == ["Device was stopped during test"]:
                    # Killed once the set-up had finished: the test found the device gone.
                    self.assertEqual(run.code, 4)
                else:
                    self.assertEqual(run.code, 2, run.err)
                codes.append(run.code)
        self.assertIn(2, codes)


class InterruptTest(UtilityTestCase):
    def test_ctrl_c_during_the_wait_and_during_the_test(self):
        for args in (["-w", "30000"], ["-e", "-w", "0"]):
            with self.subTest(args=args):
                process = self.start_connected(["-d", "loop"] + args)
                time.sleep(0.5)
                process.send_signal(signal.SIGINT)
                run = finish(process, timeout=20)
                self.assertDone(run, 4, ["Interrupted"])
        self.assertEqual(archive_rows(self.home), [])

    def test_second_start_while_one_runs(self):
        first = self.start_connected(["-d", "loop", "-w", "30000"])

        second = finish(self.start(["-v"]))
        self.assertDone(second, 2, ["Another instance of Vemlo Utility is already running"])

        first.send_signal(signal.SIGINT)
        run = finish(first, timeout=20)
        self.assertEqual(run.errors(), ["Interrupted"])
        self.assertEqual(run.code, 4)
        self.assertEqual(run.out, "\nQuitting because another instance of Vemlo Utility is already running.\n")


STRANGER_UID = 54321   # a user id that nobody on the machine has
OLD_LOCK_NAME = "juceAppLock_Vemlo Utility"   # the framework's, one for the machine in /var/tmp
# Root opens any file; without these capabilities it meets other users' files as any user does.
AS_ORDINARY_USER = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner"]
AS_STRANGER = ["setpriv", "--reuid=%d" % STRANGER_UID, "--regid=%d" % STRANGER_UID, "--clear-groups"]
# Holds an advisory lock (flock) on the file it names, made readable by its owner alone as an
# older start made it, until its standard input closes.
HOLD_LOCK = ("import fcntl, os, sys; fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600); "
             "fcntl.flock(fd, fcntl.LOCK_EX); print('held', flush=True); sys.stdin.read()")


@contextlib.contextmanager
def strangers_file(path, mode, held):
    """`path` as a file of another user with `mode`, locked (as the framework locks its file) by
    this process when `held`."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.touch()
    os.chown(path, STRANGER_UID, STRANGER_UID)
    os.chmod(path, mode)
    holder = open(path, "rb+") if held else None
    try:
        if holder is not None:
            fcntl.lockf(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        yield
    finally:
        if holder is not None:
            holder.close()


def start_private_var_tmp():
    """A process in a mount namespace of its own, with an empty tmpfs on /var/tmp, so that the
    machine's files there (in use by other programs) are never touched. Returns the process, the
    command prefix that runs a program in its namespace, and its /var/tmp as seen from here."""
    keeper = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c",
                               "mount -t tmpfs tmpfs /var/tmp && echo ready && exec cat"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if keeper.stdout.readline() != b"ready\n":
        keeper.kill()
        keeper.wait()
        raise unittest.SkipTest("no private mount namespace here")
    prefix = ["nsenter", "-t", str(keeper.pid), "-m", "--"]
    return keeper, prefix, Path("/proc/%d/root/var/tmp" % keeper.pid)


class SingleInstanceTest(UtilityTestCase):
    """One instance per user: a second start is refused and hands over to the first, whatever
    its environment says and whatever files other users left."""

    def start_with(self, args, home=None, env=None, prefix=()):
        """Starts the program like `start`, with another HOME, variables changed (None removes
        one) and `prefix` before it."""
        environment = dict(self.rig.env, HOME=str(home or self.home))
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        process = subprocess.Popen(list(prefix) + [str(utility_path())] + list(args), env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is not None or (process.kill(), process.communicate()))
        return process

    def assertSecondStartsHandOver(self, first, seconds):
        """Each of `seconds` (a start of its own) is refused, and the first hears of it."""
        runs = [finish(start()) for start in seconds]
        first.send_signal(signal.SIGINT)
        run = finish(first, timeout=20)
        for second in runs:
            self.assertDone(second, 2, [ANOTHER_INSTANCE])
        # A busy server may refuse the first's client once; the set-up then tries again.
        self.assertEqual([e for e in run.errors() if not e.startswith(SETUP_FAILED)], ["Interrupted"], run.err)
        self.assertEqual(run.out, "\n" + QUITTING * len(seconds))

    def test_a_second_start_reaches_the_first_whatever_its_environment(self):
        runtime = [tempfile.mkdtemp(prefix="vemlo-runtime-") for _ in range(2)]   # private folders
        for folder in runtime:
            self.addCleanup(shutil.rmtree, folder, True)
        # Starts from another session, from cron or through su: another runtime folder, none, and
        # another temporary folder as well.
        changes = [{"XDG_RUNTIME_DIR": runtime[1]}, {"XDG_RUNTIME_DIR": None},
                   {"XDG_RUNTIME_DIR": None, "TMPDIR": runtime[1]}]
        # A long HOME: the socket's path is more than a socket address holds.
        long_home = Path(self.home) / ("a-home-folder-with-a-long-name-" * 4)
        for home in (Path(self.home), long_home):
            with self.subTest(home_length=len(str(home))):
                home.mkdir(exist_ok=True)
                first = self.start_connected(["-d", "loop", "-w", "30000"], start=lambda args: self.start_with(
                    args, home, {"XDG_RUNTIME_DIR": runtime[0]}))
                self.assertSecondStartsHandOver(first, [lambda env=env: self.start_with(["-v"], home, env)
                                                        for env in changes])

    def private_var_tmp(self):
        keeper, prefix, var_tmp = start_private_var_tmp()
        self.addCleanup(lambda: (keeper.stdin.close(), keeper.wait(), keeper.stdout.close()))
        return prefix, var_tmp

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv") and shutil.which("nsenter"),
                         "needs root to make another user's files")
    def test_other_users_files_neither_let_a_second_instance_run_nor_stop_the_first(self):
        # The framework's file lies in /var/tmp for the whole machine: these runs get their own.
        namespace, var_tmp = self.private_var_tmp()
        cases = [
            # The framework's lock file as the machine's first user left it: others cannot open it.
            ("machine's, another user's", var_tmp / OLD_LOCK_NAME, 0o644, False),
            # The same, open to all and held by that user's run.
            ("machine's, held by another user", var_tmp / OLD_LOCK_NAME, 0o666, True),
            # Another user's lock file in the data folder (a run through sudo that kept HOME).
            ("data folder's, another user's", jackrig.instance_lock_file(self.home), 0o600, False),
        ]
        start = lambda args: self.start_with(args, prefix=namespace + AS_ORDINARY_USER)
        for name, path, mode, held in cases:
            with self.subTest(name), strangers_file(path, mode, held):
                first = self.start_connected(["-d", "loop", "-w", "30000"], start=start)
                self.assertSecondStartsHandOver(first, [lambda: start(["-v"])])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root to run as another user")
    def test_root_with_the_users_home_and_the_user_meet_one_lock(self):
        """`sudo -E vemlo-utility` (root, the user's HOME) and the user's own runs: whichever
        holds the lock, the other's start is refused and leaves the holder's file in place."""
        home = Path(self.home)
        data = home / ".config" / "Vemlo Utility"
        data.mkdir(parents=True)
        for folder in (home, home / ".config", data):
            os.chown(folder, STRANGER_UID, STRANGER_UID)
        lock = jackrig.instance_lock_file(home)

        # The user's run holds its lock; root starts.
        holder = subprocess.Popen(AS_STRANGER + [sys.executable, "-c", HOLD_LOCK, str(lock)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (holder.poll() is not None or (holder.kill(), holder.wait()), holder.stdout.close()))
        self.assertEqual(holder.stdout.readline(), b"held\n")
        users_file = os.stat(lock)
        self.assertDone(finish(self.start_with(["-v"])), 2, [ANOTHER_INSTANCE])
        self.assertEqual((os.stat(lock).st_ino, os.stat(lock).st_uid), (users_file.st_ino, STRANGER_UID))
        holder.stdin.close()
        holder.wait()

        # Root's run holds the lock (in a file of its own, the user's being free); the user starts.
        first = self.start_connected(["-d", "loop", "-w", "30000"], start=lambda args: self.start_with(args))
        roots_file = os.stat(lock)
        self.assertEqual(roots_file.st_uid, 0)
        second = finish(self.start_with(["-v"], prefix=AS_STRANGER))
        self.assertEqual(os.stat(lock).st_ino, roots_file.st_ino)
        first.send_signal(signal.SIGINT)
        run = finish(first, timeout=20)
        self.assertDone(second, 2, [ANOTHER_INSTANCE])
        self.assertIn("Interrupted", run.errors())


class ConsoleWithoutServerTest(unittest.TestCase):
    """No JACK server at all: libjack must stay silent."""

    def run_utility(self, args):
        home = tempfile.mkdtemp(prefix="vemlo-home-")
        self.addCleanup(shutil.rmtree, home, True)
        env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER="vemlo-no-such-server-%d" % os.getpid())
        return run_when_free(lambda: subprocess.Popen([str(utility_path())] + args, env=env, stdin=subprocess.DEVNULL,
                                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE))

    def test_help_and_version(self):
        version = "\nVemlo Utility version 1.0.14\n"
        cases = [(["--help"], HELP_TEXT), (["help"], HELP_TEXT), (["-h"], HELP_TEXT), (["-v", "-h"], HELP_TEXT),
                 (["--version"], version), (["-ld", "-v"], version), (["-v", "--nonsense", "-r", "0"], version)]
        for args, out in cases:
            with self.subTest(args=args):
                run = self.run_utility(args)
                self.assertEqual(run.out, out)
                self.assertEqual(run.err, "--DONE--")
                self.assertEqual(run.code, 0)

    def test_listing_and_refusal_print_nothing_else(self):
        run = self.run_utility(["--listdevices"])
        self.assertEqual(run.err, "--DONE--")
        self.assertTrue(run.out.endswith("\nDefault audio device\n--------------------\nDevice type     : \n"
                                         "Input device    : \nOutput device   : \nSample rate     : 0.0\n"
                                         "Buffer size     : 0\nInput channels  : 0 (00000000)\n"
                                         "Output channels : 0 (00000000)\n\n"), repr(run.out))

        run = self.run_utility(["-d", "loop", "-w", "0"])
        self.assertEqual(run.errors()[-1], NOT_ACTIVATED)
        self.assertEqual(run.code, 2)


if __name__ == "__main__":
    unittest.main()
