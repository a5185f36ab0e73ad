#!/usr/bin/python3
"""The 10,000-row workbook loaded by rf-daemon's reader beside python3-xlrd, in one run.

Both read the same file into rows of values: ours through bench_workbook's load (the device
table filled, its choice lists refilled), xlrd opening the book and taking every row's values.
Each side's best of several runs is compared, so a busy machine hurts both alike. bench_workbook's
save figure is printed beside them.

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


def xlrd_best(runs):
    try:
        import xlrd
    except ImportError:
        raise SystemExit("python3-xlrd is needed: apt-get install python3-xlrd")
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        sheet = xlrd.open_workbook(WORKBOOK).sheet_by_index(0)
        rows = [sheet.row_values(r) for r in range(sheet.nrows)]
        best = min(best, (time.perf_counter() - t0) * 1000.0)
    return best, len(rows)


def ours(bench, runs):
    out = subprocess.run([bench, f"--benchmark_repetitions={runs}", "--benchmark_format=json"],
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
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    load, save = ours(args.bench_workbook, args.runs)
    theirs, rows = xlrd_best(args.runs)
    print(f"10,000-row .xls ({rows} rows with the header), best of {args.runs}:")
    print(f"  rf-daemon load {load:.1f} ms")
    print(f"  xlrd      load {theirs:.1f} ms")
    print(f"  rf-daemon is {theirs / load:.1f} times faster (target at least 5)")
    print(f"  rf-daemon save {save:.1f} ms (target at most 20)")


if __name__ == "__main__":
    sys.exit(main())
