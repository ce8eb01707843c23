#!/usr/bin/env python3
"""The whole program built for the browser, in headless Chromium, served by Python's
http.server (no Range requests), as a viewer gets it from a static host: each scene's
still against the desktop program's, the program's loading screen while the files
arrive, the music clock after the start gesture with its keys, Escape and the end of the
production going back to the first picture without loading again, and fatal errors
shown as the page's error.

Builds the site with tools/web-build.sh into BUILD/web-release and BUILD/web-site, from
the data folder of BUILD (VORNEKKA_BUILD_DIR, default build), whose `demo` draws the
desktop's stills."""

import os
import re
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
# The contact sheet's moments, one a scene, and moments where a clip shows over the
# picture (heilu.avi at 17.5 s; vispi.avi at 85 s as well), and one in another stereo
# mode, which ?stereo= gives the program as --stereo.
STILLS = [(6, "strokes", None), (17.5, "heilu clip", None), (20, "puolipallo", None),
          (20, "puolipallo", "dubois"), (45, "line field", None), (64, "flag", None),
          (85, "risti, vispi clip", None), (95, "laser", None), (115, "box wall", None),
          (140, "tunnel", None)]
MIN_PSNR = 30.0
STATE = "window.vornekka.state"
# Added to every request of the page that shows its loading screen, so the files take
# a few seconds to arrive.
LATENCY_MS = 600
# In the 800 x 600 picture: the loading screen's progress bar, along the foot of the
# loading picture (x from 100 to 662, rows 585 to 591), and the picture's middle.
BAR = (100, 587, 562, 2)
PICTURE = (100, 200, 600, 250)


def desktop_still(seconds, path, mode=()):
    """The desktop program's still of that moment, written to `path`."""
    subprocess.run([os.path.join(BUILD, "demo"), "--frame", str(seconds), "--output", path] +
                   list(mode), check=True, cwd=BUILD, env=dict(os.environ, VORNEKKA_UNATTENDED="1"))
    return path


def lit_share(browser, clip):
    """The share of the clip's pixels that are not dark (any channel above 100)."""
    _, _, rows = png_pixels(browser.screenshot(None, clip=clip, scale=0.5 if clip[3] > 10 else 1))
    pixels = [pixel for row in rows for pixel in row]
    return sum(1 for pixel in pixels if max(pixel) > 100) / float(len(pixels))


