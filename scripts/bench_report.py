#!/usr/bin/env python3
"""The log reader's benchmark, every figure a ratio measured within one run.

1. A log whose sockets come and go (a server that accepts a connection
   every 10 lines, serves it and closes it), 1,000,000 lines: the summary,
   --json, --csv and --html each against grep -c ERR on the same file.
2. Peak memory of every output at 10,000,000 lines of that log against its
   peak at 1,000 lines.
3. Hostile logs, each against a clean log of the same size: traces that
   never close, many distinct error codes on one function, quoted texts
   full of '", "', and lines the writer cut; and each against itself at
   half the size (linear: at most 2.5x the time for twice the lines).

  bench_report.py WIRETAP FOLDER [--quick]    (--quick: 1/10 of the sizes)
"""
import os, subprocess, sys, time

wiretap, folder = sys.argv[1], sys.argv[2]
scale = 10 if "--quick" in sys.argv[3:] else 1
os.makedirs(folder, exist_ok=True)
sink_path = os.path.join(folder, "output.txt")


def sink():
    # each run's output alone: the file does not grow run after run
    return open(sink_path, "w")


def write_lines(path, lines, make):
    # make(i) gives line i without its ending; written in large pieces
    with open(path, "w", newline="") as f:
        chunk = []
        for i in range(lines):
            chunk.append(make(i))
            if len(chunk) == 100000:
                f.write("\r\n".join(chunk) + "\r\n")
                chunk = []
        if chunk:
            f.write("\r\n".join(chunk) + "\r\n")


def come_and_go(i):
    # 10 lines per connection: accept, receive, send, a would-block, close;
    # the socket numbers go up and are never made again
    if i == 0:
        return "SRV INF: started process 0x24 trace on 12-22-2026 14:47:54"
    if i == 1:
        return "SRV INF: socket(2, 1, 6) returned 100"
    if i == 2:
        return "SRV INF: listen(100, 5) returned 0"
    n, k = divmod(i - 3, 10)
    s = 104 + 4 * n
    return [
        "SRV INF: select(0, 0x68fbdc, 0x0, 0x0, 0:200000) returned 1",
        "SRV INF: accept(100, 127.0.0.1:%d, 0x68f88c) returned %d" % (40000 + n % 20000, s),
        "SRV INF: recv(%d, 0x68f99c, 4096, 0) returned 312" % s,
        "SRV INF: getpeername(%d, 127.0.0.1:%d, 0x68f888) returned 0" % (s, 40000 + n % 20000),
        "SRV INF: send(%d, 0x430b40, 1024, 0) returned 1024" % s,
        "SRV WRN: recv(%d, 0x68f99c, 4096, 0) returned -1 [10035]" % s,
        "SRV INF: recv(%d, 0x68f99c, 4096, 0) returned 0" % s,
        "SRV ERR: send(%d, 0x430b40, 16, 0) returned -1 [10054]" % s if n % 1000 == 0 else
        "SRV INF: send(%d, 0x430b40, 16, 0) returned 16" % s,
        "SRV INF: shutdown(%d, 1) returned 0" % s,
        "SRV INF: closesocket(%d) returned 0" % s,
    ][k]


def clean(i):
    return "APP INF: send(3, 0x430b40, 512, 0) returned 512"


