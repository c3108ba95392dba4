#!/usr/bin/python3
"""The viewer's speed: the server's envelope requests, and in headless chromium the first view
of a recording and each zoom or drag step, from the page's own performance marks (tt-first-view,
from the page's request; tt-step, from the input to the drawing of its exact view).

Goals: the first view within 1 s, each step within 100 ms, an envelope under 20 ms, memory
within the index plus a fixed amount.

Usage: view_bench.py BUILD_DIR WORK_DIR [BYTES]   (BYTES of a --signal recording, default 200 MB)
"""

import http.client
import os
import random
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "view"))
from viewer import Viewer, query  # noqa: E402

build, work = sys.argv[1], sys.argv[2]
size = int(sys.argv[3]) if len(sys.argv) > 3 else 200_000_000
viewer = [os.path.join(build, "src", "view", "tracetext-view")]
recording = os.path.join(work, "view.rmd")
subprocess.run([os.path.join(build, "bench", "tracetext-gen"), "--signal", str(size), recording], check=True)


def ms(seconds):
    return "%.2f ms" % (seconds * 1000)


def envelopes(v, samples):
    c = http.client.HTTPConnection("127.0.0.1", v.port)
    r = random.Random(1)
    started = time.perf_counter()
    c.request("GET", v.path("envelope?" + query(**{"from": 0, "to": samples, "columns": 2000})),
              headers={"Host": "127.0.0.1:%d" % v.port})
    c.getresponse().read()
    print("  envelope of the whole at 2000 columns, the first time: %s" % ms(time.perf_counter() - started))
    # The whole again comes from the server's last answers; the others at random places do not.
    cases = {"whole": samples, "10 %": samples // 10, "1 %": samples // 100, "0.01 %": max(2000, samples // 10000)}
    for name, span in cases.items():
        times = []
        for _ in range(100):
            first = r.randrange(samples - span + 1)
            started = time.perf_counter()
            c.request("GET", v.path("envelope?" + query(**{"from": first, "to": first + span, "columns": 2000})),
                      headers={"Host": "127.0.0.1:%d" % v.port})
            c.getresponse().read()
            times.append(time.perf_counter() - started)
        times.sort()
        print("  envelope of %-7s at 2000 columns: median %s, 95th %s, most %s"
              % (name, ms(statistics.median(times)), ms(times[94]), ms(times[-1])))


def page(v):
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    o = Options()
    o.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1920,1080"]:
        o.add_argument(a)
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    try:
        firsts = []
        for _ in range(5):
            d.get(v.url)
            WebDriverWait(d, 30, poll_frequency=0.01).until(
                lambda d: d.execute_script("return performance.getEntriesByName('tt-first-view').length"))
            firsts.append(d.execute_script("return performance.getEntriesByName('tt-first-view')[0].startTime") / 1000)
        print("  first view from the page's request: median %s, most %s" % (ms(statistics.median(firsts)), ms(max(firsts))))
        el = d.find_element(By.ID, "data-a")
        w = el.size["width"]

        def step(action):
            before = d.execute_script("return performance.getEntriesByName('tt-step').length")
            action()
            WebDriverWait(d, 30, poll_frequency=0.005).until(
                lambda d: d.execute_script("return performance.getEntriesByName('tt-step').length") > before)

        for _ in range(12):
            step(lambda: ActionChains(d).scroll_from_origin(ScrollOrigin.from_element(el, w // 5, 0), 0, -300).perform())
        for _ in range(12):
            step(lambda: ActionChains(d).drag_and_drop_by_offset(el, -w // 8, 0).perform())
        for _ in range(12):
            step(lambda: ActionChains(d).scroll_from_origin(ScrollOrigin.from_element(el, -w // 5, 0), 0, 300).perform())
        steps = sorted(d.execute_script("return performance.getEntriesByName('tt-step').map(e => e.duration)"))
        print("  %d zoom and drag steps, input to exact drawing: median %.1f ms, 95th %.1f ms, most %.1f ms"
              % (len(steps), statistics.median(steps), steps[int(len(steps) * 0.95) - 1], steps[-1]))
    finally:
        d.quit()


def memory(v):
    rss = v.rss_kib()
    print("  the viewer's resident memory after all: %d KiB for %d MB" % (rss, size // 1000000))


started = time.perf_counter()
with Viewer(viewer, recording, "--no-browser", "--idle=0", "--rate=1M") as v:
    opened = time.perf_counter() - started
    print("viewer, %d MB --signal recording:" % (size // 1000000))
    print("  opened and serving (no cache entry yet, or one): %s" % ms(opened))
    c = http.client.HTTPConnection("127.0.0.1", v.port)
    c.request("GET", v.path("info"), headers={"Host": "127.0.0.1:%d" % v.port})
    import json
    samples = json.loads(c.getresponse().read())["samples"]
    envelopes(v, samples)
    page(v)
    memory(v)
# A second start: the library's index cache, where it has one, makes the open instant.
started = time.perf_counter()
with Viewer(viewer, recording, "--no-browser", "--idle=0") as v:
    print("  a second start until serving: %s" % ms(time.perf_counter() - started))
os.remove(recording)
