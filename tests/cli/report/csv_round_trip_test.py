#!/usr/bin/env python3
"""wiretap report --csv read back by a strict CSV reader (Python's csv module,
strict mode): every row ends with exactly one CR LF, has the header's
columns, and each cell is the JSON object's value in the same form.  Runs
the host build's command, or the win32 build's under Wine.

    csv_round_trip_test.py COMMAND...      (e.g. wine build/win32/bin/wiretap.exe)
"""
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile

LOG_LINES = [
    "APP INF: started process 0x24 trace on 12-22-2026 14:47:54",
    "APP INF: socket(2, 1, 6) returned 104",
    "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061]",
    'APP WRN: gethostbyname("a,\\"b\\" \\r\\nc") returned NULL [11001]',
    "=EVIL WRN: gethostbyname(\"=1+2\") returned NULL [11001]",
    "APP ERR: closesocket(-1) returned -1 [10038]",
    "APP INF: closesocket(104) returned 0",
    "APP ERR: send(104, 0x63fa50, 5, 0) returned -1 [10038]",
    "APP INF: gethostbyname(\"localhost\") returned 127.0.0.1 (localhost)",
    "not, a \"wiretap\" line",
    # bytes that are not UTF-8: U+FFFD in both, and the CSV stays UTF-8
    b'APP WRN: gethostbyname("\xff\xc0\x9b caf\xc3\xa9") returned NULL [11001]',
    b"junk \xed\xa0\x80, \xe9\xe2\x80",
    "APP INF: stopped process 0x24 trace on 12-22-2026 14:47:55",
]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def guarded(text):
    """A text that a spreadsheet would run gets a leading quote."""
    if text and text[0] in "=+-@" and not re.fullmatch(r"-?[0-9]+", text):
        return "'" + text
    return text


def csv_form(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return guarded(value)
    return str(value)


def main():
    command = sys.argv[1:]
    if not command:
        fail("usage: csv_round_trip_test.py COMMAND...")
    work = tempfile.mkdtemp(prefix="wiretap-csv-test.")
    try:
        log = os.path.join(work, "trace.log")
        with open(log, "wb") as f:
            f.write(b"".join((line if isinstance(line, bytes) else line.encode()) + b"\r\n" for line in LOG_LINES))
        # Wine takes the Unix path as it is (Z: maps /), and names the file so.
        name = "trace.log"
        run = lambda option: subprocess.run(command + ["report", option, name], cwd=work, capture_output=True,
                                            timeout=120)
        got_csv, got_json = run("--csv"), run("--json")
        for what, result in (("--csv", got_csv), ("--json", got_json)):
            if result.returncode != 0:
                fail("%s exited with %d: %s" % (what, result.returncode, result.stderr.decode(errors="replace")))
        data = got_csv.stdout
        if b"\r\r" in data:
            fail("a row ends with CR CR LF")
        if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
            fail("a row does not end with CR LF")
        # Rows are lines of the log plus the header: a line end inside a
        # cell would be quoted, and the log's are escaped, so none is.
        if data.count(b"\r\n") != len(LOG_LINES) + 1:
            fail("%d rows for %d lines and a header" % (data.count(b"\r\n"), len(LOG_LINES)))
        rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""), strict=True))
        objects = [json.loads(line) for line in got_json.stdout.decode("utf-8").splitlines()]
        header, rows = rows[0], rows[1:]
        if len(rows) != len(objects):
            fail("%d CSV rows, %d JSON objects" % (len(rows), len(objects)))
        for row, obj in zip(rows, objects):
            if len(row) != len(header):
                fail("row of %d cells, header of %d: %r" % (len(row), len(header), row))
            if list(obj.keys()) != header:
                fail("JSON keys %r, CSV header %r" % (list(obj.keys()), header))
            for key, cell in zip(header, row):
                if key == "arguments":
                    continue
                if cell != csv_form(obj[key]):
                    fail("line %s, %s: CSV %r, JSON %r" % (obj["line"], key, cell, obj[key]))
        checks = {
            3: {"result": "-1", "code_text": "connection refused", "thread": "36"},
            4: {"arguments": '"a,\\"b\\" \\r\\nc"'},
            5: {"label": "'=EVIL", "arguments": '"=1+2"'},
            6: {"arguments": "-1", "note": "invalid socket"},
            8: {"note": "use after close"},
            9: {"result": "127.0.0.1 (localhost)"},
            10: {"kind": "unknown", "text": 'not, a "wiretap" line'},
            11: {"arguments": '"\ufffd\ufffd\ufffd caf\u00e9"'},
            12: {"text": "junk \ufffd\ufffd\ufffd, \ufffd\ufffd"},
        }
        for number, want in checks.items():
            row = dict(zip(header, rows[number - 1]))
            for key, value in want.items():
                if row[key] != value:
                    fail("line %d, %s: %r, expected %r" % (number, key, row[key], value))
        print("ok: %d rows read back strictly, each the JSON object in the same form" % len(rows))
    finally:
        for name in os.listdir(work):
            os.unlink(os.path.join(work, name))
        os.rmdir(work)


if __name__ == "__main__":
    main()
