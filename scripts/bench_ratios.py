#!/usr/bin/env python3
"""Prints the cost ratios of one benchmark run, each beside its target.

    bench_ratios.py host  build/bench-host/wiretap_bench.json      CORES
    bench_ratios.py win32 build/bench-win32/wiretap_bench_win32.txt CORES
    bench_ratios.py win64 build/bench-win64/wiretap_bench_win32.txt CORES
    bench_ratios.py compare WIN32_FIGURES WIN64_FIGURES CORES

The win64 build runs the same Windows benchmark, with the same ratios and
targets; compare sets each of its ratios beside the win32 one's, and a
64-bit ratio more than 10 % worse than the 32-bit one is MISSED.

Every figure of a ratio comes from the same run.  Exits non-zero when the
benchmark reported a failed check or a figure is missing.

Adding a ratio: append a Ratio to HOST_RATIOS or WIN32_RATIOS.  Its value is
a function of the run's Figures:
    Ratio("my line / its floor", "<=", 1.5,
          lambda f: f.ns("BM_MyLine/real_time") / f.ns("BM_MyFloor/real_time"))
On the host, f.ns(run_name) is the median real time in ns, f.rate(run_name)
the median items per second, f.counter(run_name, counter) a user counter's
median.  On win32, f.get(name) is the figure printed as "RESULT name value"
by bench_win32.cpp.  Figures printed beside the ratios (not judged) go in a
function added to HOST_DETAILS or WIN32_DETAILS.
"""
import json
import sys
from typing import Callable, List, NamedTuple, Optional


class Ratio(NamedTuple):
    label: str
    op: str                     # "<=" or ">="
    target: float
    value: Callable[["Figures"], float]
    min_cores: int = 0          # fewer cores than this: shown, not judged


class Figures:
    """The figures of one run, by name."""

    def __init__(self, source: str):
        self.source = source
        self.medians = {}       # host: run_name -> median aggregate
        self.results = {}       # win32: name -> value

    def _median(self, run_name: str) -> dict:
        if run_name not in self.medians:
            sys.exit("%s: no median for %s" % (self.source, run_name))
        return self.medians[run_name]

    def ns(self, run_name: str) -> float:
        return self._median(run_name)["real_time"]     # time_unit is ns for all of them

    def rate(self, run_name: str) -> float:
        return self._median(run_name)["items_per_second"]

    def counter(self, run_name: str, counter: str) -> float:
        return self._median(run_name)[counter]

    def get(self, name: str) -> float:
        if name not in self.results:
            sys.exit("%s: no RESULT %s" % (self.source, name))
        return self.results[name]


def load_host(path: str) -> Figures:
    figures = Figures(path)
    with open(path) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("benchmark failed: %s: %s" % (b["name"], b.get("error_message")))
        if b.get("aggregate_name") == "median":
            figures.medians[b["run_name"]] = b
    return figures


def load_win32(path: str) -> Figures:
    figures = Figures(path)
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "RESULT":
                figures.results[parts[1]] = float(parts[2])
    if figures.results.get("failed"):
        sys.exit("the win32 benchmark reported a failed check")
    return figures


PAIRED = "BM_WrittenVsFloorPaired/manual_time"

HOST_RATIOS: List[Ratio] = [
    Ratio("nobody traces / empty exported call", "<=", 2,
          lambda f: f.ns("BM_TracerNobodyTraces/real_time") / f.ns("BM_EmptyExportedCall/real_time")),
    Ratio("written line / open+write+close floor", "<=", 1.15,
          lambda f: f.counter(PAIRED, "written_ns") / f.counter(PAIRED, "floor_ns")),
    Ratio("  the same, separate benchmarks", "<=", 1.15,
          lambda f: f.ns("BM_TracerWritten/real_time") / f.ns("BM_OpenWriteCloseFloor/real_time")),
    Ratio("filtered line / empty exported call", "<=", 50,
          lambda f: f.ns("BM_TracerFiltered/real_time/threads:1") / f.ns("BM_EmptyExportedCall/real_time")),
    Ratio("8-thread / 1-thread filtered rate", ">=", 4,
          lambda f: f.rate("BM_TracerFiltered/real_time/threads:8") / f.rate("BM_TracerFiltered/real_time/threads:1"),
          min_cores=8),
]

