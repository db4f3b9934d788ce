"""Finding, measuring and closing the program's window on a real X server (Xvfb in CI).

Closing goes through the window's close protocol (WM_DELETE_WINDOW), the message a window
manager sends when the user clicks the close button; bare Xvfb runs no window manager.
"""

import ctypes
import ctypes.util
import os
import re
import subprocess
import time

_xlib = None


def display_available():
    return bool(os.environ.get("DISPLAY"))


def find_window(name, pid=None, timeout=20.0):
    """The id of a visible window with exactly this name (of this process, when given)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        args = ["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(name) + "$"]
        out = subprocess.run(args, capture_output=True, text=True).stdout.split()
        for wid in out:
            if pid is None or window_pid(wid) == pid:
                return wid
        time.sleep(0.1)
    raise TimeoutError("no window named %r" % name)


def window_pid(wid):
    out = subprocess.run(["xdotool", "getwindowpid", wid], capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else None


def window_size(wid):
    """(width, height) in pixels."""
    return window_geometry(wid)[2:]


def window_geometry(wid):
    """(x, y, width, height) in pixels, the position on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True).stdout
    m = re.search(r"Position: (-?\d+),(-?\d+).*Geometry: (\d+)x(\d+)", out, re.S)
    if not m:
        raise RuntimeError("no geometry for window %s: %r" % (wid, out))
    return tuple(int(v) for v in m.groups())


def screen_size():
    """(width, height) of the X screen."""
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True).stdout
    width, height = out.split()
    return int(width), int(height)


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _lib():
    global _xlib
    if _xlib is None:
        _xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        _xlib.XOpenDisplay.restype = ctypes.c_void_p
        _xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _xlib.XInternAtom.restype = ctypes.c_ulong
        _xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        _xlib.XFlush.argtypes = [ctypes.c_void_p]
        _xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return _xlib


def prepare_display():
    """Makes the window protocol atoms exist, as any window manager does. The framework only
    uses atoms that exist when it starts, and on bare Xvfb they do not until someone makes them."""
    x = _lib()
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        for name in (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"_NET_WM_PING"):
            x.XInternAtom(display, name, 0)
        x.XFlush(display)
    finally:
        x.XCloseDisplay(display)


def close_window(wid):
    """Sends the close request a window manager sends for a click on the close button."""
    x = _lib()
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
        x.XFlush(display)
    finally:
        x.XCloseDisplay(display)


def screenshot(path):
    subprocess.run(["import", "-window", "root", str(path)], check=True)


class PrivateDisplay:
    """An Xvfb of the test's own, on a display number it chooses itself (-displayfd), so that
    nothing set on its root window reaches another test's windows."""

    def __init__(self, screen="1920x1080x24"):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as reader:
            while not number.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    self.proc.kill()
                    self.proc.wait()
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.name = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()

    def set_work_area(self, x, y, width, height):
        """Publishes a work area on the root window, as a window manager with panels does."""
        subprocess.run(["xprop", "-display", self.name, "-root", "-f", "_NET_WORKAREA", "32c", "-set",
                        "_NET_WORKAREA", "%d, %d, %d, %d" % (x, y, width, height)], check=True)
