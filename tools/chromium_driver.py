#!/usr/bin/env python3
"""Drives Debian's headless Chromium over the DevTools protocol, Python's standard library only.

The browser talks over --remote-debugging-pipe: it reads commands from file descriptor 3
and writes replies and events to descriptor 4, each message JSON ended by a NUL byte.
One browser, one page; every wait has a deadline, and close() (or leaving the `with`
block, or the interpreter's exit) always ends the browser and removes its profile.

    with Chromium(["--autoplay-policy=no-user-gesture-required"]) as browser:
        browser.navigate("http://127.0.0.1:8000/")
        browser.wait_until("window.vornekka && window.vornekka.state == 'ready'", 10)
        browser.press("ArrowRight")
        browser.screenshot("shot.png", clip=(0, 0, 800, 600))

Run as a program it opens a page and prints what an expression gives, for a quick look:
    tools/chromium_driver.py URL [--eval EXPR] [--wait EXPR] [--screenshot FILE] [--flag F]...
"""

import argparse
import atexit
import base64
import contextlib
import ctypes
import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

CHROMIUM = "/usr/bin/chromium"

# Quiet and self-contained: no sandbox (we run as root), no GPU process of its own, and
# nothing that reaches out to the network on the browser's own account.
BASE_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
]

# Mesa's llvmpipe for WebGL instead of SwiftShader; needs an X display (Xvfb), and the
# GPU process that --disable-gpu would turn off.
LLVMPIPE_FLAGS = ["--use-angle=gl", "--ignore-gpu-blocklist"]

# Keys by their DOM name: (code, Windows virtual-key code). Single characters are
# worked out in press().
KEYS = {
    "Escape": ("Escape", 27),
    "Enter": ("Enter", 13),
    "Tab": ("Tab", 9),
    "Backspace": ("Backspace", 8),
    " ": ("Space", 32),
    "PageUp": ("PageUp", 33),
    "PageDown": ("PageDown", 34),
    "End": ("End", 35),
    "Home": ("Home", 36),
    "ArrowLeft": ("ArrowLeft", 37),
    "ArrowUp": ("ArrowUp", 38),
    "ArrowRight": ("ArrowRight", 39),
    "ArrowDown": ("ArrowDown", 40),
}
KEYS.update({"F%d" % n: ("F%d" % n, 111 + n) for n in range(1, 13)})


def _adopt_orphans():
    """Makes this process the one that reaps the browser's helpers (its zygotes) when the
    browser ends before them: where process 1 does not reap orphans, they would otherwise
    stay behind as zombies, one pair per browser started."""
    try:
        PR_SET_CHILD_SUBREAPER = 36
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


class BrowserError(Exception):
    """The browser refused a command, failed to start, or went away."""


class JavaScriptError(Exception):
    """An evaluated expression threw; the message is the page's own text."""


