#!/usr/bin/python3
"""Checks that two builds of stimresp save the same workbook from the same update.

Five workbooks are updated by both programs with the same 16384-sample measurement
(the simulated board, virtual clock): the default layout after one update ("fresh, one
update"), after five updates of five measurements ("fresh, five updates"), a workbook an
earlier update of another measurement saved ("updated"), that workbook as LibreOffice
saves it ("LibreOffice re-save"), and that workbook with every part stored without
compression ("stored"). Each is run pinned to one core and on all cores (the save's
deflate cuts its work by the cores it may use, so the bytes depend on that, the parts
do not). For every pair it prints "identical"; "identical but for the entries' times"
when only the zip entries' modification times differ (they are the clock's, to two
seconds); "parts equal" when the compressed bytes differ but every unpacked part is the
same; or the parts that differ.

usage: bench/spreadsheet/update_identity_check.py BEFORE AFTER [--core C] [--keep DIR]
  BEFORE, AFTER: two stimresp programs (e.g. a copy of the program before a change, and
  build/src/app/stimresp)
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile


def parts(path):
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def entries(path):
    """Every entry's name, method and compressed bytes as stored, in order."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            start = info.header_offset
            name_length, extra_length = struct.unpack("<HH", data[start + 26:start + 30])
            begin = start + 30 + name_length + extra_length
            out.append((info.filename, info.compress_type, data[begin:begin + info.compress_size]))
    return out


def compare(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        if f.read() == g.read():
            return "identical", True
    if entries(a) == entries(b):
        return "identical but for the entries' times", True
    pa, pb = parts(a), parts(b)
    if pa == pb:
        return "parts equal (zip bytes differ)", True
    differing = sorted(n for n in set(pa) | set(pb) if pa.get(n) != pb.get(n))
    return "DIFFERENT parts: " + ", ".join(differing), False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--core", default="3")
    parser.add_argument("--keep")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="stimresp-identity.")
    os.makedirs(work, exist_ok=True)
    try:
        return run(args, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def run(args, work):
    def path(name):
        return os.path.join(work, name)

    before = os.path.abspath(args.before)
    after = os.path.abspath(args.after)
    env = dict(os.environ, STIMRESP_SIM_SETTINGS="clock=virtual")
    # Five measurements: devices and cycle counts differ, so every update changes values.
    measurements = [(0, 16), (2, 20), (3, 12), (1, 8), (0, 24)]
    for i, (device, cycles) in enumerate(measurements):
        subprocess.run([before, "measure", "--device", str(device), "--samples", "16384",
                        "--cycles", str(cycles), "--save-ai", path(f"ai{i}.txt"),
                        "--save-ao", path(f"ao{i}.txt")], check=True, env=env,
                       stdout=subprocess.DEVNULL)

    def update(program, workbook, i, pin):
        subprocess.run(pin + [program, "update", "--layout", workbook, "--ai",
                              path(f"ai{i}.txt"), "--ao", path(f"ao{i}.txt"), "--cycles",
                              str(measurements[i][1])], check=True,
                       stdout=subprocess.DEVNULL)

    subprocess.run([before, "make-layout", path("fresh.xlsx")], check=True,
                   stdout=subprocess.DEVNULL)
    # Inputs made once, with the program before.
    shutil.copyfile(path("fresh.xlsx"), path("updated.xlsx"))
    update(before, path("updated.xlsx"), 1, [])
    office = shutil.which("soffice")
    starts = {"updated": path("updated.xlsx")}
    if office:
        subprocess.run([office, "-env:UserInstallation=file://" + path("profile"), "--headless",
                        "--norestore", "--convert-to", "xlsx", "--outdir", path("office"),
                        path("updated.xlsx")], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        starts["LibreOffice re-save"] = path("office/updated.xlsx")
    with zipfile.ZipFile(path("updated.xlsx")) as source, \
            zipfile.ZipFile(path("stored.xlsx"), "w", zipfile.ZIP_STORED) as stored:
        for info in source.infolist():
            stored.writestr(info.filename, source.read(info.filename), zipfile.ZIP_STORED)
    starts["stored"] = path("stored.xlsx")

    pins = {"pinned": ["taskset", "-c", args.core], "all cores": []}
    ok = True
    for where, pin in pins.items():
        cases = {"fresh, one update": (path("fresh.xlsx"), [0]),
                 "fresh, five updates": (path("fresh.xlsx"), [0, 1, 2, 3, 4])}
        for name, start in starts.items():
            cases[name] = (start, [0])
        for name, (start, updates) in cases.items():
            outputs = []
            for label, program in (("before", before), ("after", after)):
                out = path(f"{label}.xlsx")
                shutil.copyfile(start, out)
                for i in updates:
                    update(program, out, i, pin)
                outputs.append(out)
            verdict, good = compare(*outputs)
            ok = ok and good
            print(f"  {name:22} {where:10} {verdict}")
    if not office:
        print("  LibreOffice (soffice) not found: its re-save was not checked")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
