#!/usr/bin/env python3
"""Runs the command blocks of README.md and docs/*.md as a reader types them.

Usage: doc_commands_test.py SOURCE
       doc_commands_test.py --self-test   (the check on pages of its own)

A command block is a fenced block marked sh (```sh); other blocks (output,
synopses with placeholders, cmd.exe commands) are not commands to type.  A
block preceded by the line <!-- file: NAME --> is a file the page has the
reader save: it is written to NAME before the page's commands run.

Each page runs in a temporary folder of its own that stands for the top of
a clone: every top-level entry of SOURCE is linked into it (so build/win32/
and build/host/ are the trees built already), and the page's blocks run in
order, each block as one bash script (a cd or an export lasts to the end of
the block).  Paths outside that folder are moved into it, and said:
/opt/wiretap and C:\\users\\Public.

Commands that cannot run here are listed as not run, with the reason, and
not counted as passed:
  - those that build the tree (cmake --preset, cmake --build, scripts/demo.sh,
    scripts/test.sh, scripts/setup.sh): the tree is built already.  A block
    is checked instead for configuring a preset before it builds it.
  - cpack: it writes its package into the build tree (tests/install makes
    and tries the same packages).
  - those that need the network (scripts/field_check.sh, apt-get).
  - a tool that is not installed, or a build tree (build/NAME) not built.
  - wine with a 32-bit program where this machine runs none
    (WIRETAP_NO_32BIT=1): read from the program's PE header as the
    command runs.
A block whose failing command names a file that a command of its page not
run names too (a log that a 32-bit run would have made) is listed as not
run, with its output; a block run only in part is listed as such.  Neither
counts as passed.
Exit code 0 when no block failed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

BUILDS = re.compile(r'\bcmake\s+--preset\b|\bcmake\s+--build\b|\bscripts/(demo|test|setup)\.sh\b')
NETWORK = re.compile(r'\bscripts/field_check\.sh\b|\bapt-get\b')
CPACK = re.compile(r'\bcpack\b')
SOURCE = '.'   # the clone whose pages are checked
SHELL_WORDS = {'cd', 'export', 'echo', 'test', '[', 'set', 'unset', 'true', 'false', ':', 'mkdir', 'cp', 'rm', 'cat',
               'wine'}


def blocks_of(path):
    """(line, language, text, file name or None) of each fenced block."""
    lines = open(path, encoding='utf-8').read().split('\n')
    found = []
    i = 0
    while i < len(lines):
        m = re.match(r'^(\s*)```(\S*)\s*$', lines[i])
        if not m:
            i += 1
            continue
        indent, language = m.group(1), m.group(2)
        j = i + 1
        while j < len(lines) and lines[j].strip() != '```':
            j += 1
        body = [l[len(indent):] if l.startswith(indent) else l.lstrip() for l in lines[i + 1:j]]
        name = None
        if i > 0:
            n = re.match(r'^\s*<!-- file: (\S+) -->\s*$', lines[i - 1])
            if n:
                name = n.group(1)
        found.append((i + 1, language, '\n'.join(body), name))
        i = j + 1
    return found


def commands_of(text):
    """The block's commands, a line ending in a backslash joined to the next."""
    commands, current = [], ''
    for line in text.split('\n'):
        if line.rstrip().endswith('\\'):
            current += line.rstrip()[:-1] + ' '
            continue
        current += line
        if current.strip():
            commands.append(current.strip())
        current = ''
    if current.strip():
        commands.append(current.strip())
    return commands


def first_tool(command):
    """The program a command starts: its first word past VAR=value settings."""
    for word in command.split():
        if re.match(r'^[A-Za-z_][A-Za-z0-9_]*=', word):
            continue
        return word
    return ''


def why_not_run(command, earlier):
    """Why a command is not run here, or None; earlier: the block's commands before it."""
    for tree in re.findall(r'(?<![\w/.-])build/([A-Za-z0-9_-]+)', command):
        if not BUILDS.search(command) and not os.path.isfile(os.path.join(SOURCE, 'build', tree, 'CMakeCache.txt')):
            return 'build/%s is not built' % tree
    if BUILDS.search(command):
        for preset in re.findall(r'cmake\s+--build\s+--preset\s+(\S+)', command):
            configured = any(re.search(r'cmake\s+--preset\s+' + re.escape(preset) + r'(\s|$)', c)
                             for c in earlier + [command.split('cmake --build')[0]])
            if not configured:
                return 'FAIL: builds preset %s without configuring it first (cmake --preset %s)' % (preset, preset)
        return 'it builds the tree, which is built already'
    if NETWORK.search(command):
        return 'it needs the network'
    if CPACK.search(command):
        return 'cpack writes its package into the build tree (tests/install makes and tries the same packages)'
    tool = first_tool(command)
    if tool and tool not in SHELL_WORDS and '/' not in tool and shutil.which(tool) is None:
        return '%s is not installed' % tool
    return None


