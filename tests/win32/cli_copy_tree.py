#!/usr/bin/env python3
"""trelvani-cli.exe under Wine copies a real tree that no test wrote (the system's C headers, seen through
Wine's Z: drive) onto the fixed drive T:, then runs again; the same with --verify.

The destination ignores letter case, as Windows drives do: of names in one folder that differ only in case
(xt_MARK.h, xt_mark.h) one is copied and the others are error lines. A folder reached a second time through a
link is walked once. Everything else arrives byte for byte, and the second run copies nothing.

    cli_copy_tree.py TRELVANI-CLI.EXE WINE_FOLDER [SOURCE]
"""
import filecmp
import os
import shutil
import subprocess
import sys

cli, wine_folder = sys.argv[1], sys.argv[2]
source = sys.argv[3] if len(sys.argv) > 3 else "/usr/include"
here = os.path.dirname(os.path.abspath(__file__))
windows_source = "Z:" + source.replace("/", "\\")


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def run(*args):
    done = subprocess.run([os.path.join(here, "wine-run.sh"), wine_folder, cli, *args],
                          capture_output=True, text=True, encoding="utf-8", errors="replace")
    return done.returncode, done.stdout + done.stderr


def real_folders():
    """The names of the files of each real folder under source, links followed, each folder once."""
    folders = {}
    for folder, subfolders, names in os.walk(source, followlinks=True):
        real = os.path.realpath(folder)
        if real in folders:
            subfolders[:] = []
            continue
        folders[real] = [n for n in names if os.path.isfile(os.path.join(folder, n))]
    return folders


def check_copy(copied, folders):
    """Each real folder arrived under one name, its files byte for byte; of case twins, one."""
    arrived = {}
    for folder, _, names in os.walk(copied):
        rel = os.path.relpath(folder, copied)
        real = os.path.realpath(os.path.join(source, rel))
        if names:
            if real in arrived:
                return f"{real} arrived twice: {arrived[real]} and {rel}"
            arrived[real] = rel
    for real, names in folders.items():
        if not names:
            continue
        if real not in arrived:
            return f"nothing of {real} arrived"
        there = os.path.join(copied, arrived[real])
        held = [h for h in os.listdir(there) if os.path.isfile(os.path.join(there, h))]
        groups = {}
        for n in names:
            groups.setdefault(n.lower(), []).append(n)
        for key, members in groups.items():
            got = [h for h in held if h.lower() == key]
            if len(got) != 1:
                return f"{real}: {members} arrived as {got}"
            if not any(filecmp.cmp(os.path.join(real, m), os.path.join(there, got[0]), shallow=False)
                       for m in members):
                return f"{real}/{got[0]} differs"
        if len(held) != len(groups):
            return f"{real}: more arrived than the source holds: {sorted(set(held) - set(names))}"
    return None


if not os.path.exists(os.path.join(wine_folder, "ready")):
    subprocess.run([os.path.join(here, "wine-prefix.sh"), wine_folder], check=True)
folders = real_folders()
total = sum(len(n) for n in folders.values())
expected_copies = sum(len({n.lower() for n in names}) for names in folders.values())
twin_losers = total - expected_copies
if total < 1000:
    fail(f"{source} holds only {total} files")

for mode, flags in (("plain", []), ("verify", ["--verify"])):
    name = f"Kopie-{mode}-{os.getpid()}"
    dest_unix = os.path.join(wine_folder, "drives", "t", name)
    shutil.rmtree(dest_unix, ignore_errors=True)
    args = ["copy", "--source", windows_source, "--dest", "T:\\" + name, "--quiet", *flags]

    status, out = run(*args)
    # The drive part Z:\ is left out of the destination's names, as on every drive.
    copied = os.path.join(dest_unix, source.lstrip("/"))
    why = check_copy(copied, folders)
    if why:
        fail(f"{mode}: {why}; the run said: {out}")
    want = f"Kopieren beendet, {expected_copies} von {total} Dateien kopiert/überschrieben."
    if want not in out:
        fail(f"{mode}: first run's result: {out!r}, wanted {want!r}")
    if status != (1 if twin_losers else 0):
        fail(f"{mode}: first run ended with {status}")

    report = open(os.path.join(dest_unix, "Tolvrin.txt"), "rb").read()
    if report.startswith(b"\xef\xbb\xbf"):
        fail(f"{mode}: the report of ASCII names is not in the ANSI code page")
    lines = report.decode("cp1252").splitlines()
    copied_lines = [l for l in lines if l.startswith("Kopiert: ")]
    errors = [l for l in lines if l.startswith("Fehler beim Kopieren von ")]
    stdio = f"Kopiert: {windows_source}\\stdio.h -> T:\\{name}{windows_source[2:]}\\stdio.h"
    if stdio not in lines:
        fail(f"{mode}: no line {stdio!r} in the report: {copied_lines[:2]}")
    if len(copied_lines) != expected_copies or len(errors) != twin_losers:
        fail(f"{mode}: report: {len(copied_lines)} copied, {len(errors)} error lines: {errors[:3]}")
    if any("Groß- und Kleinschreibung" not in e for e in errors):
        fail(f"{mode}: an error other than a case twin: {[e for e in errors if 'Groß' not in e][:3]}")

    status, out = run(*args)
    want = f"Kopieren beendet, 0 von {total} Dateien kopiert/überschrieben."
    if want not in out:
        fail(f"{mode}: second run's result: {out!r}, wanted {want!r}")
    shutil.rmtree(dest_unix, ignore_errors=True)
    print(f"{mode}: {expected_copies} of {total} files copied byte for byte, {twin_losers} "
          f"case twins named in the report, the second run copied none")