def psnr(first, second):
    """PSNR in dB of two pictures of one size, by ImageMagick's compare."""
    done = subprocess.run(["compare", "-metric", "PSNR", first, second, "null:"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    text = done.stdout.strip()
    if text.startswith("inf"):
        return float("inf")
    match = re.match(r"[0-9.]+", text)
    if not match:
        raise AssertionError("compare: " + text)
    return float(match.group(0))


def setUpModule():
    global site, server, base
    site = subprocess.run([os.path.join(SOURCE, "tools", "web-build.sh"), BUILD,
                           os.path.join(BUILD, "web-release"), os.path.join(BUILD, "web-site")],
                          check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
    # The data folder without the cross's texture.
    broken = os.path.join(site, "test-no-risti")
    shutil.rmtree(broken, ignore_errors=True)
    shutil.copytree(os.path.join(site, "data"), broken)
    os.remove(os.path.join(broken, "risti.png"))
    with open(os.path.join(broken, "files.txt"), "w") as listing:
        listing.write("".join(name + "\n" for name in sorted(os.listdir(broken))))
    server = chromium_driver.serve(site)
    base = server.__enter__()


def tearDownModule():
    server.__exit__(None, None, None)


class WebAppTest(unittest.TestCase):
    def open(self, query, wait="['ready', 'still', 'error', 'ended'].indexOf(%s) >= 0" % STATE,
             timeout=30, latency=0):
        """The page; `latency` ms added to every request, as on a slow line; `wait`
        None: back at its load event."""
        browser = chromium_driver.Chromium(AUTOPLAY, size=(800, 600))
        self.addCleanup(browser.close)
        if latency:
            browser.call("Network.enable")
            browser.call("Network.emulateNetworkConditions", {
                "offline": False, "latency": latency, "downloadThroughput": -1,
                "uploadThroughput": -1})
        started = time.monotonic()
        browser.navigate(base + "index.html" + query)
        if wait:
            browser.wait_until(wait, timeout)
        self.loaded = time.monotonic() - started
        return browser

    def page(self, browser):
        return browser.evaluate("[window.vornekka.state, window.vornekka.time, window.vornekka.error]")

    def start(self, query):
        """The page at its first picture, then the viewer's click."""
        browser = self.open(query)
        self.assertEqual(self.page(browser)[0], "ready")
        browser.click(400, 300)
        browser.wait_until("%s == 'playing'" % STATE, 5)
        return browser, time.monotonic()

    def test_every_scene_still_matches_the_desktop_still(self):
        with tempfile.TemporaryDirectory() as folder:
            figures = []
            for seconds, scene, stereo in STILLS:
                mode = ["--stereo", stereo] if stereo else []
                name = "%g%s" % (seconds, "-" + stereo if stereo else "")
                desktop = desktop_still(seconds, os.path.join(folder, "desktop-%s.png" % name), mode)
                page = os.path.join(folder, "page-%s.png" % name)
                browser = self.open("?frame=%g%s" % (seconds, "&stereo=" + stereo if stereo else ""))
                self.assertEqual(self.page(browser), ["still", seconds, ""])
                browser.screenshot(page, clip=(0, 0, 800, 600))
                browser.close()
                figures.append((seconds, scene + (", " + stereo if stereo else ""),
                                psnr(desktop, page)))
            for seconds, scene, figure in figures:
                print("still at %5g s (%s): PSNR %.1f dB" % (seconds, scene, figure))
            for seconds, scene, figure in figures:
                with self.subTest(seconds=seconds, scene=scene):
                    self.assertGreaterEqual(figure, MIN_PSNR)

    def test_the_music_clock_starts_on_the_gesture_seeks_and_pauses(self):
        browser = self.open("?start=40")
        print("navigation to the first picture: %.2f s" % self.loaded)
        self.assertEqual(self.page(browser)[:2], ["ready", 40])
        time.sleep(1)
        self.assertEqual(self.page(browser)[:2], ["ready", 40], "the show ran before the click")
        browser.click(400, 300)
        clicked = time.monotonic()
        time.sleep(5 - (time.monotonic() - clicked))
        now = self.page(browser)[1]
        print("five seconds after the click at 40 s: %.3f s" % now)
        self.assertAlmostEqual(now, 45, delta=0.3)

        before, read = self.page(browser)[1], time.monotonic()
        browser.press("ArrowRight")
        time.sleep(0.5)
        after = self.page(browser)[1]
        # One second on, then on with the music (which may hold the clock while it starts).
        self.assertGreaterEqual(after - before, 1.0)
        self.assertLessEqual(after - before, 1 + time.monotonic() - read + 0.05)
        # The seek landed in the music too, on a server without Range requests.
        audio = browser.evaluate("(function () { var a = Module.vornekkaAudioElements.filter(Boolean)[0];"
                                 " return [a.element.currentTime, a.element.paused, window.vornekka.time]; })()")
        self.assertFalse(audio[1])
        self.assertAlmostEqual(audio[0], audio[2], delta=0.15)

        browser.press("p")
        browser.wait_until("%s == 'paused'" % STATE, 3)
        held = self.page(browser)[1]
        time.sleep(1)
        self.assertEqual(self.page(browser)[:2], ["paused", held])
        browser.press("p")
        browser.wait_until("%s == 'playing' && window.vornekka.time > %f" % (STATE, held + 0.5), 3)

    def test_the_loading_screen_shows_while_the_files_arrive(self):
        browser = self.open("", wait=None, latency=LATENCY_MS)
        bars, letters = [], 0
        deadline = time.monotonic() + 30
        while self.page(browser)[0] == "loading" and time.monotonic() < deadline:
            bar = lit_share(browser, BAR)
            if bar > 0 and not letters:
                letters = lit_share(browser, PICTURE)
            if self.page(browser)[0] == "loading":
                bars.append(bar)
        browser.wait_until("%s == 'ready'" % STATE, 30)
        print("progress bar while loading: " + " ".join("%.2f" % bar for bar in bars))
        shown = [bar for bar in bars if bar > 0]
        self.assertGreaterEqual(len(shown), 2, "no loading screen while the files arrived")
        self.assertGreater(max(shown), shown[0], "the progress did not advance")
        # The loading picture's lettering and dots above the bar.
        self.assertGreater(letters, 0.01)

    def test_escape_and_play_again_go_back_to_the_first_picture_in_place(self):
        # How the show ends, and the moment the page goes back to: ?start for Escape, 0 s
        # after the end.
        def escape(browser):
            browser.press("Escape")

        def play_again(browser):
            browser.wait_until("%s == 'ended'" % STATE, 10)
            self.assertGreaterEqual(self.page(browser)[1], 159)
            button = "document.querySelector('#vornekka-end button')"
            self.assertEqual(browser.evaluate(button + ".textContent"), "play again")
            x, y = browser.evaluate("(function (r) { return [r.left + r.width / 2, r.top + r.height / 2]; })"
                                   "(%s.getBoundingClientRect())" % button)
            browser.click(x, y)

        fetched = ("performance.getEntriesByType('resource').filter(function (e) {"
                   " return e.name.indexOf('/data/') >= 0; }).length")
        music = "Module.vornekkaAudioElements.filter(Boolean)[0].element"
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for query, end, back in [("?start=40", escape, 40), ("?start=157", play_again, 0)]:
            with self.subTest(query=query):
                browser, _ = self.start(query)
                time.sleep(0.5)
                browser.evaluate("window.sameLoad = true")
                files = browser.evaluate(fetched)
                end(browser)
                browser.wait_until("%s == 'ready'" % STATE, 10)
                self.assertEqual(self.page(browser)[:2], ["ready", back])
                self.assertTrue(browser.evaluate("window.sameLoad === true"), "the page loaded again")
                self.assertEqual(browser.evaluate(fetched), files, "the data folder was fetched again")
                self.assertIn("click or press a key to start",
                              browser.evaluate("document.getElementById('vornekka-start').innerText"))
                self.assertTrue(browser.evaluate(music + ".paused"))
                self.assertAlmostEqual(browser.evaluate(music + ".currentTime"), back, delta=0.1)
                # The first picture of that moment, drawn again.
                again = os.path.join(folder, "again-%g.png" % back)
                line = "document.getElementById('vornekka-start').style.visibility = '%s'"
                browser.evaluate(line % "hidden")
                browser.screenshot(again, clip=(0, 0, 800, 600))
                browser.evaluate(line % "")
                figure = psnr(desktop_still(back, os.path.join(folder, "desktop-%g.png" % back)), again)
                print("first picture at %g s after %s: PSNR %.1f dB" % (back, end.__name__, figure))
                self.assertGreaterEqual(figure, MIN_PSNR)
                time.sleep(0.5)
                self.assertEqual(self.page(browser)[:2], ["ready", back], "the show ran before the click")

                browser.click(400, 300)
                browser.wait_until("%s == 'playing' && window.vornekka.time > %f" % (STATE, back + 0.5), 5)
                self.assertLess(self.page(browser)[1], back + 3)
                self.assertFalse(browser.evaluate(music + ".paused"))
                browser.close()

    def test_fatal_errors_are_the_pages_error_naming_what_failed(self):
        # A missing texture stops through the fatal-error call; a still past the end
        # through the program's exit status, which the page reports with its last words.
        cases = [("?data=test-no-risti/", "risti"), ("?frame=170", "170 s is after the end")]
        for query, named in cases:
            with self.subTest(query=query):
                browser = self.open(query)
                state, _, error = self.page(browser)
                self.assertEqual(state, "error")
                self.assertIn(named, error)
                box = "document.getElementById('vornekka-error')"
                self.assertIn(named, browser.evaluate(box + ".innerText"))
                self.assertTrue(browser.evaluate(box + ".offsetHeight > 0"))
                browser.close()

if __name__ == "__main__":
    unittest.main(verbosity=2)
