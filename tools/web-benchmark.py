#!/usr/bin/env python3
"""The page's ?benchmark table in Chromium with WebGL on Mesa's llvmpipe, beside
`demo-gles --benchmark` on the same machine: both through llvmpipe, so the difference is
the browser's. Needs a display for Chromium's GPU process: run under xvfb-run.

    xvfb-run -a -s "-screen 0 1024x768x24" tools/web-benchmark.py [SITE] [BUILD]

SITE defaults to build-web/site, BUILD (where demo-gles is) to build. Prints a Markdown
table: per scene the median frame time of each and their ratio."""

import csv
import io
import os
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import chromium_driver  # noqa: E402


def table(text):
    return {row["scene"]: row for row in csv.DictReader(io.StringIO(text))}


def main():
    site = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build-web", "site"))
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(SOURCE, "build"))
    with chromium_driver.serve(site) as base:
        # The benchmark holds the page's thread for its whole run: one long question.
        with chromium_driver.Chromium(chromium_driver.LLVMPIPE_FLAGS, without=("--disable-gpu",),
                                      command_timeout=900) as browser:
            started = time.monotonic()
            browser.navigate(base + "index.html?benchmark")
            browser.wait_until("window.vornekka.state == 'ended' || window.vornekka.state == 'error'", 900)
            renderer = browser.evaluate(
                "(function () { var gl = document.createElement('canvas').getContext('webgl2');"
                " var info = gl.getExtension('WEBGL_debug_renderer_info');"
                " return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER); })()")
            page = browser.evaluate("window.vornekka.benchmark")
            error = browser.evaluate("window.vornekka.error")
            if error:
                sys.exit("the page's benchmark failed: " + error)
            print("page: %.0f s in all, WebGL on %s" % (time.monotonic() - started, renderer),
                  file=sys.stderr)
    native = subprocess.run([os.path.join(build, "demo-gles"), "--benchmark", "--csv"], cwd=build,
                            check=True, stdout=subprocess.PIPE, text=True).stdout
    web, desk = table(page), table(native)
    print("| scene | page median ms | page fps | demo-gles median ms | demo-gles fps | page / demo-gles |")
    print("|---|---|---|---|---|---|")
    for name, row in web.items():
        other = desk.get(name)
        ratio = float(row["median_ms"]) / float(other["median_ms"]) if other else float("nan")
        print("| %s | %s | %s | %s | %s | %.2f |" % (name, row["median_ms"], row["fps"],
              other["median_ms"] if other else "-", other["fps"] if other else "-", ratio))


if __name__ == "__main__":
    main()