class Chromium:
    def __init__(self, flags=(), without=(), chromium=CHROMIUM, size=(800, 600),
                 start_timeout=20.0, command_timeout=10.0):
        """Starts the browser and opens one blank page of `size` CSS pixels.

        flags: added to BASE_FLAGS; without: BASE_FLAGS to leave out (for instance
        "--disable-gpu" together with LLVMPIPE_FLAGS)."""
        self.command_timeout = command_timeout
        self.console = []      # console messages and uncaught exceptions, as text
        self._lock = threading.Condition()
        self._replies = {}     # command id -> reply
        self._events = []      # (method, params, sessionId), in order of arrival
        self._next_id = 0
        self._session = None
        self._closed = False   # the pipe reached its end
        self._process = None
        self._profile = tempfile.mkdtemp(prefix="chromium-driver-")
        self._log_path = os.path.join(self._profile, "stderr.log")
        try:
            self._start(flags, without, chromium, size, start_timeout)
        except BaseException:
            self.close()
            raise
        atexit.register(self.close)

    # ---- life ----------------------------------------------------------------------

    def _start(self, flags, without, chromium, size, start_timeout):
        _adopt_orphans()
        commands_read, self._commands = os.pipe()   # the browser reads fd 3
        self._replies_fd, replies_write = os.pipe()  # and writes fd 4
        # Out of the way of 3 and 4 in this process, so the child can dup2 onto them.
        high = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (commands_read, replies_write)]
        os.close(commands_read)
        os.close(replies_write)

        def onto_3_and_4():
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        args = [chromium] + [f for f in BASE_FLAGS if f not in without] + list(flags) + [
            "--remote-debugging-pipe",
            "--user-data-dir=" + os.path.join(self._profile, "profile"),
            "--window-size=%d,%d" % size,
            "about:blank",
        ]
        log = open(self._log_path, "wb")
        try:
            self._process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log,
                                             stderr=log, pass_fds=(3, 4),
                                             preexec_fn=onto_3_and_4,
                                             # its own group: a stop ends its helpers too
                                             start_new_session=True)
        finally:
            log.close()
            for fd in high:
                os.close(fd)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

        self.call("Browser.getVersion", timeout=start_timeout, session=False)
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.call("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self._session = attached["sessionId"]
        self._target = target["targetId"]
        for domain in ("Page", "Runtime"):
            self.call(domain + ".enable")
        self.resize(*size)

    def close(self, timeout=5.0):
        """Ends the browser (politely first), waits for it and removes its profile."""
        process, self._process = self._process, None
        if process is not None:
            if process.poll() is None and not self._closed:
                try:
                    self.call("Browser.close", timeout=min(timeout, 2.0), session=False)
                except (BrowserError, TimeoutError):
                    pass
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                for sig, wait in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 3.0)):
                    with contextlib.suppress(ProcessLookupError):
                        os.killpg(process.pid, sig)
                    try:
                        process.wait(wait)
                        break
                    except subprocess.TimeoutExpired:
                        continue
            # Helpers the browser left in its group (the zygotes) go with it, and are
            # reaped here, as they were adopted.
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(process.pid, signal.SIGKILL)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                try:
                    if os.waitpid(-process.pid, os.WNOHANG) == (0, 0):
                        time.sleep(0.02)
                except ChildProcessError:
                    break
        for name in ("_commands", "_replies_fd"):
            fd = getattr(self, name, None)
            if fd is not None:
                setattr(self, name, None)
                with contextlib.suppress(OSError):
                    os.close(fd)
        if self._profile:
            shutil.rmtree(self._profile, ignore_errors=True)
            self._profile = None

    @property
    def running(self):
        return self._process is not None and self._process.poll() is None

    def log_tail(self, lines=20):
        """The last lines the browser wrote on stderr (why it did not start, say)."""
        try:
            with open(self._log_path, "rb") as log:
                return b"\n".join(log.read().splitlines()[-lines:]).decode("utf-8", "replace")
        except (OSError, TypeError):
            return ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- the pipe ------------------------------------------------------------------

    def _read(self):
        pending = b""
        try:
            while True:
                chunk = os.read(self._replies_fd, 1 << 16)
                if not chunk:
                    break
                pending += chunk
                *messages, pending = pending.split(b"\0")
                for raw in messages:
                    self._receive(json.loads(raw))
        except (OSError, TypeError, ValueError):
            pass
        with self._lock:
            self._closed = True
            self._lock.notify_all()

    def _receive(self, message):
        with self._lock:
            if "id" in message:
                self._replies[message["id"]] = message
            else:
                method, params = message.get("method"), message.get("params", {})
                if method == "Runtime.consoleAPICalled":
                    self.console.append(" ".join(_describe(a) for a in params.get("args", [])))
                elif method == "Runtime.exceptionThrown":
                    self.console.append(_exception_text(params.get("exceptionDetails", {})))
                self._events.append((method, params, message.get("sessionId")))
            self._lock.notify_all()

    def call(self, method, params=None, timeout=None, session=True):
        """Sends one command to the page (session=False: to the browser) and returns its
        result; raises BrowserError when refused, TimeoutError past the deadline."""
        timeout = self.command_timeout if timeout is None else timeout
        with self._lock:
            if self._closed or self._commands is None:
                raise BrowserError("the browser is gone (%s)\n%s" % (method, self.log_tail()))
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self._session
        data = json.dumps(message).encode() + b"\0"
        try:
            while data:
                data = data[os.write(self._commands, data):]
        except OSError as error:
            raise BrowserError("the browser is gone (%s: %s)\n%s" % (method, error, self.log_tail()))
        deadline = time.monotonic() + timeout
        with self._lock:
            while ident not in self._replies:
                left = deadline - time.monotonic()
                if self._closed:
                    raise BrowserError("the browser went away during %s\n%s"
                                       % (method, self.log_tail()))
                if left <= 0:
                    raise TimeoutError("%s: no reply within %.1f s" % (method, timeout))
                self._lock.wait(left)
            reply = self._replies.pop(ident)
        if "error" in reply:
            raise BrowserError("%s: %s" % (method, reply["error"].get("message", reply["error"])))
        return reply.get("result", {})

    def wait_event(self, method, timeout=None, since=0):
        """The parameters of the first event `method` of this page at or after index
        `since` of the events seen so far (see event_count)."""
        timeout = self.command_timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for name, params, session in self._events[since:]:
                    if name == method and session == self._session:
                        return params
                left = deadline - time.monotonic()
                if self._closed:
                    raise BrowserError("the browser went away waiting for " + method)
                if left <= 0:
                    raise TimeoutError("no %s within %.1f s" % (method, timeout))
                self._lock.wait(left)

    def event_count(self):
        with self._lock:
            return len(self._events)

    # ---- the page ------------------------------------------------------------------

    def resize(self, width, height, scale=1.0):
        """Gives the page a viewport of width x height CSS pixels at `scale` device
        pixels each (2: a high-density screen); the page sees a resize."""
        self.call("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": scale, "mobile": False})

    def allow_downloads(self, folder):
        """Saves what the page downloads into `folder` instead of refusing it."""
        self.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder},
                  session=False)

    def navigate(self, url, timeout=15.0):
        """Opens `url` and waits for its load event; a page that cannot be reached raises."""
        since = self.event_count()
        result = self.call("Page.navigate", {"url": url}, timeout=timeout)
        if result.get("errorText"):
            raise BrowserError("%s: %s" % (url, result["errorText"]))
        self.wait_event("Page.loadEventFired", timeout=timeout, since=since)

    def evaluate(self, expression, timeout=None):
        """The value of a JavaScript expression, as JSON gives it back (a promise is
        awaited); raises JavaScriptError when it throws."""
        result = self.call("Runtime.evaluate", {
            "expression": expression, "returnByValue": True, "awaitPromise": True,
        }, timeout=timeout)
        if "exceptionDetails" in result:
            raise JavaScriptError(_exception_text(result["exceptionDetails"]))
        return result.get("result", {}).get("value")

    def wait_until(self, expression, timeout, interval=0.05):
        """Evaluates `expression` until it is truthy and returns its value; TimeoutError
        (with the last value) when `timeout` seconds pass first."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression, timeout=max(1.0, timeout))
            if value:
                return value
            if time.monotonic() >= deadline:
                raise TimeoutError("%r still %r after %.1f s" % (expression, value, timeout))
            time.sleep(min(interval, max(0.0, deadline - time.monotonic())))

    def press(self, key, modifiers=0, hold=0.0):
        """Presses and releases one key by its DOM name ("ArrowRight", "F11", "p", " ").
        modifiers: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift."""
        if key in KEYS:
            code, virtual = KEYS[key]
            text = key if len(key) == 1 else ""
        elif len(key) == 1:
            upper = key.upper()
            code = ("Key" + upper) if upper.isalpha() else ("Digit" + key if key.isdigit() else "")
            virtual = ord(upper)
            text = key
        else:
            raise ValueError("no key called %r" % key)
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": virtual, "nativeVirtualKeyCode": virtual,
                "modifiers": modifiers}
        if text:
            down["text"] = down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", down)
        if hold:
            time.sleep(hold)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": virtual,
                                             "nativeVirtualKeyCode": virtual,
                                             "modifiers": modifiers})

    def click(self, x, y, count=1, button="left"):
        """Clicks at (x, y) CSS pixels from the viewport's top left; count=2 is a double
        click (two clicks, the second with clickCount 2, as a mouse gives them)."""
        self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        for n in range(1, count + 1):
            for kind in ("mousePressed", "mouseReleased"):
                self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                       "button": button, "clickCount": n})

    def screenshot(self, path, clip=None, scale=1.0):
        """Writes the page as a PNG file; clip=(x, y, width, height) in CSS pixels takes
        that rectangle only. Returns the PNG's bytes."""
        params = {"format": "png"}
        if clip is not None:
            x, y, width, height = clip
            params["clip"] = {"x": x, "y": y, "width": width, "height": height, "scale": scale}
        data = base64.b64decode(self.call("Page.captureScreenshot", params)["data"])
        if path:
            with open(path, "wb") as out:
                out.write(data)
        return data