def words_of(command):
    """The words of a command that may name files: no options, no comment."""
    command = command.split(' #')[0]
    return {w for w in re.findall(r"[^\s'\"=;&|()<>]+", command) if not w.startswith('-') and len(w) > 2}


def made_by(failing, makers):
    """(where, word) of a command not run that names a file the failing command names too, or None."""
    failing = re.sub(r'^exit code \d+: ', '', failing)
    ours = words_of(failing)
    tool = first_tool(failing)
    for where, command in makers:
        shared = sorted(w for w in ours & words_of(command) if w != tool and w != first_tool(command) and '.' in w)
        if shared:
            return where, shared[0]
    return None


def windows_path(folder):
    try:
        out = subprocess.run(['winepath', '-w', folder], capture_output=True, text=True, timeout=120)
        if out.returncode == 0 and out.stdout.strip():
            return out.stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        pass
    return 'Z:' + folder.replace('/', '\\')


# A wine that says, instead of running it, that a 32-bit program cannot run
# here; the reason goes to descriptor 3, a line each.
WINE_GUARD = r'''
wiretap_pe32() {
  local f=$1 at
  [ -f "$f" ] || return 1
  at=$(od -An -tu4 -j60 -N4 "$f" 2>/dev/null | tr -d ' ') || return 1
  [ -n "$at" ] || return 1
  [ "$(od -An -tx2 -j$((at + 4)) -N2 "$f" 2>/dev/null | tr -d ' ')" = 014c ]
}
wine() {
  if [ "${WIRETAP_NO_32BIT:-}" = 1 ] && wiretap_pe32 "$1"; then
    printf '%s\t%s\n' "wine $1: a 32-bit program, and this machine runs none" "$*" >&3
    return 0
  fi
  command wine "$@"
}
'''


SELF_TEST_PAGES = {
    'README.md': """# A page
```sh
echo made >made.txt
```
Output, not run:
```
false
```
```sh
test -f made.txt
cmake --build --preset nowhere
```
```sh
test -f made.txt
mkdir -p there && cd there
false
```
""",
    'docs/a.md': """# Another page, in a folder of its own
```sh
test ! -f made.txt && test -f kept.c
cd somewhere && cpack
test "$(basename "$PWD")" = somewhere
```
<!-- file: kept.c -->
```c
int x;
```
```sh
nosuchtool --log made.log
```
```sh
cat made.log
```
```sh
cat other.log
```
""",
}


