#!/usr/bin/env python3
"""wiretap report --html of a large stamped log stays bounded.

The page keeps at most 5,000 calls on its timeline, 10,000 errors and
warnings and a bounded list of calls per socket, so a log four times as
long makes a page of the same size.  The log is made here: two threads,
50 sockets, timed sends and receives, selects (-v) and WSAPolls that name
three and two sockets (drawn on each of their lanes), connects without a
duration.

    html_size_test.py WIRETAP
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

# The page of the 240,000-line log was 5,331,891 bytes before waits were
# drawn on their sockets' lanes; that may cost a few marks more, bounded.
BEFORE = 5_331_891
ALLOWED = BEFORE * 110 // 100


def write_log(path, calls):
    start = datetime.datetime(2026, 12, 22, 14, 47, 54)
    with open(path, "w", newline="") as out:
        def line(us, tid, text):
            stamp = (start + datetime.timedelta(microseconds=us)).strftime("%Y-%m-%d %H:%M:%S.%f")
            out.write(f"{stamp} [pid 1020 tid {tid}] APP {text}\r\n")
        line(0, 36, "INF: started process 0x24 trace on 12-22-2026 14:47:54")
        us = 0
        for i in range(calls):
            s = 104 + 4 * (i % 50)
            tid = 36 if i % 2 == 0 else 48
            us += 37
            kind = i % 5
            if kind == 0:
                line(us, tid, f"INF: send({s}, 0x63fa50, 5, 0) returned 5 <0.000012>")
            elif kind == 1:
                line(us, tid, f"WRN: recv({s}, 0x68f99c, 64, 0) returned -1 [10035] <0.000020>")
            elif kind == 2:
                line(us, tid, f"INF: select(0, 0x68fbdc ([{s} {s + 4} {s + 8}]), 0x0, 0x0, 0:200000) returned 3 <0.000030>")
            elif kind == 3:
                line(us, tid, f"INF: WSAPoll(0x7f0 ({s} IN/RDNORM, {s + 4} OUT/0), 2, 1000) returned 1 <0.000040>")
            else:
                line(us, tid, f"ERR: connect({s}, 127.0.0.1:1, 16) returned -1 [10061]")


def page_size(wiretap, work, calls):
    log = os.path.join(work, f"{calls}.log")
    page = os.path.join(work, f"{calls}.html")
    write_log(log, calls)
    subprocess.run([wiretap, "report", "--html", page, log], check=True)
    size = os.path.getsize(page)
    os.remove(log)
    return size


def main():
    wiretap = sys.argv[1]
    work = tempfile.mkdtemp(prefix="wiretap-html-size.")
    try:
        small = page_size(wiretap, work, 60_000)
        large = page_size(wiretap, work, 240_000)
    finally:
        shutil.rmtree(work)
    print(f"page of 60,000 calls: {small} bytes; of 240,000 calls: {large} bytes (at most {ALLOWED})")
    failed = False
    # The same caps in both: only the counts' digits may differ.
    if large - small > small // 100:
        print(f"FAIL: the page grew by {large - small} bytes with the log", file=sys.stderr)
        failed = True
    if large > ALLOWED:
        print(f"FAIL: the page of the large log is {large} bytes, more than {ALLOWED}", file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
