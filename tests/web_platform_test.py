#!/usr/bin/env python3
"""The browser's platform in headless Chromium, through a probe page (tests/web/) that
runs it on its own, served by Python's http.server (no Range requests): the music clock
with seeks and pauses, the silent clock, a start the browser refuses until a gesture,
virtual keys, the picture between black bars at any window shape and pixel density, the
clips decoded in wasm, and fatal errors shown over the page.

Builds the probe with Debian's em++ against the libraries of tools/web-deps.sh into
BUILD/web-probe, with the data folder of BUILD (VORNEKKA_BUILD_DIR, default build)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium_driver  # noqa: E402
from chromium_driver_test import png_pixels  # noqa: E402

BUILD = os.path.abspath(os.environ.get("VORNEKKA_BUILD_DIR") or os.path.join(SOURCE, "build"))
AUTOPLAY = ["--autoplay-policy=no-user-gesture-required", "--mute-audio"]
RED, WHITE, BLACK = (255, 0, 0), (255, 255, 255), (0, 0, 0)


def build_probe(site):
    deps = os.path.join(SOURCE, "build-web", "deps")
    subprocess.run([os.path.join(SOURCE, "tools", "web-deps.sh"), deps], check=True,
                   stdout=subprocess.DEVNULL)
    web = os.path.join(SOURCE, "src", "platform", "web")
    gles = os.path.join(SOURCE, "src", "gles")
    # The platform draws through the OpenGL ES drawing layer, as the program does.
    sources = sorted(os.path.join(folder, name) for folder in (web, gles)
                     for name in os.listdir(folder) if name.endswith(".cpp"))
    sources.append(os.path.join(SOURCE, "src", "platform", "PictureCanvas.cpp"))
    os.makedirs(site, exist_ok=True)
    subprocess.run(
        ["em++", "-std=c++17", "-O2", "-Wall", "-Wextra", "-Werror", "-DVORNEKKA_GLES=1",
         "-I" + os.path.join(SOURCE, "src"), "-I" + os.path.join(deps, "include"),
         "-I" + os.path.join(SOURCE, "tests", "support"),
         os.path.join(SOURCE, "tests", "web", "PlatformProbe.cpp"),
         os.path.join(SOURCE, "tests", "support", "ClockContract.cpp"),
         os.path.join(SOURCE, "src", "core", "Fatal.cpp")] + sources +
        [os.path.join(deps, "lib", "libjpeg.a"),
         "-sUSE_WEBGL2=1", "-sMIN_WEBGL_VERSION=2", "-sMAX_WEBGL_VERSION=2",
         "-sALLOW_MEMORY_GROWTH=1", "--js-library", os.path.join(web, "vornekka.js"),
         "--pre-js", os.path.join(web, "prelude.js"), "-o", os.path.join(site, "probe.js")],
        check=True, env=dict(os.environ, NODE_PATH="/usr/share/nodejs"))
    shutil.copy(os.path.join(SOURCE, "tests", "web", "probe.html"), site)


def data_folder(folder, names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        shutil.copy(os.path.join(BUILD, "data", name), folder)
    with open(os.path.join(folder, "files.txt"), "w") as listing:
        listing.write("\n".join(names) + "\n")


class ProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = os.path.join(BUILD, "web-probe")
        build_probe(cls.site)
        data_folder(os.path.join(cls.site, "data"), ["sorvan.mp3", "dance.avi"])
        cls.note = os.path.join(cls.site, "data", "note.txt")
        cls.write_note("as it was")
        with open(os.path.join(cls.site, "data", "files.txt"), "a") as listing:
            listing.write("note.txt\n")
        data_folder(os.path.join(cls.site, "silent"), ["dance.avi"])
        cls.server = chromium_driver.serve(cls.site)
        cls.base = cls.server.__enter__()

    @classmethod
    def write_note(cls, text):
        with open(cls.note, "w") as note:
            note.write(text)

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def open(self, query, flags=AUTOPLAY, size=(800, 600)):
        browser = chromium_driver.Chromium(flags, size=size)
        self.addCleanup(browser.close)
        browser.navigate(self.base + "probe.html" + query)
        browser.wait_until("window.vornekka.state == 'playing' || window.vornekka.state == 'error'", 15)
        return browser

    def time(self, browser):
        """The clock, and the page's wall clock when the frame read it."""
        return tuple(browser.evaluate("[window.vornekka.time, window.probe.readAt]"))

    def next_frames(self, browser, count=2):
        """Waits until the page has drawn `count` more frames."""
        drawn = browser.evaluate("window.probe.frames")
        browser.wait_until("window.probe.frames >= %d" % (drawn + count), 5)

    def assertRuns(self, browser, seconds=1.5, slack=0.1):
        (start, at), _ = self.time(browser), time.sleep(seconds)
        end, until = self.time(browser)
        self.assertAlmostEqual(end - start, until - at, delta=slack)
        return end

    def assertMusicFollows(self, browser, playing):
        """The <audio> element plays (or not) at the clock's position."""
        position, paused, time_now = browser.evaluate(
            "(function () { var audio = Module.vornekkaAudioElements.filter(Boolean)[0];"
            " return [audio.element.currentTime, audio.element.paused, window.vornekka.time]; })()")
        self.assertEqual(paused, not playing)
        self.assertAlmostEqual(position, time_now, delta=0.1)

    def test_the_clock_starts_seeks_and_pauses_with_music_and_without(self):
        cases = [("the music", "?start=40", True, True), ("no music file", "?start=40&data=silent/", False, False),
                 ("muted", "?start=40&mute", True, False)]
        for name, query, decoded, audible in cases:
            with self.subTest(name):
                browser = self.open(query)
                follows = self.assertMusicFollows if audible else lambda browser, playing: None
                self.assertIs(browser.evaluate("window.probe.musicDecoded"), decoded)
                browser.wait_until("window.vornekka.time > 40.2", 5)
                now = self.assertRuns(browser)
                self.assertLess(now, 43)
                follows(browser, True)
                # A seek on a server without Range requests lands where it should.
                browser.press("ArrowRight")
                browser.wait_until("window.vornekka.time >= %f" % (now + 1), 3)
                now = self.assertRuns(browser)
                self.assertLess(now, 45.5)
                follows(browser, True)
                browser.press("ArrowLeft")
                browser.wait_until("window.vornekka.time < %f" % now, 3)
                browser.press("p")
                browser.wait_until("window.vornekka.state == 'paused'", 3)
                held, _ = self.time(browser)
                time.sleep(1)
                self.assertEqual(self.time(browser)[0], held)
                follows(browser, False)
                # On from where it stopped: no further than the page's time since the key.
                before_key = browser.evaluate("performance.now() / 1000")
                browser.press("p")
                browser.wait_until("window.vornekka.time > %f" % held, 3)
                now, read_at = self.time(browser)
                self.assertLessEqual(now - held, read_at - before_key + 0.05)
                self.assertRuns(browser)
                follows(browser, True)

    def test_the_clock_keeps_the_contract_the_desktops_keeps(self):
        for name, query in [("the music", "?start=40&contract"), ("muted", "?start=40&mute&contract"),
                            ("no music file", "?start=40&data=silent/&contract")]:
            with self.subTest(name):
                browser = self.open(query)
                browser.wait_until("window.probe.contract !== undefined", 10)
                self.assertEqual(browser.evaluate("window.probe.contract"), "")

    def test_a_refused_start_runs_on_silent_and_a_click_starts_the_music_there(self):
        browser = self.open("?start=20", flags=["--mute-audio"])
        browser.wait_until("window.vornekka.time > 20.5", 5)
        before = self.assertRuns(browser, 1.0)
        readings = []
        browser.click(400, 300)
        for _ in range(40):
            readings.append(self.time(browser)[0])
            time.sleep(0.05)
        self.assertEqual(readings, sorted(readings), "the clock ran backwards")
        self.assertGreater(readings[-1], before + 1.5)
        self.assertRuns(browser, 1.0)
        self.assertMusicFollows(browser, True)

    def test_keys_arrive_as_virtual_keys_and_f_is_full_screen(self):
        browser = self.open("")
        for key in ["ArrowRight", "ArrowLeft", "PageUp", "PageDown", "l", "F11", "x", "Escape", "f"]:
            browser.press(key)
        browser.wait_until("document.fullscreenElement != null", 3)
        # L waits for the data folder; the keys after it wait behind it.
        browser.wait_until("window.probe.keys.length >= 8", 5)
        self.assertEqual(browser.evaluate("window.probe.keys"), [39, 37, 33, 34, 76, 122, 88, 27])

    def test_l_fetches_the_data_folder_again_before_the_key_reaches_the_program(self):
        browser = self.open("")
        self.assertEqual(browser.evaluate("window.probe.note"), "as it was")
        self.addCleanup(self.write_note, "as it was")
        self.write_note("changed on the server")
        browser.press("l")
        browser.press("x")
        browser.wait_until("window.probe.keys.length >= 2", 5)
        self.assertEqual(browser.evaluate("window.probe.note"), "changed on the server")
        self.assertEqual(browser.evaluate("window.probe.keys"), [76, 88])

    def test_a_finished_file_reaches_the_viewer_as_a_download_named_as_on_the_desktop(self):
        browser = self.open("")
        with tempfile.TemporaryDirectory() as downloads:
            browser.allow_downloads(downloads)
            browser.press("s")
            saved = os.path.join(downloads, "shot0000.png")
            deadline = time.monotonic() + 10
            while not os.path.exists(saved) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.2)
            with open(saved) as shot:
                self.assertEqual(shot.read(), "a capture of the probe")
            self.assertEqual(os.listdir(downloads), ["shot0000.png"])

    def test_the_picture_fills_the_window_between_black_bars(self):
        # The probe's picture is red with a white 100 x 100 square at its top left.
        cases = [((800, 600), 1, (0, 0, 800, 600)), ((1000, 600), 1, (100, 0, 800, 600)),
                 ((600, 1000), 1, (0, 275, 600, 450)), ((1000, 600), 2, (100, 0, 800, 600))]
        browser = self.open("")
        for size, scale, (x, y, width, height) in cases:
            with self.subTest(size=size, scale=scale):
                browser.resize(size[0], size[1], scale)
                browser.wait_until("document.getElementById('canvas').width == %d" %
                                   round(size[0] * scale), 3)
                self.next_frames(browser)
                _, _, rows = png_pixels(browser.screenshot(None, scale=1.0 / scale,
                                                           clip=(0, 0, size[0], size[1])))
                inside = [(x + width // 2, y + height // 2, RED),
                          (x + width * 6 // 100, y + height * 8 // 100, WHITE),
                          (x + width * 15 // 100, y + height * 8 // 100, RED)]
                bars = []
                if x:
                    bars += [(x // 2, size[1] // 2, BLACK), ((x + width + size[0]) // 2, size[1] // 2, BLACK)]
                if y:
                    bars += [(size[0] // 2, y // 2, BLACK), (size[0] // 2, (y + height + size[1]) // 2, BLACK)]
                for px, py, colour in inside + bars:
                    got = rows[min(py, size[1] - 1)][min(px, size[0] - 1)]
                    self.assertTrue(all(abs(a - b) <= 8 for a, b in zip(got, colour)),
                                    "at (%d, %d): %s, not %s" % (px, py, got, colour))

    def test_clips_decode_in_the_page(self):
        browser = self.open("")
        self.assertEqual(browser.evaluate("[window.probe.clipFrames, window.probe.clipFrameMs, "
                                          "window.probe.clipDecoded]"), [101, 40, True])
        self.assertGreater(browser.evaluate("window.probe.clipSum"), 0)

    def test_a_fatal_error_or_a_trap_stops_the_page_with_its_text_over_the_picture(self):
        cases = [("e", "risti", "Error: Could not find file"), ("t", "unreachable", "unreachable")]
        for key, text, console in cases:
            with self.subTest(key):
                browser = self.open("?start=10")
                browser.press(key)
                browser.wait_until("window.vornekka.state == 'error'", 3)
                error = browser.evaluate("window.vornekka.error")
                self.assertIn(text, error)
                shown = browser.evaluate("document.getElementById('vornekka-error').innerText")
                self.assertIn("Error", shown)
                self.assertIn(error, shown)
                self.assertTrue(any(console in line for line in browser.console), browser.console)
                stopped = self.time(browser)[0]
                browser.press("ArrowRight")
                time.sleep(0.5)
                self.assertEqual(self.time(browser)[0], stopped)
                self.assertTrue(browser.evaluate("document.getElementById('vornekka-error') != null"))
                self.assertEqual(browser.evaluate("window.probe.keys"), [ord(key.upper())])
                _, _, rows = png_pixels(browser.screenshot(None))
                self.assertGreater(len({pixel for row in rows for pixel in row}), 10, "a blank page")

    def test_a_message_the_show_goes_on_after_leaves_with_the_next_key(self):
        browser = self.open("")
        browser.wait_until("window.vornekka.time > 0.3", 5)  # the music has started
        browser.press("w")
        browser.wait_until("document.getElementById('vornekka-error') != null", 3)
        self.assertIn("dance.avi: a warning", browser.evaluate("window.vornekka.error"))
        self.assertEqual(browser.evaluate("window.vornekka.state"), "playing")
        self.assertRuns(browser, 1.0)
        browser.press("x")
        browser.wait_until("document.getElementById('vornekka-error') == null", 3)
        browser.wait_until("window.probe.keys.length == 2", 3)
        self.assertEqual(browser.evaluate("window.probe.keys"), [87, 88])

    def test_a_data_folder_the_server_does_not_have_is_named_on_the_page(self):
        browser = self.open("?data=nowhere/")
        self.assertEqual(browser.evaluate("window.vornekka.state"), "error")
        self.assertIn("nowhere/", browser.evaluate("window.vornekka.error"))
        self.assertIn("404", browser.evaluate("document.getElementById('vornekka-error').innerText"))


if __name__ == "__main__":
    unittest.main()