def self_test():
    """The check on pages of its own: a block that fails is named, and one that passes is not."""
    source = tempfile.mkdtemp(prefix='wiretap-doc-self-')
    try:
        os.makedirs(os.path.join(source, 'docs'))
        os.makedirs(os.path.join(source, 'somewhere'))
        for name, text in SELF_TEST_PAGES.items():
            with open(os.path.join(source, name), 'w', encoding='utf-8') as out:
                out.write(text)
        run = subprocess.run([sys.executable, os.path.abspath(__file__), source], capture_output=True, text=True,
                             timeout=300)
        lines = run.stdout.split('\n')
        want = [
            'ok: README.md:2',
            'FAIL: README.md:9: builds preset nowhere without configuring it first (cmake --preset nowhere): '
            '`cmake --build --preset nowhere`',
            'FAIL: README.md:13: exit code 1: false',
            "not run: docs/a.md:2: `cd somewhere && cpack`: cpack writes its package into the build tree "
            "(tests/install makes and tries the same packages)",
            'ran in part: docs/a.md:2: its other commands ended with 0 (not counted as passed)',
            "not run: docs/a.md:11: `nosuchtool --log made.log`: nosuchtool is not installed",
            'not run: docs/a.md:14: failed (exit code 1: cat made.log), and it names made.log, which docs/a.md:11 '
            'would have made: not counted',
            'FAIL: docs/a.md:17: exit code 1: cat other.log',
            'doc commands: 1 blocks passed, 3 failed, 2 run in part or after commands not run, 2 commands not run',
        ]
        bad = [w for w in want if w not in lines]
        if run.returncode != 1:
            bad.append('exit code %d, not 1' % run.returncode)
        if any(l.startswith(('ok:', 'FAIL:', 'ran in part:', 'not run:')) and l not in want for l in lines):
            bad.append('lines beyond those wanted')
        if bad:
            print(run.stdout + run.stderr)
            for b in bad:
                print('self-test FAIL: ' + b)
            return 1
        print('self-test: ok')
        return 0
    finally:
        shutil.rmtree(source, ignore_errors=True)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == '--self-test':
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    global SOURCE
    source = SOURCE = os.path.abspath(sys.argv[1])
    pages = [os.path.join(source, 'README.md')] + sorted(
        os.path.join(source, 'docs', f) for f in os.listdir(os.path.join(source, 'docs')) if f.endswith('.md'))
    passed = failed = not_run = partly = 0
    for page in pages:
        shown = os.path.relpath(page, source)
        found = blocks_of(page)
        runnable = [b for b in found if b[1] == 'sh']
        if not runnable:
            continue
        work = tempfile.mkdtemp(prefix='wiretap-doc-')
        try:
            for entry in os.listdir(source):
                if entry != '.git':
                    os.symlink(os.path.join(source, entry), os.path.join(work, entry))
            win_work = None     # asked of Wine only for a page that needs it
            for line, language, text, name in found:
                if name is not None:
                    with open(os.path.join(work, name), 'w', encoding='utf-8') as out:
                        out.write(text + '\n')
            # The page's commands not run that could have made a file that a
            # later command reads (a log): (where, command).
            makers = []
            for line, language, text, name in runnable:
                where = '%s:%d' % (shown, line)
                script = ['set -o pipefail', WINE_GUARD]
                notes = []
                block_failed = None
                skipped_here = 0
                ran = 0
                commands = commands_of(text)
                for k, command in enumerate(commands):
                    moved = command.replace('/opt/wiretap', work + '/opt/wiretap')
                    if re.search(r'C:\\[Uu]sers\\Public', moved):
                        win_work = win_work or windows_path(work)
                        moved = re.sub(r'C:\\[Uu]sers\\Public', lambda m: win_work, moved)
                    if moved != command:
                        notes.append('%s: `%s` runs as `%s`' % (where, command, moved))
                    why = why_not_run(command, commands[:k])
                    if why is not None and why.startswith('FAIL: '):
                        block_failed = why[6:] + ': `%s`' % command
                        break
                    if why is not None:
                        print('not run: %s: `%s`: %s' % (where, command, why))
                        not_run += 1
                        skipped_here += 1
                        if not BUILDS.search(command) and not CPACK.search(command):
                            makers.append((where, command))
                        # A cd in front of it still moves the commands after it, as typed.
                        cd = re.match(r'^cd\s+(\S+)\s*&&', command)
                        if cd:
                            script.append('cd %s || exit 1' % cd.group(1))
                        continue
                    ran += 1
                    script.append('{ %s\n} </dev/null; rc=$?; if [ $rc -ne 0 ]; then echo "exit code $rc: %s" >&4; exit 1; fi'
                                  % (moved, command.replace('\\', '\\\\').replace('"', '\\"').replace('$', '\\$')
                                     .replace('`', '\\`')))
                for note in notes:
                    print('moved: ' + note)
                if block_failed is not None:
                    print('FAIL: %s: %s' % (where, block_failed))
                    failed += 1
                    continue
                if ran == 0:
                    continue
                # Descriptor 3: what the wine guard did not run; 4: the failing command.
                r3, w3 = os.pipe()
                r4, w4 = os.pipe()
                proc = subprocess.Popen(['bash', '-c', 'exec 3>&%d 4>&%d\n' % (w3, w4) + '\n'.join(script)], cwd=work,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        stdin=subprocess.DEVNULL, pass_fds=(w3, w4))
                os.close(w3)
                os.close(w4)
                try:
                    output, _ = proc.communicate(timeout=900)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    output, _ = proc.communicate()
                    print('FAIL: %s: did not end within 900 s' % where)
                    failed += 1
                    os.close(r3)
                    os.close(r4)
                    continue
                with os.fdopen(r3) as f3:
                    guarded = [l.split('\t') for l in f3.read().split('\n') if l]
                with os.fdopen(r4) as f4:
                    failing = f4.read().strip()
                for g in guarded:
                    print('not run: %s: %s' % (where, g[0]))
                    not_run += 1
                    makers.append((where, g[1] if len(g) > 1 else g[0]))
                skipped_here += len(guarded)
                tail = '\n'.join('    ' + l for l in output.rstrip().split('\n')[-15:]) if output.strip() else ''
                maker = made_by(failing, makers) if proc.returncode != 0 else None
                if proc.returncode == 0 and skipped_here == 0:
                    print('ok: %s' % where)
                    passed += 1
                elif proc.returncode == 0 and ran > len(guarded):
                    print('ran in part: %s: its other commands ended with 0 (not counted as passed)' % where)
                    partly += 1
                elif proc.returncode == 0:
                    print('not run: %s: none of its commands ran' % where)
                elif maker is not None:
                    print('not run: %s: failed (%s), and it names %s, which %s would have made: not counted'
                          % (where, failing or 'exit code %d' % proc.returncode, maker[1], maker[0]))
                    if tail:
                        print(tail)
                    partly += 1
                else:
                    print('FAIL: %s: %s' % (where, failing or 'exit code %d' % proc.returncode))
                    if tail:
                        print(tail)
                    failed += 1
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print('doc commands: %d blocks passed, %d failed, %d run in part or after commands not run, %d commands not run'
          % (passed, failed, partly, not_run))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
