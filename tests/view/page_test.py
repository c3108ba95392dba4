#!/usr/bin/python3
"""The viewer's page in a real browser (Debian's chromium, headless, through chromedriver): it
loads, a one-sample spike among 25 M samples stands out of its pixel column, the envelope is
asked for at the canvas's own column count, the wheel zooms at the pointer and a drag moves the
view (read back from the axes and the readout), the keys zoom, move and show the whole, the
readout's texts are the converter's text output at that sample, a selection's statistics are
numpy's, and each export the page offers downloads exactly what tracetext-cli --from --to
writes. Screenshots at a phone's and a desktop's width are left in OUTDIR.

Usage: page_test.py CLI GEN OUTDIR PART VIEWER...
  PART: "page" for all but the downloads, "export" for the downloads
"""

import glob
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

try:
    from selenium import webdriver
except ImportError:
    # Under CI=true a missing tool fails: there the set-up installs every one.
    print("%s: python3-selenium is missing (scripts/setup.sh --tests installs it)"
          % ("FAIL" if os.environ.get("CI") == "true" else "SKIP"))
    sys.exit(1 if os.environ.get("CI") == "true" else 77)
from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer import Viewer, converter_lines, make_spike_recording  # noqa: E402

CLI, GEN, OUTDIR, PART, COMMAND = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
RATE = "44100"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def browser(downloads, width=1280, height=900):
    o = Options()
    o.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=%d,%d" % (width, height), "--force-device-scale-factor=1",
              "--no-first-run", "--no-default-browser-check"]:
        o.add_argument(a)
    o.add_experimental_option("prefs", {"download.default_directory": downloads,
                                        "download.prompt_for_download": False})
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    d.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return d


def wait(d, condition, what, timeout=20):
    try:
        return WebDriverWait(d, timeout, poll_frequency=0.02).until(lambda d: condition())
    except TimeoutException:
        raise AssertionError("waited in vain for " + what)


def js(d, script, *args):
    return d.execute_script(script, *args)


def plot(d):
    """The view as the page states it: samples [from, to), draws done, the columns drawn."""
    p = js(d, "const p = document.getElementById('plot').dataset; return [p.from, p.to, p.drawn, p.columns];")
    return {"from": int(p[0] or 0), "to": int(p[1] or 0), "drawn": int(p[2] or 0), "columns": int(p[3] or 0)}


def settled(d, after_drawn=0):
    """Waits until the page has drawn the view it wants exactly, after its draw AFTER_DRAWN."""
    wait(d, lambda: js(d, "const p = document.getElementById('plot').dataset;"
                          "return Number(p.drawn || 0) > arguments[0] && p.drawnQuery === p.wanted;",
                       after_drawn), "a drawing")
    return plot(d)


def text(d, id_):
    return d.find_element(By.ID, id_).text


def canvas_width(d, id_):
    return js(d, "return document.getElementById(arguments[0]).width", id_)


def offset(d, el, fx, fy=0.5):
    """Offsets from EL's centre (as WebDriver takes them) of the point at fractions FX, FY."""
    w, h = el.size["width"], el.size["height"]
    return int(w * fx - w / 2), int(h * fy - h / 2)


def hover(d, el, fx):
    """Puts the pointer at fraction FX of EL and waits for the readout of its sample."""
    x, y = offset(d, el, fx)
    ActionChains(d).move_to_element_with_offset(el, x + 1, y).move_to_element_with_offset(el, x, y).perform()
    wait(d, lambda: js(d, "const r = document.getElementById('readout').dataset;"
                          "return !!r.wanted && r.query === r.wanted;"), "the readout")
    return readout(d)


def readout(d):
    return {k: text(d, "ro-" + k) for k in ["sample", "time", "raw-a", "mv-a", "raw-b", "mv-b"]}


def blue_heights(d, id_):
    """For each pixel column of canvas ID_, how many of its pixels are the bands' blue."""
    return js(d, """
        const c = document.getElementById(arguments[0]);
        const p = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const out = new Array(c.width).fill(0);
        for (let y = 0; y < c.height; y++) for (let x = 0; x < c.width; x++) {
          const i = 4 * (y * c.width + x);
          if (p[i + 3] > 200 && Math.abs(p[i] - 31) < 40 && Math.abs(p[i + 1] - 95) < 40 && Math.abs(p[i + 2] - 168) < 40) out[x]++;
        }
        return [out, c.height];""", id_)