def _describe(remote):
    """A console argument (a Runtime.RemoteObject) as the console would print it."""
    if "value" in remote:
        value = remote["value"]
        return value if isinstance(value, str) else json.dumps(value)
    return remote.get("description", remote.get("type", ""))


def _exception_text(details):
    exception = details.get("exception") or {}
    return exception.get("description") or details.get("text", "exception")


# ---- a static server -----------------------------------------------------------------

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@contextlib.contextmanager
def serve(directory, timeout=10.0):
    """Serves `directory` with `python3 -m http.server` on 127.0.0.1 at a free port (no
    Range requests, as any plain static host); yields the base URL, ending with "/"."""
    for attempt in range(5):
        port = free_port()
        server = subprocess.Popen(
            [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
             str(directory), str(port)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        base = "http://127.0.0.1:%d/" % port
        deadline = time.monotonic() + timeout
        up = False
        while server.poll() is None and time.monotonic() < deadline:
            try:
                urllib.request.urlopen(base, timeout=1).close()
                up = True
                break
            except OSError:
                time.sleep(0.05)
        if up:
            break
        server.kill()
        server.wait(5)
    else:
        raise BrowserError("http.server did not start for " + str(directory))
    try:
        yield base
    finally:
        server.terminate()
        try:
            server.wait(5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait(5)


def main():
    parser = argparse.ArgumentParser(description="Open a page in headless Chromium.")
    parser.add_argument("url")
    parser.add_argument("--eval", action="append", default=[], help="print this expression's value")
    parser.add_argument("--wait", help="first wait until this expression is true")
    parser.add_argument("--timeout", type=float, default=15.0)
    parser.add_argument("--screenshot", help="write the page to this PNG file")
    parser.add_argument("--size", default="800x600")
    parser.add_argument("--flag", action="append", default=[], help="another browser flag")
    parser.add_argument("--llvmpipe", action="store_true",
                        help="WebGL on Mesa's llvmpipe (needs a display: run under xvfb-run)")
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split("x"))
    flags, without = list(args.flag), ()
    if args.llvmpipe:
        flags += LLVMPIPE_FLAGS
        without = ("--disable-gpu",)
    with Chromium(flags, without=without, size=(width, height)) as browser:
        browser.navigate(args.url, timeout=args.timeout)
        if args.wait:
            browser.wait_until(args.wait, args.timeout)
        for expression in args.eval:
            print(json.dumps(browser.evaluate(expression)))
        if args.screenshot:
            browser.screenshot(args.screenshot)
        for line in browser.console:
            print("console:", line, file=sys.stderr)


if __name__ == "__main__":
    main()
