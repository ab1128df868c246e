#!/usr/bin/env python3
"""The window app under Xvfb.

Run inside `xvfb-run -s "-screen 0 1600x1000x24"`: the real program's window
(title, size, position, minimum size, a screenshot that shows something,
closing it ends the process, no display at all), and a test build of the
program whose page exercises the bridge from inside the real web view and
reports what it saw on standard output.
"""
import argparse
import http.server
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

ARGS = None
WAIT = 60  # seconds: an upper bound for start-up on a loaded machine, never a speed check


def poll(check, what, limit=WAIT):
    """Returns check()'s first truthy value, or fails after limit seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("gave up waiting for " + what)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout


def visible_window(title, pid):
    """The id of the visible window named exactly title that belongs to pid."""
    for wid in run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split():
        if run("xdotool", "getwindowpid", wid).strip() == str(pid):
            return wid
    return None


def geometry(wid):
    info = {}
    for line in run("xwininfo", "-id", wid).splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return {k: int(info[n]) for k, n in
            [("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
             ("width", "Width"), ("height", "Height")]}


def colours_in(region, shot):
    """How many colours the screen shows inside region (x, y, width, height)."""
    x, y, w, h = region
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                    str(shot)], check=True, capture_output=True)
    return int(run("identify", "-format", "%k", str(shot)) or 0)


def close_and_wait(process, wid):
    subprocess.run([ARGS.close_window, wid], check=True)
    return process.wait(timeout=WAIT)


class ProgramWindowTest(unittest.TestCase):
    def test_window_shows_the_page_and_closing_it_ends_the_process(self):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config")
            process = subprocess.Popen([ARGS.tovira], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            try:
                wid = poll(lambda: visible_window("Tovira", process.pid), "the window")
                self.assertIn('WM_NAME(STRING) = "Tovira"', run("xprop", "-id", wid, "WM_NAME"))
                box = geometry(wid)
                screen = run("xdpyinfo").split("dimensions:")[1].split()[0].split("x")
                self.assertEqual((box["width"], box["height"]), (1320, 840))
                self.assertEqual((box["x"], box["y"]),
                                 ((int(screen[0]) - 1320) // 2, (int(screen[1]) - 840) // 2))
                self.assertIn("program specified minimum size: 900 by 600",
                              run("xprop", "-id", wid, "WM_NORMAL_HINTS"))
                region = (box["x"], box["y"], box["width"], box["height"])
                shot = Path(home) / "ventana.png"
                poll(lambda: colours_in(region, shot) > 1, "the page to be painted")
                self.assertEqual(close_and_wait(process, wid), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()

    def test_without_a_display_it_says_so_and_fails(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([ARGS.tovira], env=env, capture_output=True, text=True,
                              timeout=WAIT)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("no pude abrir Tovira", done.stderr)


class CountingServer(http.server.ThreadingHTTPServer):
    """A loopback server that only counts the requests that reach it."""

    def __init__(self):
        self.paths = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.paths.append(self.path)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)


def fake_default_programs(home, record):
    """Makes a stand-in browser the default for https links and HTML files."""
    program = Path(home) / "navegador"
    program.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
    program.chmod(0o755)
    apps = Path(home) / "data" / "applications"
    apps.mkdir(parents=True)
    (apps / "navegador-prueba.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Navegador de prueba\n"
        f"Exec={program} %u\nMimeType=x-scheme-handler/https;text/html;\n")
    config = Path(home) / "config"
    config.mkdir(parents=True, exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/https=navegador-prueba.desktop\n"
        "text/html=navegador-prueba.desktop\n")


class PageBridgeTest(unittest.TestCase):
    """One run of the test build; each test checks one part of its report."""

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        home = cls.home.name
        cls.opened = Path(home) / "abiertos.txt"
        cls.html = Path(home) / "vista.html"
        cls.html.write_text("<p>vista</p>")
        fake_default_programs(home, cls.opened)
        cls.server = CountingServer()
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config",
                   XDG_DATA_HOME=home + "/data",
                   TOVIRA_PROBE_HTML_FILE=str(cls.html),
                   TOVIRA_PROBE_OUTSIDE_URL=f"http://127.0.0.1:{cls.server.server_port}/")
        cls.process = subprocess.Popen([ARGS.probe], env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
        cls.pending = queue.Queue()
        threading.Thread(target=lambda: [cls.pending.put(l.rstrip("\n"))
                                         for l in cls.process.stdout], daemon=True).start()
        cls.lines = []
        cls.report = cls.next_report()
        cls.wid = visible_window("Tovira", cls.process.pid)

    @classmethod
    def next_report(cls):
        """The next REPORT line's value; None when none came in time."""
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            try:
                line = cls.pending.get(timeout=1)
            except queue.Empty:
                continue
            cls.lines.append(line)
            if line.startswith("REPORT "):
                return json.loads(line[len("REPORT "):])
        return None

    @classmethod
    def tearDownClass(cls):
        if cls.wid:
            cls.exit_code = close_and_wait(cls.process, cls.wid)
        if cls.process.poll() is None:
            cls.process.kill()
            cls.process.wait()
        cls.process.stdout.close()
        cls.server.shutdown()
        cls.server.server_close()
        cls.home.cleanup()

    def setUp(self):
        self.assertIsNotNone(self.report, "the test page sent no report; it printed: "
                             + repr(self.lines))

    def test_bridge_exists_before_page_scripts(self):
        self.assertEqual(self.report["bridgeAtStart"], "object")

    def test_calls_are_answered_with_results_and_plain_error_strings(self):
        calls = self.report["calls"]
        cases = {
            "unknown": {"err": "Command nope not found", "type": "string"},
            "caseDiffers": {"err": "Command Cancel not found", "type": "string"},
            "missingArg": {"err": "invalid args `id` for command `cancel`: command cancel "
                                  "missing required key id", "type": "string"},
            "inlineOk": {"ok": None},
            "noArgs": {"err": "invalid args `name` for command `probe_setting`: command "
                              "probe_setting missing required key name", "type": "string"},
            "taskError": {"err": "falla de prueba", "type": "string"},
        }
        for name, expected in cases.items():
            with self.subTest(call=name):
                self.assertEqual(calls[name], expected)
        self.assertEqual(calls["unserializable"]["type"], "string")
        # Half of a surrogate pair arrives as U+FFFD instead of failing the call.
        self.assertEqual(calls["halfEmoji"], {"ok": None})
        self.assertIn("MARK roto\ufffd", self.lines)

    def test_calls_without_the_launch_secret_are_refused(self):
        forged = self.report["forged"]
        self.assertEqual(forged["missing"], {"err": "Llamada no permitida"})
        self.assertEqual(forged["wrong"], {"err": "Llamada no permitida"})
        self.assertEqual(forged["read"], 404)
        self.assertNotIn("MARK forged", self.lines)

    def test_events_from_worker_threads_arrive_whole_in_order_before_the_answer(self):
        events = self.report["events"]
        for name, count in [("single", 3000), ("left", 2000), ("right", 2000)]:
            with self.subTest(stream=name):
                stream = events[name]
                self.assertEqual(stream["answer"], {"ok": count})
                self.assertEqual(stream["seenAtAnswer"], count + 1)
                self.assertTrue(stream["inOrder"])
                self.assertEqual(stream["fields"], ["data,done,error,id"])
                self.assertEqual(stream["last"]["done"], True)
                self.assertIsNone(stream["last"]["data"])
                self.assertIsNone(stream["last"]["error"])
        self.assertEqual(events["unsubscribe"], {"kept": 11, "dropped": 0})

    def test_every_page_file_is_served_with_its_type(self):
        source = Path(ARGS.source)
        fonts = source / "node_modules/geist/dist/fonts"
        types = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".css": "text/css; charset=utf-8"}
        expected = {"/index.html": (Path(ARGS.probe_page), "text/html; charset=utf-8")}
        for file in sorted((source / "ui").rglob("*")):
            rel = file.relative_to(source / "ui").as_posix()
            if file.is_file() and rel != "index.html" and file.suffix in types:
                expected["/" + rel] = (file, types[file.suffix])
        self.assertIn("/core/state.js", expected)
        expected.update({
            "/fonts/Geist-Variable.woff2": (fonts / "geist-sans/Geist-Variable.woff2",
                                            "font/woff2"),
            "/fonts/GeistMono-Variable.woff2": (fonts / "geist-mono/GeistMono-Variable.woff2",
                                                "font/woff2"),
        })
        served = self.report["fetched"]
        self.assertEqual(set(served) - {"/nada.js"} - set(expected), set())
        for path in sorted(set(served) - {"/nada.js"}):
            file, content_type = expected[path]
            with self.subTest(path=path):
                size = file.stat().st_size if file.exists() else 0
                if path == "/index.html":
                    # The app draws without compositing and says so on the
                    # start page's root element.
                    size += len(' class="noblur"')
                self.assertEqual(served[path],
                                 {"status": 200, "type": content_type, "size": size})
        self.assertGreater(served["/fonts/Geist-Variable.woff2"]["size"], 0)
        self.assertEqual(served["/nada.js"]["status"], 404)

    def test_microphone_is_allowed_and_camera_refused(self):
        self.assertEqual(self.report["microphone"],
                         {"audio": {"tracks": 1}, "video": {"error": "NotAllowedError"}})

    def test_opener_starts_the_default_program_or_says_why_not(self):
        opened = self.report["opener"]
        self.assertEqual(opened["url"], {"ok": None})
        self.assertEqual(opened["path"], {"ok": None})
        self.assertEqual(opened["noHandler"],
                         {"err": "No hay ningún programa para abrir sinprograma://x",
                          "type": "string"})
        self.assertEqual(opened["missingPath"],
                         {"err": "No such file or directory (os error 2)", "type": "string"})
        started = poll(lambda: self.opened.exists() and len(self.opened.read_text().split()) == 2
                       and self.opened.read_text(), "the stand-in browser")
        self.assertEqual(sorted(started.split()),
                         sorted(["https://ejemplo.invalid/ruta?q=1", str(self.html)]))

    def test_a_sandboxed_frame_cannot_reach_any_command(self):
        frame = self.report["frame"]
        self.assertEqual(frame.get("probe"), "iframe", frame)  # the frame's script did run
        self.assertEqual(frame["bridgeType"], "undefined")
        self.assertEqual(frame["tries"]["handlers"], {"value": "none"})
        self.assertEqual(frame["tries"]["alert"], {"value": "returned"})
        self.assertEqual(frame["tries"]["postBlind"], {"value": "opaque"})
        self.assertEqual(frame["tries"]["postUnnamed"], {"value": "opaque"})
        for name in ("bridge", "post", "parentBridge", "parentDocument", "deliver"):
            with self.subTest(attempt=name):
                self.assertIn("error", frame["tries"][name])
        self.assertIn("MARK page", self.lines)
        self.assertNotIn("MARK iframe", self.lines)

    def test_the_page_cannot_leave_the_app(self):
        self.assertEqual(self.report["navigation"], {"stayed": True})
        self.assertEqual(self.server.paths, [])

    def test_dialogs_answer_the_chosen_path_or_null(self):
        chosen = Path(self.home.name) / "nota.TXT"
        chosen.write_text("hola")
        dialog = poll(lambda: visible_window("Elige un archivo de prueba", self.process.pid),
                      "the open-file dialog")
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
        subprocess.run(["xdotool", "key", "ctrl+l"], check=True)  # the location field
        subprocess.run(["xdotool", "type", "--delay", "20", str(chosen)], check=True)
        time.sleep(1)  # lets the field's completion settle, or Return goes to it
        subprocess.run(["xdotool", "key", "Return"], check=True)
        second = poll(lambda: visible_window("Elige otro archivo", self.process.pid),
                      "the second dialog")
        subprocess.run([ARGS.close_window, second], check=True)
        self.assertEqual(self.next_report(),
                         {"chosen": {"ok": str(chosen)}, "cancelled": {"ok": None}})

    def test_zz_closing_the_window_ends_the_process(self):
        self.assertIsNotNone(self.wid)
        self.assertEqual(close_and_wait(self.process, self.wid), 0)
        type(self).wid = None


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--tovira", "--probe", "--close-window", "--source", "--probe-page"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
