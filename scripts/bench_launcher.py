#!/usr/bin/env python3
"""The launcher's benchmark under Wine: the start-up of a program making one
socket call through `wiretap run` against its untraced start, and a filtered
traced call through the hook DLL's wrappers against the drop-in's, each
measured within one run in alternating rounds.

  bench_launcher.py BENCH_WIN32_BUILD_DIR
"""
import os, statistics, subprocess, sys, tempfile, time
build = sys.argv[1]
def win(path): return "Z:" + path.replace("/", "\\")
env = dict(os.environ, WINEDEBUG="-all")
work = tempfile.mkdtemp(prefix="wiretap-bench-")
log = win(os.path.join(work, "bench.log"))
wiretap = os.path.join(build, "bin", "wiretap.exe")
samples = os.path.join(build, "samples")
dropin = os.path.join(build, "samples-dropin", "sample_wsock.exe")
def timed(command, extra={}):
    start = time.perf_counter()
    done = subprocess.run(command, env=dict(env, **extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: %s: %s" % (" ".join(command), done.stderr.decode()))
    return elapsed, done.stdout.decode()
def per_call(output): return float(output.split("ns per call ")[1].split()[0])
subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
plain, traced, launcher = [], [], []
for _ in range(15):
    plain.append(timed(["wine", os.path.join(samples, "sample_ws2.exe"), "one"])[0])
    launcher.append(timed(["wine", wiretap, "--version"])[0])
    traced.append(timed(["wine", wiretap, "run", "-q", "-o", log, "--", win(os.path.join(samples, "sample_ws2.exe")), "one"])[0])
calls = ["loop", "1000000"]
hook, dropin_calls, bare = [], [], []
for _ in range(15):
    dropin_calls.append(per_call(timed(["wine", dropin] + calls,
                               {"WINEDLLOVERRIDES": "wsock32=n,b", "WIRETAP_FLAGS": "0x2", "WIRETAP_LOG": log})[1]))
    hook.append(per_call(timed(["wine", wiretap, "run", "-q", "--flags", "0x2", "-o", log, "--",
                                win(os.path.join(samples, "sample_wsock.exe"))] + calls)[1]))
    bare.append(per_call(timed(["wine", os.path.join(samples, "sample_wsock.exe")] + calls)[1]))
m = statistics.median
print("  start-up of a program making one socket call: untraced %.0f ms, through wiretap run %.0f ms;" % (
    1000 * m(plain), 1000 * m(traced)))
print("  wiretap.exe's own start (--version) %.0f ms: under Wine every process start is a new Unix process" % (
    1000 * m(launcher)))
print("  traced / (wiretap.exe's start + untraced start): %.2f, the cost beyond the two starts" % (
    m(traced) / (m(launcher) + m(plain))))
print("  WSAIsBlocking filtered out (flags 0x2): untraced %.1f ns, drop-in %.1f ns, hook %.1f ns (median of 15 rounds of 1M calls;" % (
    m(bare), m(dropin_calls), m(hook)))
print("  fastest rounds: drop-in %.1f ns, hook %.1f ns, ratio %.2f: the figure least moved by other load on the machine)" % (
    min(dropin_calls), min(hook), min(hook) / min(dropin_calls)))
print("  %-40s %8s  %s" % ("ratio", "measured", "target"))
for label, value, target in (("start-up: wiretap run / untraced", m(traced) / m(plain), 1.3),
                             ("filtered call: hook / drop-in, fastest", min(hook) / min(dropin_calls), 1.05),
                             ("  the same, medians", m(hook) / m(dropin_calls), 1.05)):
    print("  %-40s %8.2f  <= %g  %s" % (label, value, target, "met" if value <= target else "MISSED"))
for name in os.listdir(work): os.remove(os.path.join(work, name))
os.rmdir(work)
