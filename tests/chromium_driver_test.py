#!/usr/bin/env python3
"""The Chromium driver against a small page served by Python's http.server: values out of
the page, waits with deadlines, keys, clicks, screenshots, the console, failures, and a
close that leaves nothing running."""

import os
import struct
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import chromium_driver  # noqa: E402

PAGE = """<!doctype html>
<html><body style="margin:0; background:#ffffff">
<div id="box" style="position:absolute; left:10px; top:20px; width:50px; height:40px;
  background:#ff0000"></div>
<script>
  window.keys = [];
  window.clicks = [];
  addEventListener("keydown", e => keys.push([e.key, e.code, e.keyCode]));
  addEventListener("click", e => clicks.push(["click", e.target.id, e.clientX, e.clientY, e.detail]));
  addEventListener("dblclick", e => clicks.push(["dblclick", e.target.id]));
  setTimeout(() => { window.late = "here"; }, 300);
</script></body></html>
"""


def png_pixels(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            step = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * step, [], bytearray(width * step)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            p = a + b - c
            nearest = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (
                b if abs(p - b) <= abs(p - c) else c)
            line[i] = (line[i] + (0, a, b, (a + b) // 2, nearest)[kind]) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


class DriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.folder.name, "index.html"), "w") as page:
            page.write(PAGE)
        cls.server = chromium_driver.serve(cls.folder.name)
        cls.base = cls.server.__enter__()
        cls.browser = chromium_driver.Chromium()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.__exit__(None, None, None)
        cls.folder.cleanup()

    def setUp(self):
        self.browser.navigate(self.base)

    def test_expressions_come_back_as_their_json_values(self):
        cases = [("6 * 7", 42), ("'vor' + 'nekka'", "vornekka"), ("[1, [2, 3]]", [1, [2, 3]]),
                 ("({state: 'ready', time: 1.5})", {"state": "ready", "time": 1.5}),
                 ("null", None), ("Promise.resolve(7)", 7), ("location.href", self.base),
                 ("document.getElementById('box').offsetWidth", 50)]
        for expression, expected in cases:
            with self.subTest(expression):
                self.assertEqual(self.browser.evaluate(expression), expected)

    def test_a_throwing_expression_raises_with_the_pages_text(self):
        with self.assertRaisesRegex(chromium_driver.JavaScriptError, "nothing here"):
            self.browser.evaluate("(() => { throw new Error('nothing here'); })()")
        with self.assertRaisesRegex(chromium_driver.JavaScriptError, "notDefined"):
            self.browser.evaluate("notDefined + 1")

    def test_wait_until_sees_a_later_truth_and_gives_up_at_its_deadline(self):
        self.assertEqual(self.browser.wait_until("window.late", 5), "here")
        start = time.monotonic()
        with self.assertRaisesRegex(TimeoutError, "window.never"):
            self.browser.wait_until("window.never", 0.4)
        self.assertLess(time.monotonic() - start, 2.0)

    def test_keys_arrive_with_their_dom_names_and_codes(self):
        cases = [("ArrowRight", "ArrowRight", 39), ("ArrowLeft", "ArrowLeft", 37),
                 ("PageUp", "PageUp", 33), ("PageDown", "PageDown", 34), ("p", "KeyP", 80),
                 ("l", "KeyL", 76), ("F11", "F11", 122), ("Escape", "Escape", 27),
                 (" ", "Space", 32)]
        for key, _, _ in cases:
            self.browser.press(key)
        self.assertEqual(self.browser.evaluate("keys"), [list(case) for case in cases])
        with self.assertRaises(ValueError):
            self.browser.press("NoSuchKey")

    def test_clicks_land_where_aimed_and_a_double_click_counts_two(self):
        self.browser.click(35, 40)
        self.browser.click(200, 300, count=2)
        self.assertEqual(self.browser.evaluate("clicks"), [
            ["click", "box", 35, 40, 1],
            ["click", "", 200, 300, 1], ["click", "", 200, 300, 2], ["dblclick", ""]])

    def test_a_clipped_screenshot_is_that_rectangle_of_the_page(self):
        red, white = (255, 0, 0), (255, 255, 255)
        with tempfile.TemporaryDirectory() as out:
            path = os.path.join(out, "shot.png")
            width, height, rows = png_pixels(self.browser.screenshot(path, clip=(10, 20, 50, 40)))
            self.assertEqual((width, height), (50, 40))
            self.assertEqual({pixel for row in rows for pixel in row}, {red})
            with open(path, "rb") as written:
                self.assertEqual(png_pixels(written.read())[:2], (50, 40))
        # Straddling the box's right edge at x = 60: red to its left, white from it on.
        width, height, rows = png_pixels(self.browser.screenshot(None, clip=(50, 30, 20, 10)))
        self.assertEqual((width, height), (20, 10))
        for row in rows:
            self.assertEqual(row, [red] * 10 + [white] * 10)
        width, height, _ = png_pixels(self.browser.screenshot(None))
        self.assertEqual((width, height), (800, 600))

    def test_console_lines_and_uncaught_errors_are_collected(self):
        seen = len(self.browser.console)
        self.browser.evaluate("console.log('frame', 3, {a: 1}); "
                              "setTimeout(() => { throw new Error('risti.png is missing'); }, 0)")
        self.browser.wait_until("true", 1)
        deadline = time.monotonic() + 5
        while len(self.browser.console) < seen + 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        lines = self.browser.console[seen:]
        self.assertEqual(lines[0], "frame 3 Object")
        self.assertIn("risti.png is missing", lines[1])

    def test_a_page_that_cannot_be_reached_raises(self):
        with self.assertRaisesRegex(chromium_driver.BrowserError, "ERR_CONNECTION_REFUSED"):
            self.browser.navigate("http://127.0.0.1:%d/" % chromium_driver.free_port())


class CloseTest(unittest.TestCase):
    def test_close_ends_the_browser_and_its_helpers_and_removes_the_profile(self):
        browser = chromium_driver.Chromium()
        process, profile = browser._process, browser._profile
        self.assertTrue(browser.running)
        self.assertTrue(os.path.isdir(profile))
        start = time.monotonic()
        browser.close()
        self.assertLess(time.monotonic() - start, 10)
        self.assertIsNotNone(process.poll())
        with self.assertRaises(ProcessLookupError):
            os.killpg(process.pid, 0)
        self.assertFalse(os.path.exists(profile))
        with self.assertRaises(chromium_driver.BrowserError):
            browser.evaluate("1")
        browser.close()  # a second close is harmless

    def test_a_browser_that_does_not_start_is_reported_and_cleaned_up(self):
        with tempfile.TemporaryDirectory() as folder:
            fake = os.path.join(folder, "chromium")
            with open(fake, "w") as script:
                script.write("#!/bin/sh\necho 'no display here' >&2\nexit 3\n")
            os.chmod(fake, 0o755)
            before = set(os.listdir(tempfile.gettempdir()))
            with self.assertRaisesRegex(chromium_driver.BrowserError, "no display here"):
                chromium_driver.Chromium(chromium=fake, start_timeout=5)
            left = {name for name in set(os.listdir(tempfile.gettempdir())) - before
                    if name.startswith("chromium-driver-")}
            self.assertEqual(left, set())


if __name__ == "__main__":
    unittest.main()
