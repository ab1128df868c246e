#!/usr/bin/env python3
"""The model picker in the real window: time from navigation start, and
from the end of the page's load event, to the first rendered picker row,
60 installed models, measured from inside the page of the test build
(tests/app/flows_main.cpp) against the fake Ollama of the tests. The first start has nothing stored; the later ones start with
what the first left behind. Prints figures beside the target; asserts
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flows", required=True)
    parser.add_argument("--starts", type=int, default=6)
    parser.add_argument("--models", type=int, default=60)
    args = parser.parse_args()
    fakes = Fakes()
    with tempfile.TemporaryDirectory(prefix="tovira-bench-") as base:
        home = Path(base)
        data = home / "tovira-modelos" / "datos"
        data.mkdir(parents=True)
        models = shelf(args.models)
        fakes.order(models=models)
        (data / "ajustes.json").write_text(json.dumps({"host": fakes.host,
                                                       "lastModel": models[0][0]}))
        env = {**os.environ, "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config")}
        runs = []
        for _ in range(args.starts):
            runs.append(one_start(args.flows, home, env))
            # WebKit's helper processes of the start just measured wind down
            # on their own; on two cores they would slow the next start.
            time.sleep(2)
    fakes.stop()
    first, later = runs[0], runs[1:]
    print(f"picker in the real window, {args.models} models (target < {TARGET_MS} ms"
          " after the page has loaded)")
    print(f"  first start:  first row {first['first_row_ms']:.0f} ms from navigation start,"
          f" {after_load(first):.0f} ms after the page's load event")
    if later:
        rows = statistics.median(r["first_row_ms"] for r in later)
        after = statistics.median(after_load(r) for r in later)
        print(f"  later starts: first row {rows:.0f} ms from navigation start,"
              f" {after:.0f} ms after the page's load event (medians of {len(later)})")

if __name__ == "__main__":
    main()
