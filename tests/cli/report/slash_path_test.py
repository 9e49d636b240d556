#!/usr/bin/env python3
"""An argument that begins with / is a path wherever it names an existing
file, or whenever it names no option: under Wine, `wine wiretap.exe report
/home/me/app.log` reads the log.  Where the build reads Windows-style
options (the Windows builds), /json and /socket:N stay options; elsewhere
they are names of logs like any other.

    slash_path_test.py COMMAND...      (e.g. wine build/win64/bin/wiretap.exe)
"""
import os
import subprocess
import sys
import tempfile

command = sys.argv[1:]
windows = any(part.endswith(".exe") for part in command)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def report(*args):
    r = subprocess.run(command + ["report"] + list(args), capture_output=True)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


with tempfile.TemporaryDirectory(prefix="wiretap-slash-test.") as folder:
    # A folder whose name is also an option's: the path must win.
    place = os.path.join(os.path.abspath(folder), "json")
    os.mkdir(place)
    log = os.path.join(place, "app.log")
    with open(log, "wb") as f:
        f.write(b"APP INF: socket(2, 1, 6) returned 104\r\nAPP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061]\r\n")
    assert log.startswith("/")

    code, out, err = report(log)
    if code != 0 or "calls per function" not in out or "104#1" not in out:
        fail("report %s: exit code %d\n%s%s" % (log, code, out, err))
    print("ok: a log named by a path that begins with / is read")

    # /json names an option and no file here: an option where / options are read.
    code, out, err = report("/json", log)
    if windows:
        if code != 0 or not out.startswith('{"file":'):
            fail("report /json LOG: exit code %d\n%s%s" % (code, out, err))
        code, out, err = report("/socket:104", "/json", log)
        if code != 0 or out.count("\n") != 2 or '"socket_id":"104#1"' not in out:
            fail("report /socket:104 /json LOG: exit code %d\n%s%s" % (code, out, err))
        print("ok: /json and /socket:104 stay options")
    else:
        if code != 1 or "cannot read /json" not in err:
            fail("report /json LOG: exit code %d\n%s%s" % (code, out, err))
        print("ok: /json is a log's name where / options are not read")

    # A / name that is no option and no file: a log that cannot be read, after the others.
    code, out, err = report("--json", log, "/no-such-option-or-file.log")
    if code != 1 or "cannot read /no-such-option-or-file.log" not in err or '"line":2' not in out:
        fail("a / name that is no option is a path: exit code %d\n%s%s" % (code, out, err))
    print("ok: a / name that is no option is a path")
