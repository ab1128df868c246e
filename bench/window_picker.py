#!/usr/bin/env python3
"""The model picker in the real window: time from navigation start, and
from the end of the page's load event, to the first rendered picker row,
60 installed models, measured from inside the page of the test build
(tests/app/flows_main.cpp) against the fake Ollama of the tests. Each of a
few fresh homes gets a first start with nothing stored and later starts
with what the first left behind. Prints figures beside the target; asserts
nothing.

  xvfb-run -a -s "-screen 0 1600x1000x24" \\
    python3 bench/window_picker.py --flows build/tests/tests/app/tovira_flows
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "app"))
from flows_test import Fakes, Lines  # noqa: E402

TARGET_MS = 100
GIB = 1024 ** 3
CAPS = [["completion", "tools"], ["completion", "thinking"], ["completion", "vision"],
        ["embedding"]]


def shelf(count):
    return [[f"modelo-{i:02d}:{'7b' if i % 3 else 'latest'}",
             {"size": (0.5 + i % 12) * GIB, "caps": CAPS[i % len(CAPS)]}] for i in range(count)]


def one_start(flows, home, env):
    process = subprocess.Popen(
        [flows, "--driver", str(ROOT / "bench" / "window" / "picker_first_row.js")],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    try:
        return json.loads(Lines(process.stdout, []).next("REPORT ", 120))
    finally:
        process.terminate()
        process.wait()
        process.stdout.close()


# A row drawn before the load event ended counts as drawn at once.
def after_load(run):
    return max(0.0, run["first_row_ms"] - run["loaded_ms"])


# Starts in one fresh home: the first with nothing stored, the later ones
# with what the first left behind.
def starts_in_fresh_home(flows, fakes, models, starts):
    with tempfile.TemporaryDirectory(prefix="tovira-bench-") as base:
        home = Path(base)
        data = home / "tovira-modelos" / "datos"
        data.mkdir(parents=True)
        (data / "ajustes.json").write_text(json.dumps({"host": fakes.host,
                                                       "lastModel": models[0][0]}))
        env = {**os.environ, "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config")}
        runs = []
        for _ in range(starts):
            runs.append(one_start(flows, home, env))
            # WebKit's helper processes of the start just measured wind down
            # on their own; on two cores they would slow the next start.
            time.sleep(2)
        return runs


def report(label, runs):
    rows = statistics.median(r["first_row_ms"] for r in runs)
    after = statistics.median(after_load(r) for r in runs)
    print(f"  {label} first row {rows:.0f} ms from navigation start,"
          f" {after:.0f} ms after the page's load event (medians of {len(runs)})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flows", required=True)
    parser.add_argument("--homes", type=int, default=3)
    parser.add_argument("--starts", type=int, default=3, help="starts in each home")
    parser.add_argument("--models", type=int, default=60)
    args = parser.parse_args()
    fakes = Fakes()
    models = shelf(args.models)
    fakes.order(models=models)
    firsts, later = [], []
    for _ in range(args.homes):
        runs = starts_in_fresh_home(args.flows, fakes, models, args.starts)
        firsts.append(runs[0])
        later += runs[1:]
    fakes.stop()
    print(f"picker in the real window, {args.models} models (target < {TARGET_MS} ms"
          " after the page has loaded)")
    report("first starts:", firsts)
    if later:
        report("later starts:", later)


if __name__ == "__main__":
    main()
