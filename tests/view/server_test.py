#!/usr/bin/python3
"""tracetext-view's server as an attacker and as a crowd meet it: requests without the token or
with a wrong one, foreign Host and Origin, garbage, parameters out of bounds, paths of its own
and not, a burst of 10,000 requests from several clients, and clients that never read; each is
refused or answered, and the program goes on serving within bounded memory. Its answers are the
converter's and numpy's; it ends on Ctrl+C and once no page has been connected for --idle.

Usage: server_test.py CLI GEN VIEWER...  (VIEWER: the program, or "wine PATH.exe")
"""

import http.client
import json
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer import Viewer, converter_lines, query  # noqa: E402

CLI, GEN, COMMAND = sys.argv[1], sys.argv[2], sys.argv[3:]
WINE = os.path.basename(COMMAND[0]) in ("wine", "wine64")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def connect(v, family=socket.AF_INET):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.settimeout(20)
    s.connect(("127.0.0.1" if family == socket.AF_INET else "::1", v.port))
    return s


def raw(v, data, family=socket.AF_INET):
    """Sends DATA on a new connection; the status of the answer, or None when it closes silently."""
    s = connect(v, family)
    try:
        s.sendall(data)
        answer = b""
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
        if not answer:
            return None
        return int(answer.split(b" ", 2)[1])
    except (ConnectionResetError, BrokenPipeError):
        return None
    finally:
        s.close()


def get(v, target, headers=None, host=None):
    """A GET of TARGET: its status and body."""
    c = http.client.HTTPConnection("127.0.0.1", v.port, timeout=20)
    h = {"Host": host or "127.0.0.1:%d" % v.port}
    h.update(headers or {})
    c.request("GET", target, headers=h)
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, body, r


def serving(v):
    status, body, _ = get(v, v.path("info"))
    return status == 200 and json.loads(body)["samples"] > 0


