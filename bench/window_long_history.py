#!/usr/bin/env python3
"""The sidebar over a long history in the real window: 1,000 and 10,000
stored sessions in the index of a fresh home, measured from inside the page
of the test build (tests/app/flows_main.cpp) by bench/window/long_history.js:
one keystroke of the title filter, clearing it, a jump to the bottom of the
list until painted and the time between frames while scrolling through it.
Prints medians and the slowest beside the targets; asserts nothing.

  xvfb-run -a -s "-screen 0 1600x1000x24" \\
    python3 bench/window_long_history.py --flows build/tests/tests/app/tovira_flows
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

DAY_MS = 86400000
WORDS = ["receta", "python", "viaje", "factura", "correo", "tesis", "servidor", "jardín"]


def index(count):
    now = int(time.time() * 1000)
    return [{"id": f"s{i}", "title": f"{WORDS[i % len(WORDS)]} número {i} de prueba",
             "model": "llama3.2" if i % 3 else "qwen3:8b", "updated": now - i * DAY_MS // 12}
            for i in range(count)]


def measure(flows, fakes, count):
    with tempfile.TemporaryDirectory(prefix="tovira-bench-") as base:
        home = Path(base)
        data = home / "tovira-modelos" / "datos"
        data.mkdir(parents=True)
        (data / "ajustes.json").write_text(json.dumps({"host": fakes.host}))
        (data / "indice.json").write_text(json.dumps(index(count)))
        env = {**os.environ, "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config")}
        process = subprocess.Popen(
            [flows, "--driver", str(ROOT / "bench" / "window" / "long_history.js")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        try:
            return json.loads(Lines(process.stdout, []).next("REPORT ", 300))
        finally:
            process.terminate()
            process.wait()
            process.stdout.close()


def line(label, values, target):
    print(f"  {label}: median {statistics.median(values):.2f} ms,"
          f" slowest {max(values):.2f} ms  target {target}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flows", required=True)
    args = parser.parse_args()
    fakes = Fakes()
    try:
        for count in (1000, 10000):
            r = measure(args.flows, fakes, count)
            print(f"{count} stored sessions in the real window ({r['listed']} rows drawn,"
                  f" started up {r['started_ms']:.0f} ms after navigation):")
            line(f"one keystroke of the filter ({len(r['keys'])}, with layout)", r["keys"],
                 "<= 16 ms")
            line("clearing the filter", r["clears"], "<= 16 ms")
            line("jump to the bottom until painted", r["jumps"], "<= 2 frames (34 ms)")
            line(f"scrolling through, time between frames ({len(r['gaps'])} frames)", r["gaps"],
                 "<= 1 frame (17 ms)")
    finally:
        fakes.stop()
    print(f"machine load (1-minute average, {os.cpu_count()} cores): {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
