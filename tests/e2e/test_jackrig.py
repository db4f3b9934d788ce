"""Self-test of jackrig.py: the private server, the loop client's options and the clean-up."""

import os
import time
import unittest
from pathlib import Path

from jackrig import JackRig


def wait_until(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


class JackRigTest(unittest.TestCase):
    def test_chain_delays_by_exactly_n_samples(self):
        # noise -> delay -> recorder:in_1 and noise -> recorder:in_2, all in one cycle (no loop).
        for period, delay in ((64, 0), (256, 1), (1024, 1000)):
            with self.subTest(period=period, delay=delay), JackRig(period=period) as rig:
                rig.start_loop(name="source", channels=1, noise_db=-10, seed=7)
                rig.start_loop(name="delay", channels=1, delay=delay, connect_from="source:out_")
                recorder = rig.start_loop(name="recorder", channels=2, record=True, record_channels=2)
                rig.connect("delay:out_1", "recorder:in_1")
                rig.connect("source:out_1", "recorder:in_2")
                self.assertEqual(rig.connections("recorder:in_1"), ["delay:out_1"])

                self.assertTrue(wait_until(lambda: len(recorder.recording()[0]) > delay + 48000))
                delayed, direct = recorder.recording()
                # Skip the start: connections are made one after another.
                length = 32768
                start = min(len(delayed), len(direct)) - delay - length
                self.assertGreater(start, 0)
                self.assertTrue(any(direct[start:start + length]))
                # A server without realtime can miss a cycle under load (a real xrun), which spoils
                # that cycle's samples; noise delayed by any other amount never matches exactly.
                matches = sum(1 for i in range(length) if delayed[start + delay + i] == direct[start + i])
                if matches != length:
                    print("%d of %d samples glitched at period %d, delay %d" % (length - matches, length, period, delay))
                self.assertGreaterEqual(matches, length * 9 // 10)

    def test_gain_inversion_and_offset(self):
        with JackRig() as rig:
            rig.start_loop(name="source", channels=1, dc=0.5)
            rig.start_loop(name="shaper", channels=1, gain_db=-6.020599913279624, invert=True, dc=0.125,
                           connect_from="source:out_")
            recorder = rig.start_loop(name="recorder", channels=1, record=True, connect_from="shaper:out_")
            self.assertTrue(wait_until(lambda: len(recorder.recording()[0]) > 4096))
            tail = recorder.recording()[0][-1024:]
            self.assertTrue(all(abs(value + 0.125) < 1e-6 for value in tail), tail[:4])

    def test_killed_server_ends_its_clients_and_cleanup_is_by_pid(self):
        with JackRig() as rig:
            loop = rig.start_loop(name="loop")
            self.assertIn("loop:in_1", rig.ports("loop:"))
            rig.freeze()
            time.sleep(0.2)
            self.assertTrue(rig.server_running())
            self.assertTrue(loop.running())
            rig.resume()
            rig.kill()
            self.assertFalse(rig.server_running())
            self.assertTrue(wait_until(lambda: not loop.running()))
            self.assertEqual(loop.process.returncode, 3)
            server_pid = rig.server.pid
        with self.assertRaises(ProcessLookupError):
            os.kill(server_pid, 0)
        self.assertFalse([name for name in os.listdir("/dev/shm") if rig.name in name])
        # libjack's registry (eight servers per user) no longer holds the killed server.
        self.assertNotIn(rig.name.encode(), Path("/dev/shm/jack-shm-registry").read_bytes())

    def test_servers_are_private(self):
        with JackRig() as first, JackRig() as second:
            first.start_loop(name="only-on-first")
            self.assertTrue(first.ports("only-on-first"))
            self.assertFalse(second.ports("only-on-first"))
            self.assertNotEqual(first.env["JACK_DEFAULT_SERVER"], second.env["JACK_DEFAULT_SERVER"])

    def test_bad_loop_arguments_are_refused(self):
        with JackRig() as rig:
            with self.assertRaisesRegex(RuntimeError, "invalid value for --channels"):
                rig.start_loop(channels=0)


if __name__ == "__main__":
    unittest.main()
