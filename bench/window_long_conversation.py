#!/usr/bin/env python3
"""Long conversations in the real window: the test build
(tests/app/flows_main.cpp) with 1,000 stored conversations, three of them of
20, 200 and 1,000 messages of ordinary replies (bench/long_conversation.mjs),
against the fake Ollama of the tests. Inside the page
(bench/window/conversation_timing.js): opening each one, a click in the
sidebar until every message in view is painted; a whole turn of a
4,000-character reply at 500 tokens per second in the 20- and the
1,000-message one (Enter to the question painted, the longest frame until
the session is stored), and the main thread's part of storing the
1,000-message document. Then the window's memory, PSS summed over its
processes, after opening the 1,000-message conversation against after
opening the 20-message one, each in a start of its own. Prints figures
beside the targets; asserts nothing.

  xvfb-run -a -s "-screen 0 1600x1000x24" \\
    python3 bench/window_long_conversation.py --flows build/tests/tests/app/tovira_flows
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
sys.path.insert(0, str(ROOT / "bench"))
from flows_test import Fakes, Lines  # noqa: E402
from window_memory import pss_kib  # noqa: E402

SIZES = [20, 200, 1000]
STORED = 1000
REPLY_CHARS = 4000
SETTLE_S = 8
HOUR_MS = 3600 * 1000


def node_json(*args):
    out = subprocess.run(["node", str(ROOT / "bench" / "long_conversation.mjs"), *args],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def fill_store(data):
    sessions = data / "sesiones"
    sessions.mkdir(parents=True)
    index = []
    for n in SIZES:
        doc = node_json("conversation", str(n), f"c{n}")
        (sessions / f"c{n}.json").write_text(json.dumps(doc))
        index.append({k: doc[k] for k in ("id", "title", "model", "updated")})
    newest = index[-1]["updated"]
    index += [{"id": f"otra{i}", "title": f"Otra conversación {i}", "model": "llama3.2",
               "updated": newest - (i + 1) * HOUR_MS} for i in range(STORED - len(SIZES))]
    (data / "indice.json").write_text(json.dumps(index))


def start(flows, home, plan, env):
    """The window with the plan's page script; the process and its report lines."""
    plan_file = home / "plan.js"
    plan_file.write_text(f"window.lcPlan = {json.dumps(plan)};\n")
    command = [flows, "--driver", str(ROOT / "tests" / "app" / "flows" / "lib.js"),
               "--driver", str(plan_file),
               "--driver", str(ROOT / "bench" / "window" / "conversation_timing.js")]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, env=env)
    return process, Lines(process.stdout, [])


def run_plan(flows, home, plan, env, memory=False):
    process, lines = start(flows, home, plan, env)
    try:
        report = json.loads(lines.next("REPORT ", 300))
        if "error" in report:
            raise RuntimeError(report["error"])
        if memory:
            time.sleep(SETTLE_S)
            report["pss"] = sum(pss_kib(process.pid).values())
        return report
    finally:
        process.terminate()
        process.wait()
        process.stdout.close()
        # WebKit's helper processes wind down on their own before the next start.
        time.sleep(2)


def print_figures(timing, memory):
    opens = timing["opens"]
    print("opening a conversation in the real window, click to every message in view painted:")
    for n in SIZES:
        runs = opens[f"c{n}"]
        target = "  target <= 300 ms" if n == 1000 else ""
        print(f"  {n} messages: median {statistics.median(runs):.1f} ms,"
              f" slowest {max(runs):.1f} ms{target}")
    growth = statistics.median(opens["c1000"]) / statistics.median(opens["c20"])
    print(f"  growth 20 -> 1,000: {growth:.2f}x  target <= 4x")
    stores = timing["stores"]
    print(f"storing the {stores[0]['messages']}-message conversation as after a turn:"
          f" on the main thread median {statistics.median(s['sync'] for s in stores):.1f} ms"
          f" (the whole write {statistics.median(s['whole'] for s in stores):.1f} ms, off it)"
          "  target: no frame blocked (< 16 ms)")
    print(f"a whole turn, {REPLY_CHARS}-character reply at 500 tokens/s, Enter until stored"
          " (WebKit reports no long tasks: the longest frame stands for them):")
    for n, turn in zip((20, 1000), timing["turns"]):
        gaps = turn["gaps"]
        print(f"  {n} messages: Enter to the question painted {turn['enter']:.1f} ms;"
              f" longest frame {max(gaps):.1f} ms, frames over 50 ms:"
              f" {sum(g > 50 for g in gaps)} of {len(gaps)}  target <= 100 ms")
    print("window memory after opening, PSS of all its processes (medians):")
    for n in (20, 1000):
        runs = memory[n]
        print(f"  {n} messages: {statistics.median(runs) / 1024:.0f} MB"
              f"  runs {[round(r / 1024) for r in runs]}")
    ratio = statistics.median(memory[1000]) / statistics.median(memory[20])
    print(f"  1,000 against 20: {ratio:.3f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flows", required=True)
    parser.add_argument("--rounds", type=int, default=7, help="opens of each conversation")
    parser.add_argument("--memory-rounds", type=int, default=4)
    args = parser.parse_args()
    fakes = Fakes()
    fakes.order(models=[["llama3.2:latest", {"size": 2 * 1024 ** 3}]])
    script = node_json("reply", str(REPLY_CHARS))
    with tempfile.TemporaryDirectory(prefix="tovira-bench-") as base:
        home = Path(base)
        data = home / "tovira-modelos" / "datos"
        fill_store(data)
        (data / "ajustes.json").write_text(json.dumps({"host": fakes.host,
                                                       "lastModel": "llama3.2"}))
        env = {**os.environ, "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config")}
        fakes.order(chats=[script, script])
        timing = run_plan(args.flows, home, {"open": [f"c{n}" for n in SIZES],
                                             "rounds": args.rounds, "stores": 5,
                                             "turns": ["c20", "c1000"]},
                          env)
        memory = {20: [], 1000: []}
        for _ in range(args.memory_rounds):
            for n in (20, 1000):
                plan = {"open": [f"c{n}"], "rounds": 1, "stores": 0, "turns": []}
                memory[n].append(run_plan(args.flows, home, plan, env, memory=True)["pss"])
    fakes.stop()
    print_figures(timing, memory)


if __name__ == "__main__":
    main()
