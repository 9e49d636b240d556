#!/usr/bin/env python3
"""wiretap report --follow on a terminal (a pseudo-terminal in raw mode, so
that its bytes arrive as written): errors red, warnings yellow, other lines
plain; no colour at all when NO_COLOR is set to a text; control characters
and escape sequences of the log's own text shown escaped, never passed on.
Every wait is bounded: a missing line fails the test, it never hangs.
    follow_colour_test.py WIRETAP
"""
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty

RED, YELLOW, RESET = b"\x1b[31m", b"\x1b[33m", b"\x1b[0m"
WAIT_SECONDS = 10

# (line of the log, the line shown without colour, its colour or None)
LINES = [
    (b"APP INF: listen(3, 5) returned 0",
     b"APP INF: listen(3, 5) returned 0", None),
    (b"APP WRN: recv(8, 0x10, 64, 0) returned -1 [10035]",
     b"APP WRN: recv(8, 0x10, 64, 0) returned -1 [10035] WSAEWOULDBLOCK", YELLOW),
    (b"APP ERR: connect(7, 127.0.0.1:1, 16) returned -1 [10061]",
     b"APP ERR: connect(7, 127.0.0.1:1, 16) returned -1 [10061] WSAECONNREFUSED", RED),
    # a caller's text that would set the window title and clear the screen
    (b'APP INF: gethostbyname("\x1b]0;owned\x07\x1b[2J") returned NULL',
     b'APP INF: gethostbyname("\\x1b]0;owned\\x07\\x1b[2J") returned NULL', None),
    # a label that would turn the text green, C1 controls (one byte, and as UTF-8)
    (b'\x1b[32mAPP ERR: gethostbyname("x\x9by\xc2\x9bz") returned NULL [11001]',
     b'\\x1b[32mAPP ERR: gethostbyname("x\\x9by\\xc2\\x9bz") returned NULL [11001] WSAHOST_NOT_FOUND', RED),
    # tab, carriage return and backspace inside a text
    (b'APP WRN: gethostbyname("a\tb\rc\x08d") returned NULL [11001]',
     b'APP WRN: gethostbyname("a\\tb\\rc\\x08d") returned NULL [11001] WSAHOST_NOT_FOUND', YELLOW),
    # not a WIRETAP line: never coloured, still escaped
    (b"garbage \x1b[31m\x7f\x00 tail",
     b"garbage \\x1b[31m\\x7f\\x00 tail", None),
    (b"APP INF: closesocket(7) returned 0",
     b"APP INF: closesocket(7) returned 0", None),
]
FIRST = 4   # written before the command starts (shown as the last lines); the rest appended

# (NO_COLOR, colour expected); None: not set
CASES = [(None, True), ("", True), ("1", False), ("yes please", False)]


def fail(message, output=b""):
    sys.stderr.write("FAIL: %s\n" % message)
    if output:
        sys.stderr.write("the terminal got: %r\n" % output)
    sys.exit(1)


def expected_output(colour):
    out = b""
    for _, shown, sgr in LINES:
        out += (sgr + shown + RESET if colour and sgr else shown) + b"\n"
    return out


def follow(wiretap, folder, no_colour):
    log = os.path.join(folder, "trace.log")
    with open(log, "wb") as f:
        f.write(b"".join(line + b"\r\n" for line, _, _ in LINES[:FIRST]))
    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    if no_colour is not None:
        env["NO_COLOR"] = no_colour
    master, slave = pty.openpty()
    tty.setraw(slave)   # no \n to \r\n: the bytes as the command wrote them
    with open(os.path.join(folder, "err.txt"), "wb") as err:
        process = subprocess.Popen([wiretap, "report", "--follow", log], stdin=subprocess.DEVNULL,
                                   stdout=slave, stderr=err, env=env)
    os.close(slave)
    output = b""

    def read_until(count):
        nonlocal output
        deadline = time.monotonic() + WAIT_SECONDS
        while output.count(b"\n") < count:
            left = deadline - time.monotonic()
            if left <= 0:
                fail("NO_COLOR=%r: %d lines within %d s" % (no_colour, count, WAIT_SECONDS), output)
            ready, _, _ = select.select([master], [], [], left)
            if ready:
                try:
                    data = os.read(master, 4096)
                except OSError:   # the terminal closed: the command ended
                    data = b""
                if not data:
                    fail("NO_COLOR=%r: the command ended early (exit code %s)" % (no_colour, process.poll()),
                         output)
                output += data

    try:
        read_until(FIRST)
        with open(log, "ab") as f:
            f.write(b"".join(line + b"\r\n" for line, _, _ in LINES[FIRST:]))
        read_until(len(LINES))
        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            fail("NO_COLOR=%r: still running %d s after SIGTERM" % (no_colour, WAIT_SECONDS))
        if code != 0:
            fail("NO_COLOR=%r: exit code %d after SIGTERM" % (no_colour, code))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
    return output


def main():
    wiretap = sys.argv[1]
    for no_colour, colour in CASES:
        with tempfile.TemporaryDirectory(prefix="wiretap-colour-test.") as folder:
            output = follow(wiretap, folder, no_colour)
        # First the faults by name: colour where NO_COLOR forbids it, a
        # control character of the log reaching the terminal.
        rest = output.replace(RED, b"").replace(YELLOW, b"").replace(RESET, b"")
        if not colour and rest != output:
            fail("NO_COLOR=%r: colour although NO_COLOR is set" % no_colour, output)
        for byte in rest.replace(b"\n", b""):
            if byte < 0x20 or byte == 0x7F or byte == 0x9B:
                fail("NO_COLOR=%r: control byte 0x%02x passed to the terminal" % (no_colour, byte), output)
        if any(bytes([0xC2, b]) in rest for b in range(0x80, 0xA0)):
            fail("NO_COLOR=%r: a C1 control passed to the terminal" % no_colour, output)
        want = expected_output(colour)
        if output != want:
            fail("NO_COLOR=%r: the terminal got other bytes than\n%r" % (no_colour, want), output)
    print("ok: --follow on a terminal: %d lines coloured by severity, NO_COLOR honoured (%d cases), "
          "log text escaped" % (len(LINES), len(CASES)))


if __name__ == "__main__":
    main()