MANY = '", "' * 100
CUT = ('getservbyname("' + '", "' * 400)[:1024]
# Each hostile log by its number of lines: line i of n.
HOSTILE = [
    ("traces that never close",
     lambda i, n: "APP INF: started process 0x%X trace on 12-22-2026 14:47:54" % (i + 1)),
    ("traces stopped oldest first",
     lambda i, n: "APP INF: %s process 0x%X trace on 12-22-2026 14:47:54" % (
         ("started", i + 1) if i < n // 2 else ("stopped", i - n // 2 + 1))),
    ("distinct codes on one function",
     lambda i, n: "APP ERR: connect(3, 10.0.0.1:80, 16) returned -1 [%d]" % (20000 + i)),
    ("texts full of \", \"",
     lambda i, n: 'APP INF: getservbyname("%s", "%s") returned NULX' % (MANY, MANY)),
    ("lines the writer cut",
     lambda i, n: "APP ERR: %s [11001]" % CUT),
]


def run(args):
    # seconds of one run; the output goes to a file (grep -c stops at the
    # first match when its output is /dev/null)
    with sink() as out:
        start = time.perf_counter()
        code = subprocess.call(args, stdout=out, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
    if code not in (0, 1):   # grep -c gives 1 when nothing matches
        sys.exit("failed: %s" % " ".join(args))
    return seconds


def best(args, times=3):
    return min(run(args) for _ in range(times))


def peak_kb(args):
    # peak resident memory through /usr/bin/time: a child of this script
    # would carry the script's own peak across its exec
    with sink() as out:
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stdout=out, stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1])


rows = []
page = os.path.join(folder, "page.html")
outputs = [("summary", []), ("--json", ["--json"]), ("--csv", ["--csv"]), ("--html", ["--html", page]),
           ("--decode", ["--decode"])]
targets = {"summary": 5, "--json": 10, "--csv": 8, "--html": 10}

# 1. Speed on the log whose sockets come and go.
big = os.path.join(folder, "come-and-go-1M.log")
write_lines(big, 1000000 // scale, come_and_go)
run(["grep", "-c", "ERR", big]); run([wiretap, "report", big])   # the file into the page cache
grep = best(["grep", "-c", "ERR", big], 5)
print("report (host, best of 3; %d lines of a log whose sockets come and go, %d MB)"
      % (1000000 // scale, os.path.getsize(big) // 1000000))
print("  grep -c ERR %8.0f ms" % (grep * 1000))
for name, flags in outputs:
    seconds = best([wiretap, "report"] + flags + [big])
    print("  %-12s %8.0f ms" % (name, seconds * 1000))
    if name in targets:
        rows.append(("%s / grep -c ERR" % name, seconds / grep, targets[name]))

# 2. Peak memory, 10 M lines against 1 k lines, per output.
huge = os.path.join(folder, "come-and-go-10M.log")
small = os.path.join(folder, "come-and-go-1k.log")
write_lines(huge, 10000000 // scale, come_and_go)
write_lines(small, 1000, come_and_go)
print("  peak memory (kB)   %d lines  1,000 lines" % (10000000 // scale))
for name, flags in outputs + [("--all-sockets", ["--all-sockets"])]:
    big_rss = peak_kb([wiretap, "report"] + flags + [huge])
    small_rss = max(peak_kb([wiretap, "report"] + flags + [small]) for _ in range(3))
    print("  %-16s %10d %12d" % (name, big_rss, small_rss))
    if name != "--all-sockets":
        rows.append(("peak memory %s, 10M / 1k lines" % name, big_rss / small_rss, 2))
    else:
        sockets = (10000000 // scale - 3) // 10
        print("  --all-sockets: %.0f bytes a socket over the 1k-line peak" % ((big_rss - small_rss) * 1024 / sockets))
os.remove(huge)

# 3. Hostile logs against a clean one of the same size, and against
# themselves at half the size (linear: twice the lines, twice the time).
hostile_lines = 200000 // scale
print("  hostile logs (%d lines each), the summary against a clean log of the same size and against half"
      % hostile_lines)
path = os.path.join(folder, "hostile.log")
half = os.path.join(folder, "hostile-half.log")
same = os.path.join(folder, "clean.log")
for name, make in HOSTILE:
    write_lines(path, hostile_lines, lambda i: make(i, hostile_lines))
    write_lines(half, hostile_lines // 2, lambda i: make(i, hostile_lines // 2))
    size = os.path.getsize(path)
    line = clean(0) + "\r\n"
    with open(same, "w", newline="") as f:
        f.write(line * (size // len(line)))
    run([wiretap, "report", path]); run([wiretap, "report", same])
    bad, good, halved = best([wiretap, "report", path]), best([wiretap, "report", same]), best([wiretap, "report", half])
    print("  %-34s %8.0f ms, clean %6.0f ms, half %6.0f ms" % (name, bad * 1000, good * 1000, halved * 1000))
    rows.append(("%s / clean" % name, bad / good, None))
    rows.append(("%s, 2x lines / 1x lines" % name, bad / halved, 2.5))
os.remove(half)

print("  %-56s %8s  %s" % ("ratio", "measured", "target"))
for label, value, target in rows:
    if target is None:
        print("  %-56s %8.2f  (its cost per byte against clean lines)" % (label, value))
    else:
        print("  %-56s %8.2f  <= %g  %s" % (label, value, target, "met" if value <= target else "MISSED"))
for path in (sink_path, big, small, page, os.path.join(folder, "hostile.log"), os.path.join(folder, "clean.log")):
    if os.path.exists(path):
        os.remove(path)
