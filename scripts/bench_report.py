#!/usr/bin/env python3
"""The log reader's benchmark: the summary of a generated 1,000,000-line log
against grep -c ERR on the same file, and its peak memory against that of a
1,000-line log, each measured within one run.

  bench_report.py WIRETAP FOLDER
"""
import os, subprocess, sys, time
wiretap, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
def generate(path, lines):
    body = [
        "APP INF: send(%d, 0x430b40, 512, 0) returned 512",
        "APP INF: recv(%d, 0x68f99c, 4096, 0) returned 1024",
        "APP WRN: recv(%d, 0x68f99c, 4096, 0) returned -1 [10035]",
        "APP INF: select(0, 0x68fbdc, 0x0, 0x0, 0:200000) returned 1",
        "APP ERR: connect(%d, 127.0.0.1:38389, 16) returned -1 [10061]",
        "APP INF: gethostbyname(\"localhost\") returned 127.0.0.1 (localhost)",
        "APP WRN: gethostbyname(\"wiretap-demo.invalid\") returned NULL [11001]",
        "APP INF: getsockname(%d, 127.0.0.1:43525, 0x68f888) returned 0",
    ]
    out = ["APP INF: started process 0x24 trace on 12-22-2026 14:47:54"]
    out += ["APP INF: socket(2, 1, 6) returned %d" % (100 + 4 * i) for i in range(8)]
    i = 0
    while len(out) < lines - 9:
        shape = body[i % len(body)]
        out.append(shape % (100 + 4 * (i % 8)) if "%d" in shape else shape)
        i += 1
    out += ["APP INF: closesocket(%d) returned 0" % (100 + 4 * i) for i in range(8)]
    out.append("APP INF: stopped process 0x24 trace on 12-22-2026 14:47:54")
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(out) + "\r\n")
sink = open(os.path.join(folder, "output.txt"), "w")
def run(args):
    # seconds of one run; the output goes to a file (grep -c stops at the
    # first match when its output is /dev/null)
    start = time.perf_counter()
    code = subprocess.call(args, stdout=sink)
    seconds = time.perf_counter() - start
    if code not in (0, 1):   # grep -c gives 1 when nothing matches
        sys.exit("failed: %s" % " ".join(args))
    return seconds
def peak_kb(args):
    # peak resident memory through /usr/bin/time: a child of this script
    # would carry the script's own peak across its exec
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stdout=sink, stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1])
big, small = os.path.join(folder, "big.log"), os.path.join(folder, "small.log")
generate(big, 1000000)
generate(small, 1000)
run(["grep", "-c", "ERR", big]); run([wiretap, "report", big])   # the file into the page cache
grep = min(run(["grep", "-c", "ERR", big]) for _ in range(5))
summary = min(run([wiretap, "report", big]) for _ in range(5))
big_rss = max(peak_kb([wiretap, "report", big]) for _ in range(3))
small_rss = max(peak_kb([wiretap, "report", small]) for _ in range(3))
print("report (host, best of 5; a log of 1,000,000 lines, %d MB)" % (os.path.getsize(big) // 1000000))
print("  grep -c ERR %8.0f ms   wiretap report %8.0f ms" % (grep * 1000, summary * 1000))
print("  peak memory: 1,000,000 lines %d kB, 1,000 lines %d kB" % (big_rss, small_rss))
rows = [("summary / grep -c ERR", summary / grep, "<=", 5),
        ("peak memory, 1M lines / 1k lines", big_rss / small_rss, "<=", 2)]
print("  %-40s %8s  %s" % ("ratio", "measured", "target"))
for label, value, op, target in rows:
    print("  %-40s %8.2f  %s %g  %s" % (label, value, op, target, "met" if value <= target else "MISSED"))