def refusals(v, samples):
    """Every request an attacker or a broken client sends: refused with its status."""
    t, p = v.token, v.port
    other = "%032x" % (int(t, 16) ^ 1)
    host = "127.0.0.1:%d" % p
    cases = [
        # (what, target, extra headers, Host, expected status)
        ("no token", "/", {}, None, 403),
        ("no token, a file", "/index.html", {}, None, 403),
        ("no token, an answer", "/info", {}, None, 403),
        ("a wrong token", "/%s/info" % other, {}, None, 403),
        ("the token cut short", "/%s/info" % t[:-1], {}, None, 403),
        ("the token and more", "/%sx/info" % t, {}, None, 403),
        ("the token in capitals", "/%s/info" % t.upper(), {}, None, 403),
        ("a foreign Host", v.path("info"), {}, "attacker.example:%d" % p, 403),
        ("a rebound name", v.path("info"), {}, "rebind.attacker.example:%d" % p, 403),
        ("another port", v.path("info"), {}, "127.0.0.1:%d" % (p + 1), 403),
        ("a Host without a port", v.path("info"), {}, "127.0.0.1", 403),
        ("a foreign Origin", v.path("info"), {"Origin": "http://attacker.example"}, None, 403),
        ("a null Origin", v.path("info"), {"Origin": "null"}, None, 403),
        ("an https Origin", v.path("info"), {"Origin": "https://127.0.0.1:%d" % p}, None, 403),
        ("a cross-site fetch", v.path("info"), {"Sec-Fetch-Site": "cross-site"}, None, 403),
        ("another path", v.path("etc/passwd"), {}, None, 404),
        ("a path up", v.path("../info"), {}, None, 404),
        ("an escaped path up", v.path("%2e%2e/info"), {}, None, 404),
        ("a folder listing", v.path("page/"), {}, None, 404),
        ("a file as a folder", v.path("view.js/"), {}, None, 404),
        ("a doubled slash", "/%s//info" % t, {}, None, 404),
        ("a file with a query", v.path("view.js?x=1"), {}, None, 400),
        ("events with a query", v.path("events?x=1"), {}, None, 400),
        ("info with a parameter", v.path("info?x=1"), {}, None, 400),
    ]
    n = samples
    bad_queries = [
        ("envelope", dict(columns=10)),
        ("envelope", dict(frm=0, to=n, columns=10)),
        ("envelope", dict(to=n, columns=10)),
        ("envelope", {"from": -1, "to": n, "columns": 10}),
        ("envelope", {"from": 0, "to": n + 1, "columns": 10}),
        ("envelope", {"from": 0, "to": 18446744073709551616, "columns": 10}),
        ("envelope", {"from": 0, "to": "9" * 40, "columns": 10}),
        ("envelope", {"from": 5, "to": 5, "columns": 1}),
        ("envelope", {"from": 6, "to": 5, "columns": 1}),
        ("envelope", {"from": "1e3", "to": n, "columns": 10}),
        ("envelope", {"from": " 1", "to": n, "columns": 10}),
        ("envelope", {"from": "+1", "to": n, "columns": 10}),
        ("envelope", {"from": 0, "to": n, "columns": 0}),
        ("envelope", {"from": 0, "to": n, "columns": 16385}),
        ("envelope", {"from": 0, "to": n, "columns": 4294967297}),
        ("envelope", {"from": 0, "to": 10, "columns": 11}),
        ("envelope", {"from": 0, "to": n, "columns": 10, "unit": "volts"}),
        ("envelope", {"from": 0, "to": n, "columns": 10, "extra": 1}),
        ("readout", {"at": n}),
        ("readout", {"at": -1}),
        ("readout", {"at": 0, "decimal": ";"}),
        ("readout", {}),
        ("calibrations", {"from": 0, "to": n, "limit": 1001}),
        ("statistics", {"from": 0, "to": n + 1}),
        ("statistics", {"from": 0, "to": n, "decimal": "x"}),
        ("export", {"from": 0, "to": 10, "type": "exe"}),
        ("export", {"from": 0, "to": 10, "format": "volts"}),
        ("export", {"from": 0, "to": 10, "rate": "fast"}),
        ("export", {"from": 0, "to": 10, "rate": "-44100"}),
        ("export", {"from": 0, "to": 10, "size": "9999999x1"}),
        ("export", {"from": 0, "to": 10, "header": "yes"}),
        ("export", {"from": 0, "to": 10, "output": "elsewhere.txt"}),
        ("export", {"from": 0, "to": 10, "split": "2"}),
    ]
    for path, params in bad_queries:
        cases.append(("%s?%s" % (path, query(**params)), v.path(path + "?" + query(**params)), {}, None, 400))
    cases += [
        ("a doubled parameter", v.path("readout?at=1&at=2"), {}, None, 400),
        ("a broken escape", v.path("readout?at=%4"), {}, None, 400),
        ("a name in capitals", v.path("readout?AT=1"), {}, None, 400),
        ("too many parameters", v.path("readout?" + "&".join("p%s%s=1" % (chr(97 + i % 26), chr(97 + i // 26)) for i in range(20))), {}, None, 400),
        ("a value too long", v.path("readout?at=" + "1" * 65), {}, None, 400),
    ]
    for what, target, headers, host_field, expected in cases:
        status, body, _ = get(v, target, headers, host_field or host)
        check(status == expected, "%s: status %d, not %d (%r)" % (what, status, expected, body[:80]))
        check(v.token.encode() not in body, "%s: the answer shows the token" % what)

    garbage = [
        ("nothing but a line end", b"\r\n\r\n"),
        ("random bytes", bytes(random.Random(5).getrandbits(8) for _ in range(3000))),
        ("a POST", b"POST %s HTTP/1.1\r\nHost: %s\r\nContent-Length: 2\r\n\r\nhi" % (v.path("info").encode(), host.encode())),
        ("a GET with a body", b"GET %s HTTP/1.1\r\nHost: %s\r\nContent-Length: 5\r\n\r\nhello" % (v.path("info").encode(), host.encode())),
        ("a head too long", b"GET %s HTTP/1.1\r\nHost: %s\r\nX-Long: %s\r\n\r\n" % (v.path("info").encode(), host.encode(), b"a" * 20000)),
        ("no Host at all", b"GET %s HTTP/1.0\r\n\r\n" % v.path("info").encode()),
        ("HTTP/2's preface", b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"),
        ("a target not a path", b"GET http://attacker.example/ HTTP/1.1\r\nHost: %s\r\n\r\n" % host.encode()),
    ]
    for what, data in garbage:
        status = raw(v, data)
        check(status is None or 400 <= status < 500, "%s: status %s" % (what, status))
    check(serving(v), "serving after the refusals")


def answers(v, recording, samples, rate):
    """The answers agree with numpy over the converter's npy and with its text."""
    with tempfile.TemporaryDirectory() as tmp:
        mv = os.path.join(tmp, "mv.npy")
        raw_npy = os.path.join(tmp, "raw.npy")
        subprocess.run([CLI, "-q", "-t", "npy", "-o", mv, recording], check=True)
        subprocess.run([CLI, "-q", "-t", "npy", "-f", "samples", "-o", raw_npy, recording], check=True)
        values, raws = np.load(mv), np.load(raw_npy)
    check(len(values) == samples, "samples: %d, the converter's %d" % (samples, len(values)))
    r = random.Random(11)
    for from_, to, columns in [(0, samples, 1), (0, samples, 997), (r.randrange(samples // 2), samples, 333), (17, 17 + 5, 5), (samples - 3, samples, 2)]:
        for unit, array in [("mv", values), ("samples", raws.astype(float))]:
            status, body, _ = get(v, v.path("envelope?" + query(**{"from": from_, "to": to, "columns": columns, "unit": unit})))
            check(status == 200, "envelope status %d" % status)
            e = np.frombuffer(body, dtype="<f8").reshape(2, columns, 2)
            count = to - from_
            edges = [from_ + c * count // columns for c in range(columns + 1)]
            lo = np.array([array[edges[c]:edges[c + 1]].min(0) for c in range(columns)])
            hi = np.array([array[edges[c]:edges[c + 1]].max(0) for c in range(columns)])
            check(np.array_equal(e[0], lo) and np.array_equal(e[1], hi), "envelope %d..%d/%d %s differs from numpy's" % (from_, to, columns, unit))
    for at in [0, samples // 3, samples - 1] + [r.randrange(samples) for _ in range(5)]:
        for decimal in [".", ","]:
            status, body, _ = get(v, v.path("readout?" + query(at=at, decimal=decimal)))
            got = json.loads(body)
            line = converter_lines(CLI, recording, at, 1, "--rate=" + rate, "-d", decimal)[0].split("\t")
            raws_line = converter_lines(CLI, recording, at, 1, "-f", "samples")[0].split("\t")
            check([got["time"]] + got["mv"] == line, "readout at %d: %r, the converter's %r" % (at, got, line))
            check([str(x) for x in got["raw"]] == raws_line, "raw readout at %d: %r, the converter's %r" % (at, got["raw"], raws_line))
    from_, to = r.randrange(samples // 2), samples - r.randrange(samples // 4)
    status, body, _ = get(v, v.path("statistics?" + query(**{"from": from_, "to": to})))
    s = json.loads(body)
    for i, c in enumerate("ab"):
        part = values[from_:to, i]
        check(float(s[c]["mv"]["min"]) == part.min() and float(s[c]["mv"]["max"]) == part.max(), "statistics' extremes of %s" % c)
        check(abs(float(s[c]["mv"]["mean"]) - part.mean()) <= 0.0005 + 1e-9 * abs(part.mean()), "statistics' mean of %s: %s, numpy's %r" % (c, s[c]["mv"]["mean"], part.mean()))
        check(abs(float(s[c]["raw"]["mean"]) - raws[from_:to, i].mean()) <= 0.0005, "raw mean of %s" % c)
    status, body, response = get(v, v.path(""))
    policy = response.getheader("Content-Security-Policy") or ""
    check(status == 200 and b"view.js" in body, "the page")
    check("script-src 'self'" in policy and "default-src 'none'" in policy, "the page's policy: %r" % policy)
    check(response.getheader("X-Content-Type-Options") == "nosniff", "nosniff")


def burst(v, requests=10000, clients=8):
    """REQUESTS requests from CLIENTS clients at once, each on connections kept alive."""
    samples = json.loads(get(v, v.path("info"))[1])["samples"]
    counts = {"ok": 0, "refused": 0, "wrong": []}
    lock = threading.Lock()

    def client(seed, n):
        r = random.Random(seed)
        c = http.client.HTTPConnection("127.0.0.1", v.port, timeout=30)
        for i in range(n):
            kind = r.randrange(4)
            if kind == 0:
                a = r.randrange(samples - 1)
                target, expected = v.path("envelope?" + query(**{"from": a, "to": r.randrange(a + 1, samples), "columns": 1})), 200
            elif kind == 1:
                target, expected = v.path("readout?" + query(at=r.randrange(samples))), 200
            elif kind == 2:
                target, expected = v.path("readout?" + query(at=samples + r.randrange(9))), 400
            else:
                target, expected = "/%032x/info" % r.getrandbits(128), 403
            try:
                c.request("GET", target, headers={"Host": "127.0.0.1:%d" % v.port})
                resp = c.getresponse()
                resp.read()
                status = resp.status
                if resp.getheader("Connection", "").lower() == "close" or status >= 400:
                    c.close()
            except (ConnectionError, http.client.HTTPException, OSError) as e:
                status = repr(e)
                c.close()
            with lock:
                if status == expected:
                    counts["ok"] += 1
                else:
                    counts["wrong"].append((target, status, expected))
        c.close()

    threads = [threading.Thread(target=client, args=(s, requests // clients)) for s in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(counts["ok"] == requests, "burst: %d of %d answered as expected, e.g. %r" % (counts["ok"], requests, counts["wrong"][:3]))
    check(serving(v), "serving after the burst")


def stuck_clients(v, samples):
    """Clients that ask for much and never read, and idle connections: the others still served,
    memory bounded."""
    before = v.rss_kib()
    stuck = []
    big = v.path("envelope?" + query(**{"from": 0, "to": samples, "columns": min(16384, samples), "unit": "mv"}))
    request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (big, v.port)).encode()
    for _ in range(20):
        s = connect(v)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.setblocking(False)
        # Requests one after the other, never reading an answer: the server writes until the
        # socket is full, then waits with its time limit.
        sent = 0
        try:
            for _ in range(400):
                sent += s.send(request)
        except BlockingIOError:
            pass
        stuck.append(s)
    idle = [connect(v) for _ in range(50)]
    # A half request, which the server waits for within its time limit.
    half = connect(v)
    half.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0" % v.path("info").encode())
    started = time.monotonic()
    check(serving(v), "serving beside clients that do not read")
    status, body, _ = get(v, big)
    check(status == 200 and len(body) == 4 * 8 * min(16384, samples), "a whole envelope beside them")
    took = time.monotonic() - started
    check(took < 10, "answers beside stuck clients took %.1f s" % took)
    after = v.rss_kib()
    if before is not None and after is not None:
        print("memory: %d KiB, then %d KiB with 20 clients that do not read" % (before, after))
        # The address sanitizer keeps what is freed for a while: there the figure says nothing.
        if not os.environ.get("TRACETEXT_SANITIZED"):
            check(after - before < 64 * 1024, "memory grew by %d KiB" % (after - before))
    for s in stuck + idle + [half]:
        s.close()
    check(serving(v), "serving after the stuck clients left")


def ipv6(v):
    try:
        s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        s.settimeout(10)
        s.connect(("::1", v.port))
    except OSError:
        print("no ::1 here")
        return
    request = "GET %s HTTP/1.1\r\nHost: [::1]:%d\r\nConnection: close\r\n\r\n" % (v.path("info"), v.port)
    s.sendall(request.encode())
    answer = s.recv(100)
    s.close()
    check(answer.startswith(b"HTTP/1.1 200"), "::1 answers: %r" % answer[:40])


def endings(recording):
    """Ctrl+C ends it; so does --idle once no page is connected, counted from the last page."""
    with Viewer(COMMAND, recording, "--no-browser", "--idle=0") as v:
        if not WINE:
            status, out, err = v.interrupt()
            check(status == 0 and "ended by Ctrl+C" in out, "Ctrl+C: status %s, %r %r" % (status, out, err))
    with Viewer(COMMAND, recording, "--no-browser", "--idle=1") as v:
        # A page connects: the program waits while it is there, then ends a second after it goes.
        s = connect(v)
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (v.path("events"), v.port)).encode())
        head = s.recv(4096)
        check(head.startswith(b"HTTP/1.1 200") and b"text/event-stream" in head, "the events: %r" % head[:60])
        check(serving(v), "serving while a page is connected")
        started = time.monotonic()
        s.close()
        status, out, err = v.finish(timeout=60)
        check(status == 0 and "no page connected for 1 s" in out, "idle end: %s %r %r" % (status, out, err))
        print("ended %.1f s after its page went" % (time.monotonic() - started))
    with Viewer(COMMAND, recording, "--no-browser", "--idle=1") as v:
        status, out, err = v.finish(timeout=60)
        check(status == 0 and "no page connected" in out, "no page at all: %s %r" % (status, out))


def command_line(recording, tmp):
    """What the program says about its arguments and about a file it cannot open."""
    for args, status, words in [
        (["--no-browser", os.path.join(tmp, "missing.rmd")], 1, "Unable to open"),
        (["--no-browser", tmp], 1, "Unable to open"),
        (["--rate=fast", recording], 2, "invalid rate"),
        (["--port=65536", recording], 2, "invalid port"),
        (["--idle=-1", recording], 2, "invalid --idle"),
        (["--colour", recording], 2, "unknown option"),
        ([], 2, "no FILE"),
        ([recording, recording], 2, "one FILE only"),
    ]:
        files = [a for a in args if not a.startswith("--")]
        options = [a for a in args if a.startswith("--")]
        if WINE:
            from viewer import windows_path
            files = [windows_path(f) for f in files]
        p = subprocess.run([*COMMAND, *options, *files], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        check(p.returncode == status and words in p.stderr.decode(), "%r: status %d, %r" % (args, p.returncode, p.stderr))
    p = subprocess.run([*COMMAND, "--help"], stdout=subprocess.PIPE, timeout=60)
    check(p.returncode == 0 and b"--no-browser" in p.stdout, "--help")


def browser_opened(recording, tmp):
    """Without --no-browser the program starts xdg-open on its address."""
    if WINE:
        return
    fifo = os.path.join(tmp, "opened")
    os.mkfifo(fifo)
    opener = os.path.join(tmp, "bin", "xdg-open")
    os.makedirs(os.path.dirname(opener))
    with open(opener, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s" "$1" > %s\n' % fifo)
    os.chmod(opener, 0o755)
    env = dict(os.environ, PATH=os.path.dirname(opener) + ":" + os.environ["PATH"])
    with Viewer(COMMAND, recording, "--idle=0", env=env) as v:
        with open(fifo) as f:
            opened = f.read()
        check(opened == v.url, "xdg-open was given %r, the address is %r" % (opened, v.url))
    env["PATH"] = os.path.join(tmp, "nothing")
    with Viewer(COMMAND, recording, "--idle=0", env=env) as v:
        check(serving(v), "serving without a browser to open")
        v.process.send_signal(2)
        status, out, err = v.finish()
        check("no browser opened" in err, "no xdg-open: %r" % err)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        recording = os.path.join(tmp, "ranges.rmd")
        subprocess.run([GEN, "--ranges=3000", "--seed=4", "400000", recording], check=True)
        rate = "44100"
        with Viewer(COMMAND, recording, "--no-browser", "--idle=0", "--rate=" + rate) as v:
            samples = json.loads(get(v, v.path("info"))[1])["samples"]
            print("serving", v.url, samples, "samples")
            refusals(v, samples)
            answers(v, recording, samples, rate)
            burst(v)
            stuck_clients(v, samples)
            ipv6(v)
            check(v.running(), "still running")
        endings(recording)
        command_line(recording, tmp)
        browser_opened(recording, tmp)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("all passed")


main()