def spike(d, tmp, viewer_command):
    """A one-sample spike among 25 M samples, in the whole view, at the column that holds it."""
    samples, at = 25_000_000, 17_345_679
    recording = os.path.join(tmp, "spike.rmd")
    make_spike_recording(recording, samples, at)
    with Viewer(viewer_command, recording, "--no-browser", "--idle=0") as v:
        d.get(v.url)
        view = settled(d)
        check(view["from"] == 0 and view["to"] == samples, "the whole at first: %r" % view)
        columns = canvas_width(d, "data-b")
        check(view["columns"] == columns, "envelope columns %d, the canvas's %d" % (view["columns"], columns))
        asked = js(d, "return performance.getEntriesByType('resource').map(e => e.name).filter(n => n.includes('/envelope?'))")
        check(any("columns=%d" % columns in a and "from=0&to=%d" % samples in a for a in asked), "asked for: %r" % asked)
        heights, height = blue_heights(d, "data-b")
        column = next(c for c in range(columns) if c * samples // columns <= at < (c + 1) * samples // columns)
        tall = [c for c, h in enumerate(heights) if h > height * 0.3]
        check(tall == [column], "tall columns %r, the spike's column %d" % (tall, column))
        flat = sorted(heights)[columns // 2]
        check(flat <= 3, "the flat columns are %d pixels high" % flat)
        d.save_screenshot(os.path.join(OUTDIR, "view-spike.png"))
        # Away from the page before its server ends, which the page would report.
        d.get("about:blank")


def zoom_and_drag(d, v, samples):
    el = d.find_element(By.ID, "data-a")
    before = settled(d)
    ticks_before = js(d, "return document.getElementById('xaxis').dataset.ticks")
    under = int(hover(d, el, 0.3)["sample"])
    x, y = offset(d, el, 0.3)
    ActionChains(d).scroll_from_origin(ScrollOrigin.from_element(el, x, y), 0, -400).perform()
    after = settled(d, before["drawn"])
    span_before, span_after = before["to"] - before["from"], after["to"] - after["from"]
    check(span_after < span_before * 0.7, "the wheel zoomed in: %r, then %r" % (before, after))
    ticks_after = js(d, "return document.getElementById('xaxis').dataset.ticks")
    check(ticks_after != ticks_before, "the axis changed: %r, then %r" % (ticks_before, ticks_after))
    still = int(hover(d, el, 0.3)["sample"])
    per_pixel = span_after / el.size["width"]
    check(abs(still - under) <= 2 * per_pixel + 1, "the sample under the pointer stays: %d, then %d" % (under, still))
    # A drag to the left by a fifth of the width moves the view right by a fifth of its span.
    x0, _ = offset(d, el, 0.6)
    ActionChains(d).move_to_element_with_offset(el, x0, y).click_and_hold().move_by_offset(-el.size["width"] // 5, 0).release().perform()
    dragged = settled(d, after["drawn"])
    moved = dragged["from"] - after["from"]
    check(abs(moved - span_after / 5) <= span_after * 0.02 + 2, "a drag moved the view by %d, not %d" % (moved, span_after / 5))
    check(int(hover(d, el, 0.3)["sample"]) > still, "the readout's sample moved with the view")


def keys(d, samples):
    body = d.find_element(By.ID, "plot")
    body.click()
    view = settled(d)
    # Home: the whole; + zooms in at the view's middle; the arrows move it; - zooms back out.
    ActionChains(d).send_keys(Keys.HOME).perform()
    view = settled(d, view["drawn"])
    check(view["from"] == 0 and view["to"] == samples, "Home shows the whole: %r" % view)
    columns = canvas_width(d, "data-a")
    for _ in range(40):
        if view["to"] - view["from"] < columns:
            break
        ActionChains(d).send_keys("+").perform()
        view = settled(d, view["drawn"])
    count = view["to"] - view["from"]
    check(count < columns and view["columns"] == count, "zoomed in to single samples: %r" % view)
    ActionChains(d).send_keys(Keys.ARROW_RIGHT).perform()
    moved = settled(d, view["drawn"])
    check(moved["from"] > view["from"], "the right arrow moves on: %r, then %r" % (view, moved))
    ActionChains(d).send_keys("-").perform()
    out = settled(d, moved["drawn"])
    check(out["to"] - out["from"] > count, "- zooms out: %r" % out)
    return out


def readouts(d, v, recording, samples):
    """The readout at the pointer, at points and at bands, in both decimal separators."""
    el = d.find_element(By.ID, "data-b")
    for decimal in [".", ","]:
        Select(d.find_element(By.ID, "decimal")).select_by_value(decimal)
        for fx in [0.05, 0.37, 0.81]:
            r = hover(d, el, fx)
            at = int(r["sample"])
            line = converter_lines(CLI, recording, at, 1, "--rate=" + RATE, "-d", decimal)[0].split("\t")
            raws = converter_lines(CLI, recording, at, 1, "-f", "samples")[0].split("\t")
            check([r["time"], r["mv-a"], r["mv-b"]] == line, "readout %r, the converter's %r" % (r, line))
            check([r["raw-a"], r["raw-b"]] == raws, "raw readout %r, the converter's %r" % (r, raws))
    Select(d.find_element(By.ID, "decimal")).select_by_value(".")


def select_range(d, fx0, fx1):
    el = d.find_element(By.ID, "data-a")
    x0, y = offset(d, el, fx0)
    x1, _ = offset(d, el, fx1)
    (ActionChains(d).key_down(Keys.SHIFT).move_to_element_with_offset(el, x0, y).click_and_hold()
     .move_to_element_with_offset(el, x1, y).release().key_up(Keys.SHIFT).perform())
    wait(d, lambda: d.find_element(By.ID, "selection").is_displayed(), "the selection")
    wait(d, lambda: js(d, "return document.getElementById('sel-stats').dataset.query || ''").startswith(
        "from=%s&to=%s" % (d.find_element(By.ID, "sel-from").get_attribute("value"), d.find_element(By.ID, "sel-to").get_attribute("value"))),
        "the selection's statistics")
    return int(d.find_element(By.ID, "sel-from").get_attribute("value")), int(d.find_element(By.ID, "sel-to").get_attribute("value"))


def statistics(d, recording, tmp):
    whole_view = plot(d)
    first, last = select_range(d, 0.2, 0.55)
    check(whole_view["from"] < first < last < whole_view["to"], "the selection %d..%d within the view %r" % (first, last, whole_view))
    mv = os.path.join(tmp, "mv.npy")
    subprocess.run([CLI, "-q", "-t", "npy", "--from=%d" % first, "--to=%d" % last, "-o", mv, recording], check=True)
    values = np.load(mv)
    for i, c in enumerate("ab"):
        got = [text(d, "st-%s-%s" % (k, c)).replace(" mV", "") for k in ["min", "max", "mean"]]
        check(float(got[0]) == values[:, i].min() and float(got[1]) == values[:, i].max(), "min and max of %s: %r" % (c, got))
        check(abs(float(got[2]) - values[:, i].mean()) <= 0.0005 + 1e-12, "mean of %s: %r, numpy's %r" % (c, got, values[:, i].mean()))
    length = text(d, "sel-length")
    check(length.startswith("{:,}".format(last - first).replace(",", "\u2009")) and " s" in length, "the length: %r" % length)
    return first, last


EXPORTS = [
    # (page settings, the converter's options)
    ({"ex-type": "text"}, ["-t", "text", "--format=mv", "--channel=both"]),
    ({"ex-type": "text", "ex-format": "samples", "ex-channel": "b", "ex-header": True, "ex-index": True},
     ["-t", "text", "--format=samples", "--channel=b", "--header", "--index"]),
    ({"ex-type": "text", "ex-separator": "semicolon", "ex-decimal": ",", "ex-rate": "44100", "ex-header": True},
     ["-t", "text", "--format=mv", "--channel=both", "--separator=semicolon", "--decimal=,", "--rate=44100", "--header"]),
    ({"ex-type": "csv", "ex-decimal": "."}, ["-t", "csv", "--format=mv", "--channel=both", "--decimal=."]),
    ({"ex-type": "npy"}, ["-t", "npy", "--format=mv", "--channel=both"]),
    ({"ex-type": "npy", "ex-format": "samples", "ex-channel": "a"}, ["-t", "npy", "--format=samples", "--channel=a"]),
    ({"ex-type": "wav", "ex-rate": "44100"}, ["-t", "wav", "--channel=both", "--rate=44100"]),
    ({"ex-type": "svg", "ex-size": "900x420"}, ["-t", "svg", "--channel=both", "--size=900x420"]),
]


def set_export(d, settings):
    """The page's export controls as a user sets them: the type first, which shows its own."""
    Select(d.find_element(By.ID, "ex-type")).select_by_value(settings["ex-type"])
    for id_, value in settings.items():
        el = d.find_element(By.ID, id_)
        check(el.is_displayed(), "%s is shown for %s" % (id_, settings["ex-type"]))
        if el.tag_name == "select":
            Select(el).select_by_value(value)
        elif el.get_attribute("type") == "checkbox":
            if el.is_selected() != value:
                el.click()
        else:
            el.clear()
            el.send_keys(value)


def reset_export(d):
    """Every export control back to its first state, shown or not."""
    js(d, """for (const [id, value] of arguments[0]) {
               const e = document.getElementById(id);
               if (e.type === 'checkbox') e.checked = value; else e.value = value;
               e.dispatchEvent(new Event('change'));
             }""",
       [["ex-header", False], ["ex-index", False], ["ex-format", "mv"], ["ex-channel", "both"],
        ["ex-separator", ""], ["ex-decimal", ""], ["ex-rate", ""], ["ex-size", ""]])


def downloads(d, v, recording, first, last, folder, tmp):
    for settings, options in EXPORTS:
        reset_export(d)
        set_export(d, settings)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        link = d.find_element(By.ID, "download")
        expected_name = link.get_attribute("download")
        link.click()
        path = os.path.join(folder, expected_name)
        wait(d, lambda: os.path.exists(path) and not glob.glob(os.path.join(folder, "*.crdownload")), "the download of " + expected_name, 60)
        want = os.path.join(tmp, "want" + os.path.splitext(expected_name)[1])
        subprocess.run([CLI, "-q", "--from=%d" % first, "--to=%d" % last, *options, "-o", want, recording], check=True)
        with open(path, "rb") as a, open(want, "rb") as b:
            got, expected = a.read(), b.read()
        check(got == expected, "%s: %d bytes downloaded, the converter's %d differ" % (settings, len(got), len(expected)))
        command = text(d, "ex-command")
        check(("--from=%d --to=%d" % (first, last)) in command, "the command shown: %r" % command)


def layout(d, name, width, height):
    d.set_window_size(width, height)
    wait(d, lambda: js(d, "return document.documentElement.clientWidth") <= width, "the new width")
    settled(d)
    overflow = js(d, "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
    check(overflow <= 0, "%s: the page is %d pixels wider than the window" % (name, overflow))
    columns = canvas_width(d, "data-a")
    check(plot(d)["columns"] in (columns, plot(d)["to"] - plot(d)["from"]), "%s: drawn at the canvas's columns" % name)
    d.save_screenshot(os.path.join(OUTDIR, "view-%s.png" % name))


def export_available(v):
    import urllib.request
    try:
        urllib.request.urlopen(v.address("export?from=0&to=1"), timeout=30).read()
        return True
    except urllib.error.HTTPError as e:
        return "not built" not in e.read().decode()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "downloads")
        os.makedirs(folder)
        d = browser(folder)
        try:
            recording = os.path.join(tmp, "ranges.rmd")
            subprocess.run([GEN, "--ranges=20000", "--seed=9", "2000000", recording], check=True)
            if PART == "page":
                spike(d, tmp, COMMAND)
            with Viewer(COMMAND, recording, "--no-browser", "--idle=0", "--rate=" + RATE) as v:
                if PART == "export" and not export_available(v):
                    print("SKIP: the library's export is not built yet")
                    sys.exit(77)
                d.get(v.url)
                view = settled(d)
                samples = view["to"]
                if PART == "page":
                    zoom_and_drag(d, v, samples)
                    keys(d, samples)
                    readouts(d, v, recording, samples)
                    ActionChains(d).send_keys(Keys.HOME).perform()
                    settled(d, view["drawn"])
                first, last = statistics(d, recording, tmp) if PART == "page" else select_range(d, 0.3, 0.4)
                if PART == "export":
                    downloads(d, v, recording, first, last, folder, tmp)
                else:
                    layout(d, "desktop", 1280, 900)
                    layout(d, "phone", 390, 844)
                errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
                check(not errors, "the browser's errors: %r" % errors)
        finally:
            d.quit()
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("all passed")


main()