WIN32_RATIOS: List[Ratio] = [
    Ratio("nobody traces / empty exported call", "<=", 2,
          lambda f: f.get("nobody_traces_ns") / f.get("empty_ns")),
    Ratio("written line / open+write+close floor", "<=", 1.05,
          lambda f: f.get("paired_written_ns") / f.get("paired_floor_ns")),
    Ratio("  the same, alternating rounds", "<=", 1.05,
          lambda f: f.get("written_ns") / f.get("floor_ns")),
    Ratio("  written line / floor with LockFileEx", "<=", 1.15,
          lambda f: f.get("paired_written_ns") / f.get("paired_locked_floor_ns")),
    Ratio("filtered line / empty exported call", "<=", 50,
          lambda f: f.get("filtered_ns") / f.get("empty_while_tracing_ns")),
    Ratio("8-thread / 1-thread filtered rate", ">=", 4,
          lambda f: f.get("filtered_rate_8") / f.get("filtered_rate_1"), min_cores=8),
    Ratio("16 threads on one log / direct appends", ">=", 0.8,
          lambda f: f.get("lines_shared_16") / f.get("floor_shared_16")),
    Ratio("face: stamped line / line without stamps", "<=", 1.1,
          lambda f: f.get("face_stamped_line_on_ns") / f.get("face_stamped_line_off_ns")),
    Ratio("face: filtered call, stamps on / off", "<=", 1.1,
          lambda f: f.get("face_stamped_filtered_on_ns") / f.get("face_stamped_filtered_off_ns")),
    Ratio("face: filtered call, -T and -t on / off", "<=", 1.1,
          lambda f: f.get("face_timed_filtered_on_ns") / f.get("face_timed_filtered_off_ns")),
    Ratio("face: left out by -e trace= / untraced", "<=", 2,
          lambda f: f.get("face_left_out_ns") / f.get("face_untraced_ns")),
    Ratio("face: sendto line / failed send line", "<=", 1.1,
          lambda f: f.get("face_stack_address_sendto_ns") / f.get("face_stack_address_failed_send_ns")),
    Ratio("  the same, the address in the heap", "<=", 1.1,
          lambda f: f.get("face_heap_address_sendto_ns") / f.get("face_heap_address_failed_send_ns")),
]


# The tracing face's options (wiretap_bench_face, host): each pair alternates
# call by call in one benchmark.
FACE_RATIOS: List[Ratio] = [
    Ratio("stamped line / line without stamps", "<=", 1.1,
          lambda f: f.counter("BM_StampedLinePaired/manual_time", "on_ns") /
          f.counter("BM_StampedLinePaired/manual_time", "off_ns")),
    Ratio("filtered call, stamps on / off", "<=", 1.1,
          lambda f: f.counter("BM_StampedFilteredPaired/manual_time", "on_ns") /
          f.counter("BM_StampedFilteredPaired/manual_time", "off_ns")),
    Ratio("filtered call, -T and -t on / off", "<=", 1.1,
          lambda f: f.counter("BM_TimedFilteredPaired/manual_time", "on_ns") /
          f.counter("BM_TimedFilteredPaired/manual_time", "off_ns")),
]


def face_details(f: Figures) -> None:
    for name, what in (("BM_StampedLinePaired", "written line, stamps"),
                       ("BM_TimedLinePaired", "written line, stamps and durations"),
                       ("BM_StampedFilteredPaired", "filtered call, stamps"),
                       ("BM_TimedFilteredPaired", "filtered call, stamps and durations")):
        run = name + "/manual_time"
        print("  %-38s on %8.0f ns  off %8.0f ns  ratio %.2f" % (
            what, f.counter(run, "on_ns"), f.counter(run, "off_ns"), f.counter(run, "on_ns") / f.counter(run, "off_ns")))


def print_bounded_copy_cost(failed: float, unopenable: float) -> None:
    """A failed call's line into an unopenable log against a succeeded one's."""
    print("  a failed call's line, its address copied through the bounded copy: %.0f ns, %+.0f ns per line" % (
        failed, failed - unopenable))


def host_details(f: Figures) -> None:
    print("  empty exported call %8.2f ns   nobody traces %8.2f ns   filtered %8.2f ns" % (
        f.ns("BM_EmptyExportedCall/real_time"), f.ns("BM_TracerNobodyTraces/real_time"),
        f.ns("BM_TracerFiltered/real_time/threads:1")))
    print("  open+write+close    %8.0f ns   written line  %8.0f ns   (paired, call by call)" % (
        f.counter(PAIRED, "floor_ns"), f.counter(PAIRED, "written_ns")))
    print("  open+write+close    %8.0f ns   written line  %8.0f ns   (separate benchmarks)" % (
        f.ns("BM_OpenWriteCloseFloor/real_time"), f.ns("BM_TracerWritten/real_time")))
    failing, unopenable = f.ns("BM_FailingOpenFloor/real_time"), f.ns("BM_TracerUnopenableLog/real_time")
    print("  failing open        %8.0f ns   line into an unopenable log %8.0f ns: the writer's own work %.0f ns" % (
        failing, unopenable, unopenable - failing))
    print_bounded_copy_cost(f.ns("BM_TracerUnopenableLogFailed/real_time"), unopenable)


def host_lines_per_second(f: Figures) -> None:
    print("  %-28s %12s %12s %7s" % ("lines per second", "traced", "direct", "ratio"))
    for where, stem in (("separate logs", "SeparateLogs"), ("one shared log", "SharedLog")):
        for t in (1, 4, 16):
            lines = f.rate("BM_Lines%s/real_time/threads:%d" % (stem, t))
            floor = f.rate("BM_Floor%s/real_time/threads:%d" % (stem, t))
            print("  %-14s %2d thread(s) %12.0f %12.0f %7.2f" % (where, t, lines, floor, lines / floor))


