#!/usr/bin/env python3
"""The closing table of scripts/bench.sh: every figure beside its target, met or missed.

Usage: bench_table.py RESULTS_FOLDER [--failed PROGRAM=REASON]...

RESULTS_FOLDER holds one Google Benchmark JSON file per program, "<program>.json". A benchmark
gives a target as a counter "<figure>_target_max" (met when the counter "<figure>" is at or under
it) or "<figure>_target_min" (met at or over it); "time_target_max" is a target on the
benchmark's own real time per iteration, in its reported unit (bench/bench_targets.h writes them).
Exits 0; the script that runs the programs decides its own status.
"""
import json
import os
import sys

SUFFIXES = {"_target_max": "<=", "_target_min": ">="}


def figures(benchmark):
    """(figure, value, comparison, target, met) for each target the benchmark's counters give."""
    found = []
    for key, target in benchmark.items():
        for suffix, comparison in SUFFIXES.items():
            if not key.endswith(suffix) or not isinstance(target, (int, float)):
                continue
            figure = key[: -len(suffix)]
            if figure == "time":
                value = benchmark.get("real_time")
                figure = "time_" + benchmark.get("time_unit", "ns")
            else:
                value = benchmark.get(figure)
            if not isinstance(value, (int, float)):
                found.append((figure, None, comparison, target, False))
                continue
            met = value <= target if comparison == "<=" else value >= target
            found.append((figure, value, comparison, target, met))
    return sorted(found)


def read_results(path):
    """The benchmarks of one program's file; None when the file is missing or cut short."""
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file).get("benchmarks", [])
    except (OSError, ValueError, AttributeError):
        return None


def number(value):
    """Four digits; a figure under a thousandth (a time in seconds) with a prefix, as 71.38n."""
    if value is None:
        return "-"
    for scale, prefix in ((1e-3, "m"), (1e-6, "u"), (1e-9, "n"), (1e-12, "p")):
        if 0 < abs(value) < 1e-3 and abs(value) >= scale:
            return f"{value / scale:.4g}{prefix}"
    return f"{value:.4g}"


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = argv[1]
    failed = {}
    rest = argv[2:]
    while rest:
        if rest[0] != "--failed" or len(rest) < 2 or "=" not in rest[1]:
            print(f"bench_table.py: argument not understood: {rest[0]!r}", file=sys.stderr)
            return 2
        program, reason = rest[1].split("=", 1)
        failed[program] = reason
        rest = rest[2:]

    programs = sorted(name[: -len(".json")] for name in os.listdir(folder) if name.endswith(".json"))
    programs = sorted(set(programs) | set(failed))
    rows, without_target = [], []
    for program in programs:
        benchmarks = read_results(os.path.join(folder, program + ".json")) or []
        count = len(rows)
        for benchmark in benchmarks:
            for figure, value, comparison, target, met in figures(benchmark):
                verdict = "met" if met else ("no figure" if value is None else "MISSED")
                rows.append((program, benchmark.get("name", "?"), figure, number(value), f"{comparison} {number(target)}", verdict))
        if len(rows) == count and program not in failed:
            without_target.append(program)

    header = ("program", "benchmark", "figure", "value", "target", "")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    print("== Figures beside their targets")
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    met = sum(1 for row in rows if row[5] == "met")
    print(f"{len(rows)} figures: {met} met, {len(rows) - met} missed")
    if without_target:
        print(f"Programs that print figures without a target ({len(without_target)}): " + ", ".join(without_target))
    ran = len(programs) - len(failed)
    print(f"{len(programs)} programs: {ran} ran to their end, {len(failed)} failed")
    for program, reason in sorted(failed.items()):
        print(f"  FAILED {program}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
