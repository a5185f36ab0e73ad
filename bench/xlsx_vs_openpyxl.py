#!/usr/bin/env python3
"""The device table's loads against their targets, in one run: bench_tableformats loads and
saves the 10,000-row table in each format, then openpyxl (read-only mode) reads the same .xlsx.

    bench/xlsx_vs_openpyxl.py build/release/bench/bench_tableformats

Targets: our .xlsx load at least 10 times faster than openpyxl's and within 2 times of our .xls
load of the same table; our .csv load under 20 ms.
Both sides report the best of five runs, in wall-clock time and in processor time; on a machine
busy with other work the wall-clock figures grow, the processor times much less.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import openpyxl

RUNS = 5


def openpyxl_best(path):
    """The best wall-clock and processor seconds of reading every row, and the rows read."""
    best_wall = best_cpu = None
    rows = 0
    for _ in range(RUNS):
        wall, cpu = time.perf_counter(), time.process_time()
        workbook = openpyxl.load_workbook(path, read_only=True)
        rows = sum(1 for _ in workbook.worksheets[0].iter_rows(values_only=True))
        workbook.close()
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        best_wall = wall if best_wall is None else min(best_wall, wall)
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
    return best_wall, best_cpu, rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run(
            [sys.argv[1], "--benchmark_format=json", f"--benchmark_repetitions={RUNS}"],
            env=dict(os.environ, RF_BENCH_KEEP=folder),
            check=True, capture_output=True, text=True)
        ours = {}  # name -> (wall ms, cpu ms), the best of the repetitions
        for bench in json.loads(result.stdout)["benchmarks"]:
            if bench.get("run_type") != "iteration":
                continue
            wall, cpu = ours.get(bench["run_name"], (bench["real_time"], bench["cpu_time"]))
            ours[bench["run_name"]] = (min(wall, bench["real_time"]), min(cpu, bench["cpu_time"]))
        wall, cpu, rows = openpyxl_best(folder + "/devices-10000.xlsx")
    print(f"{'':12} {'wall ms':>9} {'cpu ms':>9}")
    for name in sorted(ours):
        print(f"{name:12} {ours[name][0]:9.2f} {ours[name][1]:9.2f}")
    print(f"{'openpyxl':12} {wall * 1000:9.2f} {cpu * 1000:9.2f}   (read-only, {rows} rows)")
    for kind, index, theirs in (("wall", 0, wall), ("cpu", 1, cpu)):
        xlsx = ours["load/xlsx"][index]
        ratio = theirs * 1000 / xlsx
        to_xls = xlsx / ours["load/xls"][index]
        csv = ours["load/csv"][index]
        print(f"{kind}: .xlsx load {ratio:.1f} times faster than openpyxl (target 10) "
              f"{'PASS' if ratio >= 10 else 'FAIL'}; {to_xls:.2f} times our .xls load (target 2) "
              f"{'PASS' if to_xls <= 2 else 'FAIL'}; .csv load {csv:.2f} ms (target under 20) "
              f"{'PASS' if csv < 20 else 'FAIL'}")

if __name__ == "__main__":
    main()
