#!/usr/bin/env python3
"""The closing table of scripts/bench.sh, read from results written here as Google Benchmark
writes them: targets at most and at least, met and missed, a target on the benchmark's own time, a
target whose figure is missing, a program without targets, and a failed program whose results
were cut short.

    python3 bench_table_test.py SCRIPTS_FOLDER
"""
import json
import os
import subprocess
import sys
import tempfile


def write(folder, program, benchmarks):
    with open(os.path.join(folder, program + ".json"), "w", encoding="utf-8") as file:
        json.dump({"context": {}, "benchmarks": benchmarks}, file)


def main(scripts):
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        write(folder, "bench_frames", [
            {"name": "Frame", "run_type": "iteration", "real_time": 2.5, "time_unit": "ms",
             "longest_ms": 12.0, "longest_ms_target_max": 16.0,
             "MB_per_s": 80.0, "MB_per_s_target_min": 100.0,
             "time_target_max": 2.0},
            {"name": "Edge", "run_type": "iteration", "real_time": 1.0, "time_unit": "us",
             "ratio": 2.5, "ratio_target_min": 2.5, "copies": 1.0, "copies_target_max": 1.0,
             "lost_target_max": 3.0, "per_call": 7.138e-8, "per_call_target_max": 1e-7},
        ])
        write(folder, "bench_plain", [{"name": "Plain", "run_type": "iteration", "real_time": 1.0,
                                       "time_unit": "ns", "items_per_second": 5.0}])
        with open(os.path.join(folder, "bench_crashed.json"), "w", encoding="utf-8") as file:
            file.write('{"context": {}, "benchmarks": [{"name": "Half"')

        run = subprocess.run(
            [sys.executable, "-B", os.path.join(scripts, "bench_table.py"), folder,
             "--failed", "bench_crashed=signal SEGV"],
            capture_output=True, text=True, check=False)
        out = run.stdout
        if run.returncode != 0:
            failures.append(f"exit status {run.returncode}: {run.stderr}")

        def row(*cells):
            return next((line.split() for line in out.splitlines() if line.split()[: len(cells)] == list(cells)), None)

        expected = [
            (("bench_frames", "Frame", "longest_ms"), ["12", "<=", "16", "met"]),
            (("bench_frames", "Frame", "MB_per_s"), ["80", ">=", "100", "MISSED"]),
            (("bench_frames", "Frame", "time_ms"), ["2.5", "<=", "2", "MISSED"]),
            (("bench_frames", "Edge", "ratio"), ["2.5", ">=", "2.5", "met"]),
            (("bench_frames", "Edge", "copies"), ["1", "<=", "1", "met"]),
            (("bench_frames", "Edge", "lost"), ["-", "<=", "3", "no", "figure"]),
            (("bench_frames", "Edge", "per_call"), ["71.38n", "<=", "100n", "met"]),
        ]
        for cells, rest in expected:
            found = row(*cells)
            if found is None or found[len(cells):] != rest:
                failures.append(f"row {' '.join(cells)}: expected {rest}, got {found}")
        for line in ["7 figures: 4 met, 3 missed",
                     "Programs that print figures without a target (1): bench_plain",
                     "3 programs: 2 ran to their end, 1 failed",
                     "FAILED bench_crashed: signal SEGV"]:
            if line not in out:
                failures.append(f"missing line {line!r}")

        bad = subprocess.run([sys.executable, "-B", os.path.join(scripts, "bench_table.py"), folder, "--failed"],
                             capture_output=True, text=True, check=False)
        if bad.returncode != 2 or "argument not understood" not in bad.stderr:
            failures.append(f"a --failed without its value: exit {bad.returncode}, {bad.stderr!r}")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(out)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
