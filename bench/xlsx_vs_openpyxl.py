#!/usr/bin/env python3
"""The device table's loads against their targets, in one run: bench_tableformats loads and
saves the 10,000-row table in each format, then openpyxl (read-only mode) reads the same .xlsx.

    bench/xlsx_vs_openpyxl.py build/release/bench/bench_tableformats

Targets: our .xlsx load at least 3 times faster than openpyxl's; our .csv load under 20 ms.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import openpyxl


def openpyxl_seconds(path, runs=5):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        workbook = openpyxl.load_workbook(path, read_only=True)
        rows = sum(1 for _ in workbook.worksheets[0].iter_rows(values_only=True))
        workbook.close()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run(
            [sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=5"],
            env=dict(os.environ, RF_BENCH_KEEP=folder),
            check=True, capture_output=True, text=True)
        # The best of five on both sides: other work on the machine only ever adds time.
        ours = {}
        for bench in json.loads(result.stdout)["benchmarks"]:
            if bench.get("run_type") == "iteration":
                name = bench["run_name"]
                ours[name] = min(ours.get(name, bench["real_time"]), bench["real_time"])  # ms
        theirs, rows = openpyxl_seconds(folder + "/devices-10000.xlsx")
    for name in sorted(ours):
        print(f"{name:12} {ours[name]:8.2f} ms")
    ratio = theirs * 1000 / ours["load/xlsx"]
    print(f"openpyxl read-only, {rows} rows: {theirs * 1000:8.2f} ms")
    print(f".xlsx load: {ratio:.1f} times faster than openpyxl (target: 3) "
          f"{'PASS' if ratio >= 3 else 'FAIL'}")
    print(f".csv load: {ours['load/csv']:.2f} ms (target: under 20 ms) "
          f"{'PASS' if ours['load/csv'] < 20 else 'FAIL'}")


if __name__ == "__main__":
    main()