def win32_details(f: Figures) -> None:
    unopenable, failing = f.get("unopenable_ns"), f.get("failing_open_ns")
    print("  writer's own work: line into an unopenable log %.0f ns - failing CreateFileA %.0f ns = %.0f ns" % (
        unopenable, failing, unopenable - failing))
    print_bounded_copy_cost(f.get("unopenable_failed_ns"), unopenable)


def win32_lines_per_second(f: Figures) -> None:
    print("  paired: open+write+close %.0f ns, the same with LockFileEx/UnlockFileEx %.0f ns, written line %.0f ns" % (
        f.get("paired_floor_ns"), f.get("paired_locked_floor_ns"), f.get("paired_written_ns")))
    print("  %-28s %12s %12s %7s %12s %7s" % ("lines per second", "traced", "direct", "ratio", "locked", "ratio"))
    for where in ("separate", "shared"):
        for t in (1, 4, 16):
            lines, floor = f.get("lines_%s_%d" % (where, t)), f.get("floor_%s_%d" % (where, t))
            locked = f.get("locked_%s_%d" % (where, t))
            print("  %-14s %2d thread(s) %12.0f %12.0f %7.2f %12.0f %7.2f" % (
                where + " log(s)", t, lines, floor, lines / floor, locked, lines / locked))


# Printed in this order: details, the ratios, then the rest.
HOST_DETAILS: List[Callable[[Figures], None]] = [host_details]
HOST_AFTER: List[Callable[[Figures], None]] = [host_lines_per_second]
WIN32_DETAILS: List[Callable[[Figures], None]] = [win32_details]
WIN32_AFTER: List[Callable[[Figures], None]] = [win32_lines_per_second]


def verdict(ratio: Ratio, value: float, cores: int) -> str:
    if cores < ratio.min_cores:
        return "(fewer than %d cores: not applicable)" % ratio.min_cores
    ok = value <= ratio.target if ratio.op == "<=" else value >= ratio.target
    return "met" if ok else "MISSED"


def print_ratios(ratios: List[Ratio], figures: Figures, cores: int) -> None:
    print("  %-40s %8s  %s" % ("ratio", "measured", "target"))
    for ratio in ratios:
        value = ratio.value(figures)
        print("  %-40s %8.2f  %s %g  %s" % (ratio.label, value, ratio.op, ratio.target, verdict(ratio, value, cores)))


# How much worse a 64-bit ratio may be than the 32-bit one's.
WIDTH_MARGIN = 0.10


def compare_widths(win32: Figures, win64: Figures, cores: int) -> None:
    """Each Windows ratio of both widths, and whether the 64-bit one is
    within WIDTH_MARGIN of the 32-bit one (worse: higher for "<=", lower
    for ">=")."""
    print("  %-40s %8s %8s  %s" % ("ratio", "win32", "win64", "win64 against win32"))
    for ratio in WIN32_RATIOS:
        narrow, wide = ratio.value(win32), ratio.value(win64)
        if cores < ratio.min_cores:
            judged = "(fewer than %d cores: not applicable)" % ratio.min_cores
        else:
            if ratio.op == "<=":
                ok = wide <= narrow * (1 + WIDTH_MARGIN)
            else:
                ok = wide >= narrow * (1 - WIDTH_MARGIN)
            judged = "%+.0f %%  %s" % ((wide / narrow - 1) * 100, "within 10 %" if ok else "MISSED")
        print("  %-40s %8.2f %8.2f  %s" % (ratio.label, narrow, wide, judged))


def main(argv: List[str]) -> int:
    if len(argv) == 5 and argv[1] == "compare":
        cores = int(argv[4])
        print()
        print("win64 beside win32 under Wine (%d cores)" % cores)
        compare_widths(load_win32(argv[2]), load_win32(argv[3]), cores)
        return 0
    if len(argv) != 4 or argv[1] not in ("host", "win32", "win64", "face"):
        sys.exit("usage: bench_ratios.py host|win32|win64|face FIGURES CORES, or compare WIN32_FIGURES WIN64_FIGURES CORES")
    build, path, cores = argv[1], argv[2], int(argv[3])
    print()
    if build == "host":
        figures = load_host(path)
        print("host (median of 5, %d cores)" % cores)
        details, ratios, after = HOST_DETAILS, HOST_RATIOS, HOST_AFTER
    elif build == "face":
        figures = load_host(path)
        print("host, the tracing face's options (median of 5, %d cores)" % cores)
        details, ratios, after = [face_details], FACE_RATIOS, []
    else:
        figures = load_win32(path)
        print("%s under Wine (median of alternating rounds, %d cores)" % (build, cores))
        details, ratios, after = WIN32_DETAILS, WIN32_RATIOS, WIN32_AFTER
    for show in details:
        show(figures)
    print_ratios(ratios, figures, cores)
    for show in after:
        show(figures)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
