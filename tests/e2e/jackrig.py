"""A private JACK dummy server and loop clients for end-to-end tests of the real programs.

Every server gets a name of its own (``vemlo-py-<pid>-<n>``) and is reached only through it:
``JackRig.env`` carries ``JACK_DEFAULT_SERVER`` for every program started through the rig, and
no other server on the machine is ever touched. Everything the rig starts is stopped by process
id when it closes (SIGTERM, then SIGKILL after a time-out), and dies with the test process if
that is killed.

The programs come from ``VEMLO_BIN_DIR`` (CTest sets it): ``vemlo-utility`` and
``vemlo-jack-loop``.

    with JackRig(rate=48000, period=256) as rig:
        rig.start_loop(name="loop", delay=100)
        result = rig.run_utility(["-t", "JACK", "-d", "loop"], timeout=60)

A loop through the loop client with delay N measures exactly N + one period.
"""

import array
import ctypes
import itertools
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

_counter = itertools.count(1)

# Every program the tests start reads an ALSA configuration without devices, whatever the machine's
# ALSA lists (a desktop's plug-ins would make ALSA the default device type instead of JACK).
ALSA_CONFIG = Path(__file__).resolve().parent.parent / "fixtures" / "alsa-without-devices.conf"
os.environ["ALSA_CONFIG_PATH"] = str(ALSA_CONFIG)
_PR_SET_PDEATHSIG = 1

# The dummy server now and then leaves a query client unanswered while another client is being
# set up; a poll gives up on such a query this soon and asks again, rather than waiting out the
# tool's whole time-out while the program it watches runs on.
QUERY_RETRY_SECONDS = 2.0


def bin_dir():
    """Folder of the built programs, from VEMLO_BIN_DIR."""
    folder = os.environ.get("VEMLO_BIN_DIR")
    if not folder:
        raise RuntimeError("VEMLO_BIN_DIR is not set (CTest sets it to the build's bin folder)")
    return Path(folder)


def utility_path():
    return bin_dir() / "vemlo-utility"


def loop_client_path():
    return bin_dir() / "vemlo-jack-loop"


def instance_lock_file(home):
    """The program's single-instance lock: an advisory lock (flock) on a file in its data folder,
    one per HOME."""
    return Path(home) / ".config" / "Vemlo Utility" / "Vemlo Utility.lock"


def wait_until_no_instance_runs(home=None, timeout=30.0):
    """Waits until no instance of the program with that HOME holds its single-instance lock, so
    that a test's start is not refused by its own previous run that is still closing. Instances
    with other HOMEs (other tests) never meet: without a HOME there is nothing to wait for.
    Returns False when the lock stayed taken."""
    import fcntl

    if home is None:
        return True
    lock_file = instance_lock_file(home)
    if not lock_file.exists():
        return True
    deadline = time.monotonic() + timeout
    with open(lock_file, "rb") as f:
        while True:
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(f, fcntl.LOCK_UN)
                return True
            except OSError:
                if time.monotonic() > deadline:
                    return False
                time.sleep(0.05)


def read_recording(path, channels=1):
    """Reads a --record file (raw float32 little-endian, interleaved when channels > 1).

    Returns one array('f') per channel.
    """
    samples = array.array("f")
    data = Path(path).read_bytes()
    samples.frombytes(data[: len(data) - len(data) % 4])
    if sys.byteorder != "little":
        samples.byteswap()
    frames = len(samples) // channels
    return [samples[c : frames * channels : channels] for c in range(channels)]


def _die_with_parent():
    # Runs in the child before exec: a killed test run must not leave servers behind.
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)


class LoopClient:
    """One running vemlo-jack-loop."""

    def __init__(self, rig, name, process, log_path, record=None, record_channels=1):
        self.rig = rig
        self.name = name
        self.process = process
        self.log_path = log_path
        self.record = record
        self.record_channels = record_channels

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def stop(self, timeout=5.0):
        """SIGTERM, then SIGKILL; returns the exit code (negative: the signal)."""
        return self.rig.stop_process(self.process, timeout)

    def log(self):
        return Path(self.log_path).read_text(errors="replace")

    def recording(self):
        """What arrived on the recorded inputs so far, one array('f') per channel."""
        if self.record is None:
            raise RuntimeError("this loop client does not record")
        return read_recording(self.record, self.record_channels)

    def port(self, direction, channel):
        """Full port name, e.g. port("in", 1) -> "loop:in_1"."""
        return "%s:%s_%d" % (self.name, direction, channel)


