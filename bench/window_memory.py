#!/usr/bin/env python3
"""Memory of the window app beside a bare WebKitGTK window showing the same
embedded page with the same web settings (bench_bare_window): PSS summed
over each one's processes (the program and WebKit's web and network
processes) from /proc/PID/smaps_rollup, once the page has settled. The app
talks to the fake Ollama of the tests with a few models; the bare window has
no bridge, so its page stays at its empty state. Runs alternate, medians are
compared. Prints figures beside the target; asserts nothing.

  xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/window_memory.py \\
    --app build/tests/src/app/tovira --bare build/tests/bench/bench_bare_window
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
from app_test import poll, visible_window  # noqa: E402
from flows_test import Fakes  # noqa: E402

TARGET = 1.05
SETTLE_S = 10


def children():
    tree = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            tree.setdefault(ppid, []).append(int(entry.name))
    return tree


def pss_kib(pid):
    """PSS by process name over the process and all its descendants."""
    tree, by_name, pending = children(), {}, [pid]
    while pending:
        current = pending.pop()
        pending += tree.get(current, [])
        try:
            name = Path(f"/proc/{current}/comm").read_text().strip()
            for line in Path(f"/proc/{current}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    by_name[name] = by_name.get(name, 0) + int(line.split()[1])
        except OSError:
            pass
    return by_name


def measure(command, env):
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        poll(lambda: visible_window("Tovira", process.pid), "the window", 120)
        time.sleep(SETTLE_S)
        return pss_kib(process.pid)
    finally:
        process.terminate()
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    fakes = Fakes()
    fakes.order(models=[[f"modelo-{i}:7b", {"size": (1 + i) * 1024 ** 3}] for i in range(8)])
    app, bare = [], []
    with tempfile.TemporaryDirectory(prefix="tovira-bench-") as base:
        home = Path(base)
        data = home / "tovira-modelos" / "datos"
        data.mkdir(parents=True)
        (data / "ajustes.json").write_text(json.dumps({"host": fakes.host,
                                                       "lastModel": "modelo-0:7b"}))
        env = {**os.environ, "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config")}
        for _ in range(args.rounds):
            app.append(measure([args.app], env))
            bare.append(measure([args.bare], env))
    fakes.stop()
    print(f"window memory, PSS of all processes (target app / bare <= {TARGET})")
    medians = []
    for name, runs in (("app", app), ("bare", bare)):
        totals = [sum(r.values()) for r in runs]
        medians.append(statistics.median(totals))
        parts = ", ".join(f"{k} {statistics.median(r.get(k, 0) for r in runs) / 1024:.0f}"
                          for k in sorted(runs[0]))
        print(f"  {name:5} {medians[-1] / 1024:.0f} MB  runs {[round(t / 1024) for t in totals]}"
              f"  ({parts})")
    print(f"  ratio {medians[0] / medians[1]:.3f}")


if __name__ == "__main__":
    main()
