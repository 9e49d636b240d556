#!/usr/bin/env python3
"""The cost of a written line under Wine, each figure a ratio measured within
one run in alternating rounds: the same loop of failing closesocket calls
(sample_writers bench) untraced, under Wine's own +winsock trace channel
(written to a file), through `wiretap run` (the line channel), through
`wiretap run --sync` (open, append and close per line), and through the
drop-in (the log held open, and WIRETAP_SYNC=1); and 16 threads against one
through `wiretap run`, with WSAIsBlocking (an ordinary line of a call that
takes no lock of Wine's: Wine's closesocket takes its socket list's lock, so
that 16 untraced threads of it make fewer calls a second than one).  The
same loop untraced, 16 threads against one, is printed beside it: what the
machine itself gives 16 threads that share nothing, the ceiling of any
traced figure.  Both are measured again on the first two cores the run may
use, the size of the project's own machines.

  bench_lines.py BENCH_WIN32_BUILD_DIR [BASELINE_BUILD_DIR]

With a baseline (the bench-win32 build of an earlier commit, e.g. one made
from `git archive`), its `wiretap run` line is measured too, in the same
rounds, as the line --sync is held against.
"""
import os, statistics, subprocess, sys, tempfile
build = sys.argv[1]
baseline = os.path.join(sys.argv[2], "bin", "wiretap.exe") if len(sys.argv) > 2 else None
def win(path): return "Z:" + path.replace("/", "\\")
env = dict(os.environ, WINEDEBUG="-all")
work = tempfile.mkdtemp(prefix="wiretap-lines-")
log = os.path.join(work, "lines.log")
wiretap = os.path.join(build, "bin", "wiretap.exe")
writers = win(os.path.join(build, "samples", "sample_writers.exe"))
dropin = os.path.join(build, "samples-dropin", "sample_writers_wsock.exe")
cores = sorted(os.sched_getaffinity(0))
def run(command, extra={}, stderr=subprocess.PIPE, cpus=None):
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    done = subprocess.run(command, env=dict(env, **extra), stdout=subprocess.PIPE, stderr=stderr, preexec_fn=pin)
    if done.returncode != 0:
        sys.exit("failed: %s" % " ".join(command))
    if os.path.exists(log): os.remove(log)
    out = done.stdout.decode()
    return float(out.split("ns per call ")[1].split()[0]), float(out.split("lines per second ")[1].split()[0])
def channel(threads, calls):
    with open(os.path.join(work, "winsock.txt"), "wb") as trace:
        return run(["wine", os.path.join(build, "samples", "sample_writers.exe"), "bench", str(threads), str(calls)],
                   {"WINEDEBUG": "+winsock"}, stderr=trace)
subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
plain_exe = os.path.join(build, "samples", "sample_writers.exe")
figures = {k: [] for k in ("bare", "winsock", "run", "run1q", "run16q", "bare1q", "bare16q", "run1q2", "run16q2",
                           "bare1q2", "bare16q2", "sync", "dropin", "dropinsync", "base")}
