#!/usr/bin/python3
"""Times `stimresp update` as a whole process against LibreOffice headless.

A 16384-sample measurement (the simulated board on the virtual clock, 16 cycles) is
updated into two workbooks: the default layout as make-layout writes it ("fresh"), and
the workbook an earlier update of another measurement saved ("updated", the usual case
after the first). Each run starts from a copy of its workbook (the copy is not timed)
and is timed from the start of the process to its end, pinned to one core
(taskset -c CORE) and on all cores. LibreOffice headless converts the updated workbook
to xlsx with a profile that recalculates every formula on load, in the same run, the
same ways. Prints the median and the min-max of each, and LibreOffice's median over the
update's.

With --program given more than once (LABEL=PATH), the programs' runs alternate, so
that a change in the machine's load weighs on each alike.

usage: bench/spreadsheet/update_process_bench.py [--build DIR] [--program LABEL=PATH]...
                                                 [--runs N] [--core C] [--office-runs N]
                                                 [--keep DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=env)
    return (time.perf_counter() - start) * 1000


def summary(times):
    return statistics.median(times), min(times), max(times)


def shown(times):
    median, low, high = summary(times)
    return f"{median:9.1f} ms ({low:.1f}-{high:.1f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--program", action="append",
                        help="LABEL=PATH of a stimresp to time (default: the build's)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--core", default="3")
    parser.add_argument("--office-runs", type=int, default=7)
    parser.add_argument("--keep", help="leave the inputs and workbooks in this folder")
    args = parser.parse_args()
    programs = {}
    for given in args.program or ["=" + os.path.join(args.build, "src/app/stimresp")]:
        label, _, program = given.partition("=")
        programs[label] = os.path.abspath(program)
    work = args.keep or tempfile.mkdtemp(prefix="stimresp-update-bench.")
    os.makedirs(work, exist_ok=True)
    try:
        run(args, programs, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def run(args, programs, work):
    def path(name):
        return os.path.join(work, name)

    stimresp = next(iter(programs.values()))

    env = dict(os.environ, STIMRESP_SIM_SETTINGS="clock=virtual")
    # The timed measurement, and another one for the earlier update, so that the timed
    # update changes the values of every row as a new measurement does.
    for name, device, cycles in (("", "0", "16"), ("-earlier", "2", "20")):
        subprocess.run([stimresp, "measure", "--device", device, "--samples", "16384",
                        "--cycles", cycles, "--save-ai", path(f"ai{name}.txt"), "--save-ao",
                        path(f"ao{name}.txt")], check=True, env=env, stdout=subprocess.DEVNULL)
    subprocess.run([stimresp, "make-layout", path("fresh.xlsx")], check=True,
                   stdout=subprocess.DEVNULL)
    def update(program):
        return [program, "update", "--layout", path("target.xlsx"), "--ai", path("ai.txt"),
                "--ao", path("ao.txt"), "--cycles", "16"]
    shutil.copyfile(path("fresh.xlsx"), path("updated.xlsx"))
    subprocess.run([stimresp, "update", "--layout", path("updated.xlsx"), "--ai",
                    path("ai-earlier.txt"), "--ao", path("ao-earlier.txt"), "--cycles", "20"],
                   check=True, stdout=subprocess.DEVNULL)

    pins = {"pinned": ["taskset", "-c", args.core], "all cores": []}
    results = {}
    for start in ("fresh", "updated"):
        for where, pin in pins.items():
            times = {label: [] for label in programs}
            for _ in range(args.runs):
                for label, program in programs.items():
                    shutil.copyfile(path(start + ".xlsx"), path("target.xlsx"))
                    times[label].append(timed(pin + update(program)))
            for label in programs:
                results[(start, where, label)] = times[label]

    office = shutil.which("soffice")
    if office:
        profile = path("profile")
        os.makedirs(os.path.join(profile, "user"), exist_ok=True)
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                    '<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop '
                    'oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>\n'
                    '</oor:items>\n')
        convert = [office, "-env:UserInstallation=file://" + profile, "--headless",
                   "--norestore", "--convert-to", "xlsx", "--outdir", path("office"),
                   path("updated.xlsx")]
        subprocess.run(convert, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)  # sets the profile up; not timed
        for where, pin in pins.items():
            results[("LibreOffice", where, "")] = [timed(pin + convert)
                                                   for _ in range(args.office_runs)]

    print(f"whole processes, wall time: median (min-max) of {args.runs} "
          f"(LibreOffice: {args.office_runs}); pinned = taskset -c {args.core}, "
          f"all = {os.cpu_count()} cores")
    for (start, where, label), times in results.items():
        name = {"fresh": "update of a fresh layout",
                "updated": "update of an updated workbook",
                "LibreOffice": "LibreOffice recalculates and saves"}[start]
        print(f"  {name:38} {label:8} {where:10} {shown(times)}")
    for where in pins:
        if ("LibreOffice", where, "") not in results:
            continue
        for label in programs:
            ratio = (statistics.median(results[("LibreOffice", where, "")]) /
                     statistics.median(results[("updated", where, label)]))
            print(f"  LibreOffice / update of an updated workbook {label}, {where}: {ratio:.0f}x")


if __name__ == "__main__":
    sys.exit(main())