class JackRig:
    """A private JACK dummy server (jackd --no-realtime -d dummy) and what runs on it."""

    def __init__(self, rate=48000, period=256, capture=2, playback=2, timeout=10.0):
        self.rate = rate
        self.period = period
        self.capture = capture
        self.playback = playback
        self.timeout = timeout
        self.name = "vemlo-py-%d-%d" % (os.getpid(), next(_counter))
        self.env = dict(os.environ)
        self.env["JACK_DEFAULT_SERVER"] = self.name
        self.env["JACK_NO_AUDIO_RESERVATION"] = "1"
        self.folder = Path(tempfile.mkdtemp(prefix=self.name + "-"))
        self.server = None
        self._killed = False  # its registry slot is released in close()
        self._processes = []  # every child but the server, in start order
        self._logs = []

    # -- life cycle ----------------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        """Starts jackd and waits until it accepts clients; raises RuntimeError on failure."""
        if self.server is not None:
            raise RuntimeError("server already started")
        self._release_stale_rig_slots()
        self.server = self._spawn(
            ["jackd", "--no-realtime", "-n", self.name, "-d", "dummy",
             "-r", str(self.rate), "-p", str(self.period),
             "-C", str(self.capture), "-P", str(self.playback)],
            "jackd")
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.server.poll() is not None:
                raise RuntimeError("jackd ended (code %s): %s" % (self.server.returncode, self.server_log()))
            if self._jack_tool(["jack_lsp"], check=False).returncode == 0:
                return self
            time.sleep(0.02)
        self.close()
        raise RuntimeError("jackd did not accept clients in time: " + self.server_log())

    def close(self):
        """Stops every process the rig started (newest first), then the server; removes the logs."""
        self.resume()
        for process in reversed(self._processes):
            self.stop_process(process)
        if self.server is not None:
            self.stop_process(self.server)
            self._remove_leftovers()
        # Only now, with every client gone, so that none of them can meet the stand-in server.
        if self._killed:
            self._release_registry_slot(self.name)
            self._killed = False
        if not os.environ.get("VEMLO_KEEP_JACK_LOGS"):
            for path in self.folder.glob("*"):
                try:
                    path.unlink()
                except OSError:
                    pass
            try:
                self.folder.rmdir()
            except OSError:
                pass

    def server_running(self):
        """True while jackd exists (a frozen server counts as running)."""
        return self.server is not None and self.server.poll() is None

    def server_log(self):
        return self._read_log("jackd")

    # -- processes -----------------------------------------------------------------------------
    def spawn(self, argv, log_name="process", **popen_args):
        """Starts any program with the rig's environment; stdout/stderr go to a log unless given."""
        process = self._spawn(argv, log_name, **popen_args)
        self._processes.append(process)
        return process

    def start_utility(self, args, **popen_args):
        """Starts vemlo-utility with `args`, stdout and stderr captured as pipes (text)."""
        popen_args.setdefault("stdout", subprocess.PIPE)
        popen_args.setdefault("stderr", subprocess.PIPE)
        popen_args.setdefault("text", True)
        return self.spawn([str(utility_path())] + list(args), "vemlo-utility", **popen_args)

    def run_utility(self, args, timeout=120, **popen_args):
        """Runs vemlo-utility to its end; returns a CompletedProcess (stdout and stderr as text).

        On a time-out the program is killed and subprocess.TimeoutExpired is raised.
        """
        process = self.start_utility(args, **popen_args)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop_process(process, 2.0)
            raise
        return subprocess.CompletedProcess(process.args, process.returncode, out, err)

    def start_loop(self, name="vemlo-loop", channels=2, delay=0, gain_db=0.0, invert=False,
                   noise_db=None, seed=1, dc=0.0, record=None, record_channels=1,
                   connect_from=None, connect_to=None, extra_args=()):
        """Starts vemlo-jack-loop and waits for its "ready"; returns a LoopClient.

        record=True records into a file in the rig's folder; a path records there (appending).
        connect_from="other:out_" connects other:out_k -> name:in_k, connect_to likewise.
        """
        argv = [str(loop_client_path()), "--server", self.name, "--name", name,
                "--channels", str(channels), "--delay", str(delay), "--gain-db", repr(float(gain_db)),
                "--seed", str(seed), "--dc", repr(float(dc))]
        if invert:
            argv.append("--invert")
        if noise_db is not None:
            argv += ["--noise-db", repr(float(noise_db))]
        if record is True:
            record = str(self.folder / ("record-%s.raw" % name))
        if record:
            argv += ["--record", str(record), "--record-channels", str(record_channels)]
        if connect_from:
            argv += ["--connect-from", connect_from]
        if connect_to:
            argv += ["--connect-to", connect_to]
        argv += list(extra_args)

        log_name = "loop-" + name
        out_path = self.folder / ("%s-%d.out" % (log_name, len(self._logs)))
        with open(out_path, "wb") as out:
            process = self.spawn(argv, log_name, stdout=out)
        log_path = self._logs[-1][1]

        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if b"ready\n" in out_path.read_bytes():
                return LoopClient(self, name, process, log_path, record, record_channels)
            if process.poll() is not None:
                raise RuntimeError("vemlo-jack-loop ended (code %s): %s"
                                   % (process.returncode, Path(log_path).read_text(errors="replace")))
            time.sleep(0.005)
        self.stop_process(process)
        raise RuntimeError("vemlo-jack-loop not ready in time")

    def stop_process(self, process, timeout=5.0):
        """SIGCONT + SIGTERM, then SIGKILL after `timeout`; reaps it and returns its exit code."""
        if process.poll() is None:
            try:
                process.send_signal(signal.SIGCONT)
                process.terminate()
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(10)
            except ProcessLookupError:
                pass
        for stream in (process.stdout, process.stderr):
            if stream is not None:
                stream.close()
        return process.returncode

    # -- ports ---------------------------------------------------------------------------------
    def connect(self, source, destination):
        self._jack_tool(["jack_connect", source, destination])

    def disconnect(self, source, destination):
        self._jack_tool(["jack_disconnect", source, destination])

    def ports(self, contains=None, timeout=None):
        """Port names on the server (those containing `contains`, when given)."""
        args = ["jack_lsp"] + ([contains] if contains else [])
        result = self._jack_tool(args, check=False, timeout=timeout)
        if result.returncode != 0:
            return []
        return [line for line in result.stdout.splitlines() if line and not line.startswith(" ")]

    def connections(self, port, timeout=None):
        """Ports connected to `port`; none when the query fails (as ports() does)."""
        result = self._jack_tool(["jack_lsp", "-c"], check=False, timeout=timeout)
        if result.returncode != 0:
            return []
        found, current = [], None
        for line in result.stdout.splitlines():
            if line.startswith(" "):
                if current == port:
                    found.append(line.strip())
            else:
                current = line
        return found

    def wait_for_port(self, port, timeout=5.0):
        """Polls until the port exists (e.g. JUCEJack:in_1 once the program opened its device)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if port in self.ports(port, timeout=QUERY_RETRY_SECONDS):
                    return True
            except subprocess.TimeoutExpired:
                pass   # a query client that the busy server did not answer in time: ask again
            time.sleep(0.02)
        return False

    # -- faults --------------------------------------------------------------------------------
    def freeze(self):
        """SIGSTOP: no more cycles; clients get no callbacks and no notice. Port tools would hang."""
        if self.server_running():
            self.server.send_signal(signal.SIGSTOP)

    def resume(self):
        if self.server_running():
            self.server.send_signal(signal.SIGCONT)

    def kill(self):
        """SIGKILL, as a crash: clients see the connection drop (JUCE: audioDeviceStopped).

        close() later frees the slot that libjack's server registry keeps for it (eight per user).
        """
        if self.server_running():
            self.server.kill()
            self.server.wait(10)
            self._remove_leftovers()
            self._killed = True

    def terminate(self, timeout=5.0):
        """SIGTERM: an orderly server shutdown."""
        if self.server is not None:
            self.stop_process(self.server, timeout)
            self._remove_leftovers()

    # -- internals -----------------------------------------------------------------------------
    def _spawn(self, argv, log_name, **popen_args):
        log_path = self.folder / ("%s-%d.log" % (log_name, len(self._logs)))
        self._logs.append((log_name, log_path))
        popen_args.setdefault("stdin", subprocess.DEVNULL)
        with open(log_path, "wb") as log:
            if "stdout" not in popen_args:
                popen_args["stdout"] = log
            if "stderr" not in popen_args:
                popen_args["stderr"] = log
            return subprocess.Popen(argv, env=self.env, preexec_fn=_die_with_parent,
                                    close_fds=True, **popen_args)

    def _read_log(self, log_name):
        return "".join(Path(path).read_text(errors="replace")
                       for name, path in self._logs if name == log_name and Path(path).exists())

    def _jack_tool(self, args, check=True, timeout=None):
        # The tools take the server by name; the environment says the same for good measure.
        result = subprocess.run([args[0], "-s", self.name] + args[1:], env=self.env, capture_output=True,
                                text=True, timeout=timeout or max(self.timeout, 10.0), stdin=subprocess.DEVNULL)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed: %s%s" % (" ".join(args), result.stdout, result.stderr))
        return result

    def _remove_leftovers(self, server_name=None):
        # After a SIGKILL jackd leaves its socket and semaphores; only that server's names go.
        server_name = server_name or self.name
        shm = Path("/dev/shm")
        if not shm.is_dir():
            return
        for path in shm.iterdir():
            name = path.name
            if name.startswith("jack_%s_" % server_name) or (
                    name.startswith("jack_sem.") and ("_%s_" % server_name) in name):
                try:
                    path.unlink()
                except OSError:
                    pass

    def _release_registry_slot(self, server_name):
        # libjack's registry of servers has eight slots per user, and a killed server keeps its
        # slot until a server of the same name starts again: so start one, and stop it properly.
        # A socket left behind would make jackd believe the server still runs.
        self._remove_leftovers(server_name)
        process = self._spawn(["jackd", "--no-realtime", "-n", server_name, "-d", "dummy",
                               "-r", "48000", "-p", "1024", "-C", "0", "-P", "0"], "jackd-release")
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline and process.poll() is None:
            if subprocess.run(["jack_lsp", "-s", server_name], env=self.env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=10).returncode == 0:
                break
            time.sleep(0.02)
        self.stop_process(process)
        self._remove_leftovers(server_name)

    def _release_stale_rig_slots(self):
        # Slots left by rig servers that died without their test process cleaning up (a crashed
        # or timed-out run kills them with it). Only names of this rig whose server and test
        # process are both gone are touched.
        try:
            registry = Path("/dev/shm/jack-shm-registry").read_bytes()
        except OSError:
            return
        entry_prefix = ("jack-%d:" % os.getuid()).encode()
        for rig_prefix in (b"vemlo-test-", b"vemlo-py-"):
            pattern = entry_prefix + rig_prefix
            at = registry.find(pattern)
            while at >= 4:
                name_start = at + len(entry_prefix)
                name_end = registry.find(b":", name_start)
                if name_end < 0:
                    break
                # Each slot is the server's pid followed by "jack-<uid>:<name>:".
                server_pid = int.from_bytes(registry[at - 4:at], sys.byteorder, signed=True)
                server_name = registry[name_start:name_end].decode(errors="replace")
                owner = server_name[len(rig_prefix):].split("-")[0]
                if _is_gone(server_pid) and owner.isdigit() and _is_gone(int(owner)):
                    self._release_registry_slot(server_name)
                at = registry.find(pattern, at + 1)


def _is_gone(pid):
    """True when the process no longer exists or is a zombie (a container's init may never reap)."""
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        return False
    try:
        stat = Path("/proc/%d/stat" % pid).read_text()
    except OSError:
        return True
    return stat[stat.rfind(")") + 2:].startswith("Z")