N, S = 200000, 5000
for _ in range(5):
    figures["bare"].append(run(["wine", plain_exe, "bench", "1", str(N)])[0])
    figures["winsock"].append(channel(1, N)[0])
    figures["run"].append(run(["wine", wiretap, "run", "-q", "-o", win(log), "--", writers, "bench", "1", str(N)]))
    Q = 8 * N
    figures["run1q"].append(run(["wine", wiretap, "run", "-q", "-o", win(log), "--", writers, "bench", "1", str(Q), "quick"]))
    figures["run16q"].append(run(["wine", wiretap, "run", "-q", "-o", win(log), "--", writers, "bench", "16", str(Q // 16), "quick"]))
    # Untraced, the same loop long enough to be timed: what the machine
    # itself gives 16 threads of a call that shares nothing.
    U = 200 * N
    figures["bare1q"].append(run(["wine", plain_exe, "bench", "1", str(U), "quick"]))
    figures["bare16q"].append(run(["wine", plain_exe, "bench", "16", str(U // 16), "quick"]))
    # The same on two cores, the size of the project's own machines.
    if len(cores) > 2:
        two = cores[:2]
        figures["run1q2"].append(run(["wine", wiretap, "run", "-q", "-o", win(log), "--", writers, "bench", "1", str(Q), "quick"], cpus=two))
        figures["run16q2"].append(run(["wine", wiretap, "run", "-q", "-o", win(log), "--", writers, "bench", "16", str(Q // 16), "quick"], cpus=two))
        figures["bare1q2"].append(run(["wine", plain_exe, "bench", "1", str(U), "quick"], cpus=two))
        figures["bare16q2"].append(run(["wine", plain_exe, "bench", "16", str(U // 16), "quick"], cpus=two))
    for _ in range(3):  # the open, append and close of a line: the most moved by other load on the machine
        figures["sync"].append(run(["wine", wiretap, "run", "-q", "--sync", "-o", win(log), "--", writers, "bench", "1", str(S)])[0])
        if baseline:
            figures["base"].append(run(["wine", baseline, "run", "-q", "-o", win(log), "--", writers, "bench", "1", str(S)])[0])
    if os.path.exists(dropin):
        figures["dropin"].append(run(["wine", dropin, "bench", "1", str(N)], {"WINEDLLOVERRIDES": "wsock32=n,b", "WIRETAP_LOG": win(log)})[0])
        figures["dropinsync"].append(run(["wine", dropin, "bench", "1", str(S)],
                                         {"WINEDLLOVERRIDES": "wsock32=n,b", "WIRETAP_LOG": win(log), "WIRETAP_SYNC": "1"})[0])
m = statistics.median
bare = m(figures["bare"])
line = lambda ns: ns - bare    # the line's own cost: the traced call less the untraced one
winsock = line(m(figures["winsock"]))
run1 = line(m([f[0] for f in figures["run"]]))
rate1 = m([f[1] for f in figures["run1q"]])
rate16 = m([f[1] for f in figures["run16q"]])
sync = line(m(figures["sync"]))
print("  closesocket(INVALID_SOCKET), median of 5 rounds: untraced %.0f ns; a line's own cost: +winsock %.0f ns, "
      "wiretap run %.0f ns, --sync %.0f ns" % (bare, winsock, run1, sync))
print("  WSAIsBlocking through wiretap run: 1 thread %.2f M lines/s, 16 threads %.2f M lines/s "
      "(untraced: 1 thread %.0f M calls/s, 16 threads %.0f M calls/s)" % (
          rate1 / 1e6, rate16 / 1e6, m([f[1] for f in figures["bare1q"]]) / 1e6, m([f[1] for f in figures["bare16q"]]) / 1e6))
rate = lambda key: m([f[1] for f in figures[key]])
rows = [("wiretap run line / +winsock line", run1 / winsock, "<=", 1.0),
        ("16 threads / 1 thread, lines per second (%d cores)" % len(cores), rate16 / rate1, ">=", 8.0),
        ("  untraced: 16 threads / 1 thread, calls per second", rate("bare16q") / rate("bare1q"), "", None)]
if figures["run1q2"]:
    print("  on 2 cores: 1 thread %.2f M lines/s, 16 threads %.2f M lines/s" % (rate("run1q2") / 1e6, rate("run16q2") / 1e6))
    rows += [("  on 2 cores: 16 threads / 1 thread, lines", rate("run16q2") / rate("run1q2"), "", None),
             ("  on 2 cores, untraced: 16 threads / 1 thread", rate("bare16q2") / rate("bare1q2"), "", None)]
if figures["dropin"]:
    dropin1 = line(m(figures["dropin"]))
    dropinsync = line(m(figures["dropinsync"]))
    print("  drop-in: held open %.0f ns, WIRETAP_SYNC=1 %.0f ns" % (dropin1, dropinsync))
    rows.append(("drop-in line / +winsock line", dropin1 / winsock, "<=", 3.0))
    if not baseline:
        rows.append(("run --sync line / drop-in WIRETAP_SYNC=1 line", sync / dropinsync, "<=", 1.05))
if baseline:
    base = line(m(figures["base"]))
    print("  the baseline's wiretap run line %.0f ns" % base)
    rows.append(("run --sync line / the baseline's line", sync / base, "<=", 1.05))
print("  %-48s %8s  %s" % ("ratio", "measured", "target"))
for label, value, sense, target in rows:
    if target is None:
        print("  %-48s %8.2f  (no target%s)" % (label, value, ": the machine's own scaling" if "untraced" in label else ""))
        continue
    met = value <= target if sense == "<=" else value >= target
    print("  %-48s %8.2f  %s %g  %s" % (label, value, sense, target, "met" if met else "MISSED"))
for name in os.listdir(work): os.remove(os.path.join(work, name))
os.rmdir(work)
