#!/usr/bin/python3
"""The 10,000-row workbook loaded by rf-daemon's reader beside python3-xlrd, in one run.

Both read the same file into rows of values: ours through bench_workbook's load (the device
table filled, its choice lists refilled), xlrd opening the book and taking every row's values.
The two take turns, round after round, and each side's best is compared, so a machine that
other work keeps busy hurts both alike. bench_workbook's save figure is printed beside them.

Usage: bench/xls_vs_xlrd.py BUILD/bench/bench_workbook [--runs N]
Targets: our load at least 5 times faster than xlrd's; the save at most 20 ms.
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WORKBOOK = os.path.join(HERE, "..", "tests", "devices", "data", "devices-10000.xls")


def xlrd_load():
    try:
        import xlrd
    except ImportError:
        raise SystemExit("python3-xlrd is needed: apt-get install python3-xlrd")
    t0 = time.perf_counter()
    sheet = xlrd.open_workbook(WORKBOOK).sheet_by_index(0)
    rows = [sheet.row_values(r) for r in range(sheet.nrows)]
    return (time.perf_counter() - t0) * 1000.0, len(rows)


def ours(bench):
    out = subprocess.run([bench, "--benchmark_repetitions=3", "--benchmark_min_time=0.1",
                          "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        name = b["run_name"]
        best[name] = min(best.get(name, float("inf")), b["real_time"] * scale)
    return best["loadTenThousandRows"], best["saveTenThousandRows"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench_workbook")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    load = save = theirs = float("inf")
    for _ in range(args.runs):
        our_load, our_save = ours(args.bench_workbook)
        their_load, rows = min(xlrd_load() for _ in range(3))
        load, save, theirs = min(load, our_load), min(save, our_save), min(theirs, their_load)
    print(f"10,000-row .xls ({rows} rows with the header), best of {args.runs} rounds:")
    print(f"  rf-daemon load {load:.1f} ms")
    print(f"  xlrd      load {theirs:.1f} ms")
    print(f"  rf-daemon is {theirs / load:.1f} times faster (target at least 5)")
    print(f"  rf-daemon save {save:.1f} ms (target at most 20)")


if __name__ == "__main__":
    sys.exit(main())
