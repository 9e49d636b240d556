#!/usr/bin/env python3
"""The page's timeline in headless Chromium, driven over its DevTools pipe.

The page of timeline.log (two threads, four sockets, a one-second select
on two of them, a WSAPoll and an event wait) is loaded and its rendered
geometry read: the axis has ticks, each socket one lane, a timed call's
bar runs from its stamp less its duration to its stamp (the stamp is when
the call returned), a wait sits on the lanes of the sockets its line
names; the zoom buttons and a drag change the range shown.  The same log
without durations gives ticks centred on the stamps.  Skips (exit code 77)
only when Chromium is missing.

    timeline_test.py WIRETAP SOURCE-DIR     (WIRETAP_CHROMIUM names the browser;
                                             WIRETAP_KEEP_SCREENSHOT=FILE keeps a PNG)
"""
import base64
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(what, ok, detail=""):
    print(("ok: " if ok else "FAIL: ") + what + (f" ({detail})" if detail else ""))
    if not ok:
        failures.append(what)


class Browser:
    """Chromium with --remote-debugging-pipe: requests on its fd 3, answers on its fd 4."""

    def __init__(self, binary, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def pipes():
            a, b = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [binary, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1400,1000",
                "--hide-scrollbars", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.log = open(os.path.join(profile, "..", "chromium.log"), "w")
        self.process = subprocess.Popen(args, preexec_fn=pipes, close_fds=False, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.reader = os.fdopen(self.from_browser, "rb")
        self.writer = os.fdopen(self.to_browser, "wb")
        self.next_id = 0
        self.events = []
        self.session = None

    def read_message(self):
        data = bytearray()
        while True:
            byte = self.reader.read(1)
            if not byte:
                raise RuntimeError("Chromium closed its pipe")
            if byte == b"\0":
                return json.loads(data.decode("utf-8"))
            data += byte

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        self.writer.write(json.dumps(message).encode("utf-8") + b"\0")
        self.writer.flush()
        while True:
            answer = self.read_message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def wait_for(self, method):
        while True:
            for n, event in enumerate(self.events):
                if event["method"] == method:
                    del self.events[n]
                    return event
            message = self.read_message()
            if "method" in message:
                self.events.append(message)

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Page.navigate", {"url": url})
        self.wait_for("Page.loadEventFired")

    def value(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except RuntimeError:
            pass
        self.process.wait()
        self.log.close()


# What the page shows, read from its rendered elements.
GEOMETRY = r"""(() => {
  const box = n => { const r = n.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; };
  const tl = document.getElementById('timeline');
  const plot = tl.querySelector('svg.tl-plot');
  return {
    plot: box(plot),
    ticks: Array.from(plot.querySelectorAll('line.tick')).map(n => box(n)[0]),
    tickLabels: Array.from(plot.querySelectorAll('text.tick-label')).map(n => n.textContent),
    tickClocks: Array.from(plot.querySelectorAll('text.tick-clock')).map(n => n.textContent),
    threads: Array.from(tl.querySelectorAll('text.thread-label')).map(n => [n.textContent, box(n)[2]]),
    lanes: Array.from(tl.querySelectorAll('g.lane text')).map(n => [n.textContent, box(n)[2], box(n)[3]]),
    marks: Array.from(plot.querySelectorAll('g.mark')).map(g => ({
      title: g.querySelector('title').textContent,
      kind: g.getAttribute('class'),
      rects: Array.from(g.querySelectorAll('rect')).map(r => ({
        cls: r.getAttribute('class'), shown: r.getAttribute('display') !== 'none', box: box(r)}))})),
    range: tl.querySelector('.tl-range').textContent,
    legend: tl.querySelector('.tl-legend').textContent
  };
})()"""

STAMP = re.compile(r"^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{6}) ")
DURATION = re.compile(r" <(\d+)\.(\d{6})>$")


def micros(line):
    m = STAMP.match(line)
    y, mo, d, h, mi, s, us = (int(x) for x in m.groups())
    return int((datetime.datetime(y, mo, d, h, mi, s) - datetime.datetime(1970, 1, 1)).total_seconds()) * 10**6 + us


def duration(line):
    m = DURATION.search(line)
    return int(m.group(1)) * 10**6 + int(m.group(2)) if m else None


def seconds_label(text):
    """'+0.5 s' -> 500000 microseconds."""
    m = re.fullmatch(r"\+(\d+)(?:\.(\d+))? s", text)
    assert m, text
    return int(m.group(1)) * 10**6 + int((m.group(2) or "").ljust(6, "0"))


class Axis:
    """Time to pixels as the drawn axis says: from two ticks and their labels."""

    def __init__(self, g):
        self.t = [seconds_label(t) for t in g["tickLabels"]]
        self.x = g["ticks"]
        self.scale = (self.x[-1] - self.x[0]) / (self.t[-1] - self.t[0])

    def at(self, t):
        return self.x[0] + (t - self.t[0]) * self.scale


def lane_of(g, rect):
    """The label of the lane a mark's rectangle lies in."""
    middle = (rect["box"][2] + rect["box"][3]) / 2
    best = min(g["lanes"], key=lambda lane: abs((lane[1] + lane[2]) / 2 - middle))
    return best[0]


def mark(g, function):
    """The first mark of a function ("select"), or of a call ("recv(108")."""
    call = function if "(" in function else function + "("
    found = [m for m in g["marks"] if re.search(r"APP (INF|WRN|ERR): " + re.escape(call), m["title"])]
    assert found, function
    return found[0]


def shown_range(g):
    """The first and last tick's times: the range the axis shows, to a step."""
    t = [seconds_label(x) for x in g["tickLabels"]]
    return t[0], t[-1]


def main():
    wiretap, here = sys.argv[1], sys.argv[2]
    browser = os.environ.get("WIRETAP_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser or not os.access(browser, os.X_OK):
        print("SKIP: Chromium not found (install the chromium package: scripts/setup.sh, or set WIRETAP_CHROMIUM)")
        return 77
    work = tempfile.mkdtemp(prefix="wiretap-timeline-test.")
    try:
        return run(wiretap, here, browser, work)
    finally:
        shutil.rmtree(work)


def run(wiretap, here, browser_binary, work):
    source = os.path.join(here, "timeline.log")
    with open(source, encoding="utf-8") as f:
        lines = [line.rstrip("\r\n") for line in f]
    calls = [line for line in lines if " INF: started " not in line and " INF: stopped " not in line]
    first = min(micros(line) - (duration(line) or 0) for line in calls)

    page = os.path.join(work, "timeline.html")
    subprocess.run([wiretap, "report", "--html", page, source], check=True)
    # Without durations: the same calls, each of unknown length.
    plain_log = os.path.join(work, "plain.log")
    with open(plain_log, "w", newline="") as f:
        for line in lines:
            f.write(DURATION.sub("", line) + "\r\n")
    plain_page = os.path.join(work, "plain.html")
    subprocess.run([wiretap, "report", "--html", plain_page, plain_log], check=True)

    # The page as written: one script, its own, allowed by its hash and nothing fetched.
    text = open(page, encoding="utf-8").read()
    scripts = re.findall(r"<script>(.*?)</script>", text, re.S)
    check("one script in the page", len(scripts) == 1 and text.count("<script") == 1, str(text.count("<script")))
    digest = base64.b64encode(hashlib.sha256(scripts[0].encode("utf-8")).digest()).decode()
    check("the page lets only its script run, by its hash",
          f"script-src 'sha256-{digest}'" in text and "unsafe-eval" not in text and "'unsafe-inline'; script" in text)
    check("nothing fetched", re.search(r"src=|href=|https?:", text) is None)

    profile = os.path.join(work, "profile")
    os.mkdir(profile)
    b = Browser(browser_binary, profile)
    try:
        b.open("file://" + page)
        # In the window, so that the mouse reaches it.
        b.value("document.getElementById('timeline').scrollIntoView()")
        g = b.value(GEOMETRY)
        axis = Axis(g)
        check("axis ticks", len(g["ticks"]) > 2, f"{len(g['ticks'])} ticks: {', '.join(g['tickLabels'])}")
        def clock_of(t):
            day = (first + t) // 10**6 % 86400
            return f"{day // 3600:02d}:{day // 60 % 60:02d}:{day % 60:02d}.{(first + t) % 10**6:06d}"
        clocks = [(c, clock_of(seconds_label(t))) for c, t in zip(g["tickClocks"], g["tickLabels"])]
        check("each tick's clock time is the first start's plus its seconds",
              seconds_label(g["tickLabels"][0]) == 0 and all(want.startswith(c) and want[len(c):].strip("0") == ""
                                                             for c, want in clocks),
              ", ".join(f"{t} {c}" for t, c in zip(g["tickLabels"], g["tickClocks"])))
        plot_width = g["plot"][1] - g["plot"][0]
        check("the plot takes the width of the page", plot_width > 1000, f"{plot_width:.0f} px of a 1400 px window")
        check("the legend names the colours", all(w in g["legend"] for w in ("information", "warning", "error")))

        threads = [t[0] for t in g["threads"]]
        check("a group per thread", threads == ["thread 36 of process 1020", "thread 48 of process 1020"], str(threads))
        labels = [lane[0] for lane in g["lanes"]]
        check("one lane per socket, then the thread's other calls",
              labels == ["socket 104#1", "socket 108#2", "socket 112#3", "socket 116#4", "other calls"], str(labels))

        # A timed call: from its stamp less its duration to its stamp.
        for function in ("connect", "select", "WSAPoll", "WSAWaitForMultipleEvents", "gethostbyname"):
            m = mark(g, function)
            line = m["title"]
            end = micros(line) - first
            start = end - duration(line)
            for r in m["rects"]:
                left, right = r["box"][0], r["box"][1]
                check(f"{function}: its bar starts at its stamp less its duration", abs(left - axis.at(start)) <= 1.0,
                      f"left {left:.1f}, expected {axis.at(start):.1f}; its stamp is at {axis.at(end):.1f}")
                if (right - left) > 2.5:
                    check(f"{function}: its bar ends at its stamp", abs(right - axis.at(end)) <= 1.0,
                          f"right {right:.1f}, expected {axis.at(end):.1f}")
        # The one-second select was drawn after it returned, over the calls after it: no more.
        select = mark(g, "select")
        recv = mark(g, "recv(104")
        check("the select ends before the recv it let in", select["rects"][0]["box"][1] <= recv["rects"][0]["box"][0] + 1,
              f"{select['rects'][0]['box'][1]:.1f} / {recv['rects'][0]['box'][0]:.1f}")
        # Waits on the lanes of their sockets.
        expected = {"select": ["socket 104#1", "socket 108#2"], "WSAPoll": ["socket 112#3", "socket 116#4"],
                    "WSAWaitForMultipleEvents": ["socket 116#4"], "gethostbyname": ["other calls"],
                    "recv(104": ["socket 104#1"]}
        for function, want in expected.items():
            got = [lane_of(g, r) for r in mark(g, function)["rects"]]
            check(f"{function} drawn on {', '.join(want)}", got == want, str(got))
        # The shortest calls are still seen.
        send = mark(g, "send")
        width = send["rects"][0]["box"][1] - send["rects"][0]["box"][0]
        check("a 10 us call is at least 2 px wide", width >= 1.99, f"{width:.2f} px")
        check("an error's mark is an error", send["kind"] == "mark err")

        # Zoom: the buttons and a drag.
        full = shown_range(g)
        full_width = select["rects"][0]["box"][1] - select["rects"][0]["box"][0]
        b.value("document.querySelector('button[data-zoom=\"in\"]').click()")
        z = b.value(GEOMETRY)
        zoomed = shown_range(z)
        check("+ narrows the range shown", zoomed[1] - zoomed[0] < (full[1] - full[0]) * 0.75, f"{full} -> {zoomed}")
        check("+ changes the range text", z["range"] != g["range"], z["range"])
        za = Axis(z)
        check("+ doubles the pixels per second", 1.9 <= za.scale / axis.scale <= 2.1, f"{za.scale / axis.scale:.2f}x")
        recv108 = mark(z, "recv(108")
        r = recv108["rects"][0]
        line = recv108["title"]
        rstart = micros(line) - first - duration(line)
        check("after +, a bar still starts at its stamp less its duration",
              r["shown"] and abs(r["box"][0] - za.at(rstart)) <= 1.0, f"{r['box'][0]:.1f} / {za.at(rstart):.1f}")
        check("after +, a call outside the range is not drawn", not mark(z, "connect")["rects"][0]["shown"])
        b.value("document.querySelector('button[data-zoom=\"out\"]').click()")
        out = shown_range(b.value(GEOMETRY))
        check("- widens it again", out[1] - out[0] > (zoomed[1] - zoomed[0]) * 1.5, f"{zoomed} -> {out}")
        # Drag from the select's start to the recv on 104's end: about that range.
        left, right = axis.at(micros(select["title"]) - first - duration(select["title"])), axis.at(micros(recv["title"]) - first)
        y = (g["lanes"][0][1] + g["lanes"][0][2]) / 2
        for kind, x in (("mousePressed", left), ("mouseMoved", (left + right) / 2), ("mouseReleased", right)):
            b.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
        d = b.value(GEOMETRY)
        dragged = shown_range(d)
        da = Axis(d)
        check("a drag zooms to the range dragged across", abs(da.at(micros(select["title"]) - first -
                                                                  duration(select["title"])) - d["plot"][0]) <= 2 and
              abs(da.at(micros(recv["title"]) - first) - d["plot"][1]) <= 2, f"{full} -> {dragged}: {d['range']}")
        shot = b.call("Page.captureScreenshot", {"format": "png"})
        png = base64.b64decode(shot["data"])
        check("a screenshot", png[:8] == b"\x89PNG\r\n\x1a\n" and len(png) > 10000, f"{len(png)} bytes")
        keep = os.environ.get("WIRETAP_KEEP_SCREENSHOT")
        if keep:
            b.value("document.querySelector('button[data-zoom=\"reset\"]').click()")
            with open(keep, "wb") as f:
                f.write(base64.b64decode(b.call("Page.captureScreenshot", {"format": "png"})["data"]))
        b.value("document.querySelector('button[data-zoom=\"reset\"]').click()")
        check("reset shows the whole log again", shown_range(b.value(GEOMETRY)) == full)

        # Calls of unknown length: a tick centred on its stamp.
        b.open("file://" + plain_page)
        b.value("document.getElementById('timeline').scrollIntoView()")
        p = b.value(GEOMETRY)
        pa = Axis(p)
        pfirst = min(micros(line) for line in calls)
        for function in ("select", "connect", "send"):
            m = mark(p, function)
            r = m["rects"][0]
            centre, w = (r["box"][0] + r["box"][1]) / 2, r["box"][1] - r["box"][0]
            check(f"{function} without a duration: a tick at its stamp",
                  r["cls"] == "point" and abs(w - 3) < 0.1 and abs(centre - pa.at(micros(m["title"]) - pfirst)) <= 1.0,
                  f"{r['cls']}, {w:.1f} px wide at {centre:.1f}, its stamp at {pa.at(micros(m['title']) - pfirst):.1f}")
    finally:
        b.close()
    if failures:
        print(f"{len(failures)} checks failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
