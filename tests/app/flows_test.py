#!/usr/bin/env python3
"""Whole features in the real window, under Xvfb.

Run inside `xvfb-run -s "-screen 0 1600x1000x24"`. A test build of the
program (the real page and commands, cloud addresses routed to stand-ins, a
page script that reports what it sees) is driven with real input through X:
keys typed into the keys dialog survive a restart in a real Secret Service
and reach the providers; a cloud conversation fails over and falls back to
the computer's model; an agent's write waits for approval in a real folder
chosen in the real folder dialog and is undone; a tool server pasted in the
"Herramientas" pane has a call approved on its card, one allowed for good
after a restart and a long one stopped; a remote one added by the form keeps
its typed header in the keyring and shows only its name; Ctrl+Space held records from
WebKit's mock microphone and the speech engine receives a valid WAV; the
sheet, the picker and a dialog over a long conversation hide what lies
behind them in both palettes.
Screenshots of each end are kept in --shots.
"""
import argparse
import json
import os
import queue
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave
from pathlib import Path

from app_test import poll, run, visible_window

ARGS = None
WAIT = 90  # seconds: an upper bound on a loaded machine, never a speed check
GIB = 1024 ** 3
TOOLS_MODEL = ["qwen3:8b", {"caps": ["completion", "tools"], "size": 2 * GIB}]
DONE = {"done": {"prompt_eval_count": 10, "eval_count": 4, "eval_duration": 1e9}}


class Lines:
    """A process's output lines, read as they come."""

    def __init__(self, stream, keep):
        self.queue = queue.Queue()
        self.keep = keep

        def read():
            for line in stream:
                keep.append(line)
                self.queue.put(line.rstrip("\n"))
        self.thread = threading.Thread(target=read, daemon=True)
        self.thread.start()

    def next(self, prefix, limit=WAIT):
        end = time.monotonic() + limit
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no line starting with " + prefix)
            try:
                line = self.queue.get(timeout=left)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line[len(prefix):]


class SecretService:
    """A session bus of its own with an unlocked gnome-keyring on it."""

    def __init__(self, base):
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address}
        folders = {}
        for name in ("home", "data", "run"):
            folders[name] = base / ("keyring-" + name)
            folders[name].mkdir(mode=0o700)
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env={**os.environ, **self.env, "HOME": str(folders["home"]),
                 "XDG_DATA_HOME": str(folders["data"]),
                 "XDG_RUNTIME_DIR": str(folders["run"])})
        self.keyring.stdin.write(b"flujos")
        self.keyring.stdin.close()
        poll(lambda: "true" in run(
            "gdbus", "call", "--address", address, "--dest", "org.freedesktop.DBus",
            "--object-path", "/org/freedesktop/DBus",
            "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets")
            if self.keyring.poll() is None else "gone", "the keyring on the bus")

    def stop(self):
        for process in (self.keyring, self.bus):
            process.terminate()
            process.wait()
        self.bus.stdout.close()


class Fakes:
    """The fake Ollama server and the fake providers (fakes.mjs)."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["node", str(Path(__file__).parent / "fakes.mjs")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = json.loads(self.process.stdout.readline())
        self.host, self.routes = first["host"], first["routes"]

    def order(self, **order):
        self.process.stdin.write(json.dumps(order) + "\n")
        self.process.stdin.flush()

    def dump(self):
        self.order(dump=True)
        return json.loads(self.process.stdout.readline())

    def stop(self):
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


class Window:
    """The test build in its window, with one page script."""

    def __init__(self, home, script, fakes, env, extra_drivers=()):
        flows = Path(__file__).parent / "flows"
        command = [ARGS.flows, "--driver", str(flows / "lib.js")]
        for driver in extra_drivers:
            command += ["--driver", str(driver)]
        command += ["--driver", str(flows / script)]
        for route in fakes.routes:
            command += ["--route", route]
        self.output = []
        self.process = subprocess.Popen(
            command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env={**os.environ, **env, "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config"),
                 "TMPDIR": str(home / "tmp")})
        self.lines = Lines(self.process.stdout, self.output)
        self.wid = poll(lambda: visible_window("Tovira", self.process.pid), "the window", WAIT)
        run("xdotool", "windowfocus", "--sync", self.wid)

    def report(self, step=None):
        report = json.loads(self.lines.next("REPORT "))
        if "error" in report:
            self.screenshot("failed.png")
            raise AssertionError("the page script failed: " + report["error"])
        if step is not None and report.get("step") != step:
            raise AssertionError(f"expected step {step}, got {report}")
        return report

    def click(self, spot, wid=None):
        x, y = spot
        run("xdotool", "mousemove", "--window", wid or self.wid, str(x), str(y), "click", "1")

    def type(self, text, *keys):
        run("xdotool", "windowfocus", "--sync", self.wid)
        run("xdotool", "type", "--delay", "20", text)
        for key in keys:
            run("xdotool", "key", key)

    def screenshot(self, name):
        Path(ARGS.shots).mkdir(parents=True, exist_ok=True)
        run("import", "-window", "root", str(Path(ARGS.shots) / name))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT)
        self.lines.thread.join()
        self.process.stdout.close()
        return "".join(self.output)


class FlowTest(unittest.TestCase):
    def setUp(self):
        self.base = Path(tempfile.mkdtemp(prefix="tovira-flujos-"))
        self.home = self.base / "home"
        (self.home / "tmp").mkdir(parents=True)
        self.fakes = Fakes()
        self.addCleanup(self.fakes.stop)
        self.addCleanup(shutil.rmtree, self.base, True)

    def data(self):
        return self.home / "tovira-modelos" / "datos"

    def settings(self, **values):
        self.data().mkdir(parents=True, exist_ok=True)
        values = {"host": self.fakes.host, "lastModel": TOOLS_MODEL[0], **values}
        (self.data() / "ajustes.json").write_text(json.dumps(values))

    def open(self, script, env=None, extra_drivers=()):
        window = Window(self.home, script, self.fakes, env or {}, extra_drivers)
        self.addCleanup(lambda: window.process.poll() is not None or window.stop())
        return window

    def files_holding(self, text):
        return [str(p) for p in self.base.rglob("*")
                if p.is_file() and text.encode() in p.read_bytes()]


class CloudKeysTest(FlowTest):
    def test_typed_keys_survive_a_restart_fail_over_and_fall_back(self):
        service = SecretService(self.base)
        self.addCleanup(service.stop)
        self.fakes.order(models=[TOOLS_MODEL])
        self.settings()
        keys = {"groq": "gsk_flujo_" + secrets.token_hex(12),
                "mistral": "mis_flujo_" + secrets.token_hex(12)}

        window = self.open("keys_enter.js", service.env)
        for _ in keys:
            step = window.report("type-key")
            window.type(keys[step["provider"]], "Return")
        saved = window.report("keys-saved")
        self.assertEqual(sorted(saved["keys"]), ["groq", "mistral"])
        window.screenshot("keys-saved.png")
        output = window.stop()
        proofs = self.fakes.dump()["providers"]
        self.assertEqual({r["auth"] for r in proofs},
                         {"Bearer " + keys["groq"], "Bearer " + keys["mistral"]})

        self.fakes.order(
            providers={"groq": [{"text": ["Hola ", "desde la nube"]},
                                {"status": 429, "message": "Rate limit reached",
                                 "headers": {"retry-after": "30"}}],
                       "mistral": [{"status": 500, "message": "fallo interno"}]},
            chats=[[{"content": "Respuesta"}, {"content": " local"}, DONE]])
        window = self.open("cloud_turns.js", service.env)
        for _ in range(2):
            window.click(window.report("send")["click"])
        replies = window.report("replies")
        window.screenshot("cloud-fallback.png")
        output += window.stop()

        self.assertEqual([replies["first"][k] for k in ("provider", "content")],
                         ["Groq", "Hola desde la nube"])
        self.assertEqual([replies["second"][k] for k in ("model", "content", "notices")],
                         ["qwen3:8b", "Respuesta local",
                          ["La nube no respondió (Groq: sin cupo, Mistral: servicio caído). "
                           "Seguí con qwen3:8b en tu equipo."]])
        self.assertIn("Seguí con qwen3:8b en tu equipo.", replies["shown"])
        sent = self.fakes.dump()
        chats = [(r["provider"], r["auth"]) for r in sent["providers"][len(proofs):]
                 if r["path"].endswith("/chat/completions")]
        self.assertEqual(chats, [("groq", "Bearer " + keys["groq"]),
                                 ("groq", "Bearer " + keys["groq"]),
                                 ("mistral", "Bearer " + keys["mistral"])])
        self.assertEqual(
            [r["body"]["messages"][-1]["content"] for r in sent["ollama"]
             if r["path"] == "/api/chat"], ["Otra vez"])
        stored = json.loads((self.data() / "sesiones" / (replies["session"] + ".json")).read_text())
        self.assertEqual(stored["messages"][-1]["content"], replies["second"]["content"])
        for key in keys.values():
            self.assertEqual(self.files_holding(key), [], "no file holds a key")
            self.assertNotIn(key, output)
            self.assertNotIn(key, json.dumps(replies))


class AgentTest(FlowTest):
    def test_a_write_waits_for_approval_and_is_undone(self):
        folder = self.base / "proyecto"
        folder.mkdir()
        notas = folder / "notas.txt"
        notas.write_text("uno\ndos\ntres\n")
        write = {"function": {"name": "write_file",
                              "arguments": {"path": "notas.txt", "content": "uno\nDOS\ntres\n"}}}
        self.fakes.order(models=[TOOLS_MODEL],
                         chats=[[{"tool_calls": [write]}, DONE], [{"content": "Hecho."}, DONE]])
        self.settings()
        window = self.open("agent_write.js")

        window.click(window.report("choose-folder")["click"])
        dialog = poll(lambda: run("xdotool", "search", "--onlyvisible", "--name",
                                  "^Carpeta de trabajo$").split(), "the folder dialog")[0]
        run("xdotool", "windowfocus", "--sync", dialog)
        run("xdotool", "key", "ctrl+l")
        run("xdotool", "type", "--delay", "20", str(folder))
        time.sleep(1)
        window.screenshot("agent-folder-dialog.png")
        run("xdotool", "key", "Return")
        step = window.report("send")
        self.assertEqual(step["folder"], str(folder))
        window.click(step["click"])
        step = window.report("approve")
        self.assertEqual(notas.read_text(), "uno\ndos\ntres\n", "nothing is written before")
        window.screenshot("agent-approval.png")
        window.click(step["click"])
        step = window.report("undo")
        self.assertEqual(notas.read_text(), "uno\nDOS\ntres\n")
        window.click(step["click"])
        window.report("undone")
        self.assertEqual(notas.read_text(), "uno\ndos\ntres\n")
        window.screenshot("agent-undone.png")


def write_pdf(path, pages, lines):
    """A PDF of numbered pages, made by the page tests' own maker."""
    maker = Path(__file__).parents[1] / "ui" / "lib" / "pdf.mjs"
    script = (f"import {{makePdf, numberedPages}} from {json.dumps(str(maker))};"
              f"process.stdout.write(makePdf(numberedPages({pages}, {lines})).toString('base64'));")
    data = run("node", "--input-type=module", "-e", script)
    path.write_bytes(__import__("base64").b64decode(data))


class DocumentsTest(FlowTest):
    def test_a_dropped_pdf_and_a_reading_of_a_300_page_one(self):
        small, large = self.base / "carta.pdf", self.base / "informe.pdf"
        write_pdf(small, 3, 6)
        write_pdf(large, 300, 40)
        driver = self.base / "doc_bytes.js"
        driver.write_text("window.__docPdf = %s;\n" % json.dumps(
            __import__("base64").b64encode(small.read_bytes()).decode()))
        slow = [{"content": "Nada"}, {"wait": 1500}, DONE]
        self.fakes.order(models=[TOOLS_MODEL], chats=[[{"content": "Nada"}, DONE]] * 3 + [slow])
        self.settings(numCtx=4096, theme="light")
        window = self.open("documents.js", extra_drivers=[driver])

        step = window.report("pick")
        self.assertEqual(step["chips"], ["carta.pdf 3 págs. · 200 tokens ×"])
        window.click(step["click"])
        dialog = poll(lambda: run("xdotool", "search", "--onlyvisible", "--name",
                                  "^Adjunta un documento$").split(), "the file dialog")[0]
        run("xdotool", "windowfocus", "--sync", dialog)
        run("xdotool", "key", "ctrl+l")
        run("xdotool", "type", "--delay", "20", str(large))
        time.sleep(1)
        run("xdotool", "key", "Return")
        step = window.report("send")
        self.assertEqual(step["chips"][1], "informe.pdf 300 págs. · 141.909 tokens ×")
        window.screenshot("documents-chips.png")
        window.click(step["click"])
        self.assertRegex(window.report("reading")["row"], r"^Leyendo 4 de \d+ partes…$")
        window.screenshot("documents-reading.png")
        read = window.report("read")
        self.assertEqual(read["row"], f"Leído entero: {read['parts']} de {read['parts']} partes, "
                         "303 páginas")
        self.assertEqual(read["files"], ["carta.pdf 3 págs. · 200 tokens",
                                         "informe.pdf 300 págs. · 141.909 tokens"])
        # The ring tells what the next message carries: both documents, read by parts.
        reason = "Los documentos no caben enteros en el contexto: el próximo mensaje los lee por partes."
        used = int(re.match(r"^([\d.]+) / 4\.096$", read["ring"]).group(1).replace(".", ""))
        self.assertGreater(used, 141909 + 200)
        self.assertEqual((read["reason"], read["arc"]), (reason, "0"))
        window.screenshot("documents-read-light.png")
        self.assertEqual(window.report("dark")["note"], reason)
        window.screenshot("documents-read-dark.png")
        asked = [r["body"]["messages"][-1]["content"] for r in self.fakes.dump()["ollama"]
                 if r["path"] == "/api/chat"]
        self.assertEqual(len(asked), read["parts"] + 1)
        pages = [int(n) for text in asked[:-1] for n in re.findall(r"\[p\. (\d+)\]", text)]
        self.assertEqual(pages, list(range(1, 4)) + list(range(1, 301)))
EVERYTHING = (Path(__file__).resolve().parents[2] / "node_modules" / "@modelcontextprotocol"
              / "server-everything" / "dist" / "index.js")


def tool_call(name, **arguments):
    return {"tool_calls": [{"function": {"name": name, "arguments": arguments}}]}


class ToolServerTest(FlowTest):
    def test_a_pasted_server_approved_allowed_for_good_and_stopped(self):
        echo = lambda text: tool_call("todo__echo", message=text)
        self.fakes.order(models=[TOOLS_MODEL], chats=[
            [echo("hola"), DONE], [{"content": "El servidor repitió hola."}, DONE],
            [echo("otra"), DONE], [{"content": "Repitió otra."}, DONE]])
        self.settings(theme="light")
        block = json.dumps({"mcpServers": {"todo": {"command": "node",
                                                    "args": [str(EVERYTHING), "stdio"]}}})
        window = self.open("tools_paste.js")
        step = window.report("paste")
        window.click(step["field"])
        window.type(block)
        window.click(step["click"])
        connected = window.report("connected")
        self.assertIn("echo", connected["tools"])
        window.screenshot("tools-pane.png")
        for _ in range(2):
            window.click(window.report("send")["click"])
            step = window.report("approve")
            window.screenshot("tools-card.png")
            window.click(step["click"])
        done = window.report("done")
        window.stop()
        self.assertEqual(done["first"]["content"], "El servidor repitió hola.")
        self.assertEqual([(r["tool"], r["state"], r["summary"]) for r in done["first"]["tools"]],
                         [("echo", "ok", "Echo: hola")])
        self.assertEqual(done["rules"], {"todo": {"echo": "allow"}})
        chats = [r["body"] for r in self.fakes.dump()["ollama"] if r["path"] == "/api/chat"]
        self.assertEqual(chats[1]["messages"][-1],
                         {"role": "tool", "content": "Echo: hola", "tool_name": "todo__echo"})
        stored = json.loads((self.data() / "ajustes.json").read_text())
        self.assertEqual(stored["toolServers"][0]["args"], [str(EVERYTHING), "stdio"])

        # A restart, in the other palette: the rule holds, and a stop ends a long call.
        stored["theme"] = "dark"
        (self.data() / "ajustes.json").write_text(json.dumps(stored))
        self.fakes.order(chats=[
            [echo("tres"), DONE], [{"content": "Listo."}, DONE],
            [tool_call("todo__trigger-long-running-operation", duration=60, steps=60), DONE]])
        window = self.open("tools_restart.js")
        window.click(window.report("send")["click"])
        step = window.report("send-long")
        self.assertEqual([(r["tool"], r["state"]) for r in step["allowed"]], [("echo", "ok")])
        self.assertEqual(step["cards"], 0, "no card for a call allowed for good")
        window.click(step["click"])
        window.click(window.report("approve")["click"])
        step = window.report("stop")
        window.screenshot("tools-long-call.png")
        window.click(step["click"])
        stopped = window.report("stopped")
        window.screenshot("tools-stopped.png")
        window.stop()
        self.assertEqual(stopped["record"]["state"], "cancel")
        self.assertIn("Detenida", stopped["row"])
        self.assertLess(stopped["ms"], 30000, "the stop ended the call, not its 60 s")
        chats = [r for r in self.fakes.dump()["ollama"] if r["path"] == "/api/chat"]
        self.assertEqual(len(chats), 7, "nothing is asked after the stop")
def session_doc(sid, title, updated, texts):
    messages = [{"role": "user", "content": t, "images": [], "files": []} if i % 2 == 0 else
                {"role": "assistant", "model": TOOLS_MODEL[0], "content": t, "thinking": ""}
                for i, t in enumerate(texts)]
    return {"id": sid, "title": title, "model": TOOLS_MODEL[0], "created": updated,
            "updated": updated, "numCtx": 8192, "messages": messages, "cut": 0, "summary": "",
            "ctx": {"prompt": 5, "eval": 6}}


class HistoryTest(FlowTest):
    def test_search_jump_delete_and_undo_in_both_palettes(self):
        self.fakes.order(models=[TOOLS_MODEL])
        self.settings()
        now = int(time.time() * 1000)
        long = [f"Mensaje número {i}, nada que ver" for i in range(40)]
        long[31] = "Aquí está la CANCIÓN de cuna\ncon su letra entera"
        docs = [session_doc("n", "Canciones", now, ["¿Sabes una cancion?", "Sí: una canción."]),
                session_doc("m", "Una charla larga", now - 1000, long),
                session_doc("v", "Recetas", now - 2000, ["Pan", "Harina y agua"])]
        (self.data() / "sesiones").mkdir(parents=True)
        for d in docs:
            (self.data() / "sesiones" / (d["id"] + ".json")).write_text(json.dumps(d))
        (self.data() / "indice.json").write_text(json.dumps(
            [{k: d[k] for k in ("id", "title", "model", "updated")} for d in docs]))
        window = self.open("history_trash.js")

        window.click(window.report("search")["click"])
        window.type("cancion")
        step = window.report("hits")
        self.assertIn("CANCIÓN de cuna con su letra", step["hits"])
        window.screenshot("search-light.png")
        window.click(step["click"])
        self.assertEqual(window.report("jumped"), {"step": "jumped", "inView": True,
                                                   "marked": "CANCIÓN"})
        window.screenshot("jump-light.png")
        window.report("dark")
        window.screenshot("search-dark.png")
        step = window.report("delete")
        run("xdotool", "mousemove", "--window", window.wid, *map(str, step["hover"]))
        time.sleep(0.3)
        window.click(step["click"])
        step = window.report("undo")
        self.assertEqual(step["toast"], "Sesión movida a la papelera")
        self.assertFalse((self.data() / "sesiones" / "n.json").exists())
        self.assertEqual(len(list((self.data() / "papelera").glob("*-n.json"))), 1)
        window.screenshot("trash-undo-dark.png")
        window.click(step["click"])
        self.assertEqual(window.report("restored")["listed"], ["n", "m", "v"])
        self.assertTrue((self.data() / "sesiones" / "n.json").exists())
        self.assertEqual(list((self.data() / "papelera").glob("*-n.json")), [])
        window.screenshot("restored-dark.png")
        window.click(window.report("trash")["click"])
        self.assertIn("Recetas", window.report("trash-open")["rows"])
        window.screenshot("papelera-dark.png")
        window.report("light-again")
        window.screenshot("papelera-light.png")
class ImportVersionsTest(FlowTest):
    def test_an_import_and_the_version_pager_in_both_palettes(self):
        export = Path(__file__).parent.parent / "shared" / "import" / "chatgpt_conversations.json"
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                shutil.rmtree(self.data(), ignore_errors=True)
                self.fakes.order(models=[TOOLS_MODEL], chats=[
                    [{"content": text}, DONE] for text in ("Uno.", "Dos.", "Tres.")])
                self.settings(theme=theme)
                window = self.open("import_versions.js")
                window.click(window.report("import")["click"])
                dialog = poll(lambda: run("xdotool", "search", "--onlyvisible", "--name",
                                          "^Importar conversaciones$").split(), "the open dialog")[0]
                run("xdotool", "windowfocus", "--sync", dialog)
                run("xdotool", "key", "ctrl+l")
                run("xdotool", "type", "--delay", "20", str(export))
                time.sleep(1)
                run("xdotool", "key", "Return")
                window.click(window.report("menu")["click"])
                step = window.report("menu-open")
                self.assertIn("Receta de arepas", step["list"])
                self.assertIn("Anteriores", step["list"])
                self.assertEqual(step["menu"], "Exportar como Markdown\nExportar como JSON")
                window.screenshot(f"import-menu-{theme}.png")
                window.type("", "Escape")
                for name in ("send", "repeat", "repeat", "back"):
                    window.click(window.report(name)["click"])
                step = window.report("paged")
                self.assertEqual(["".join(step["pager"].split()), step["shown"]], ["‹2/3›", "Dos."])
                window.screenshot(f"versions-{theme}.png")
                stored = [json.loads(p.read_text()) for p in (self.data() / "sesiones").iterdir()]
                self.assertEqual(sorted(d["title"] for d in stored),
                                 ["Cuenta un chiste", "Plan de viaje", "Receta de arepas"])
                window.stop()

    def test_a_remote_server_added_by_the_form_keeps_its_header_in_the_keyring(self):
        service = SecretService(self.base)
        self.addCleanup(service.stop)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = subprocess.Popen(["node", str(EVERYTHING), "streamableHttp"],
                                  env={**os.environ, "PORT": str(port)},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: server.terminate() or server.wait())
        key = "clave_" + secrets.token_hex(12)
        url = f"http://127.0.0.1:{port}/mcp?api_key={key}"
        token = "Bearer flujo_" + secrets.token_hex(12)
        self.fakes.order(models=[TOOLS_MODEL])
        self.settings(theme="light")

        window = self.open("tools_remote.js", service.env)
        step = window.report("form")
        for spot, text in ((step["name"], "remoto"), (step["url"], url),
                           (step["headers"], "Authorization: " + token)):
            window.click(spot)
            window.type(text)
        window.click(step["save"])
        shown = window.report("connected")
        window.screenshot("tools-remote-light.png")
        window.report("palette")
        window.screenshot("tools-remote-dark.png")
        output = window.stop()
        self.assertEqual(shown["header"], "Authorization: ••••")
        self.assertIn("echo", shown["tools"])
        self.assertEqual(shown["stored"], [{"name": "remoto", "url": url, "on": True}])
        # The stored address keeps its query and connects; the pane masks its values.
        self.assertEqual(shown["where"], f"http://127.0.0.1:{port}/mcp?api_key=••••")
        self.assertNotIn(key, shown["page"] + "".join(shown["fields"]))

        # Opened again: the header comes back by name from the keyring.
        again = self.open("tools_remote.js", service.env).report("connected")
        self.assertEqual(again["header"], "Authorization: ••••")
        for seen in (shown, again):
            self.assertNotIn(token, json.dumps(seen))
        self.assertNotIn(token, output)
        self.assertEqual(self.files_holding(token.split()[1]), [], "no file holds the header")


ENGINE = """#!/bin/sh
# The speech engine's stand-in: keeps the recording it is given and prints
# a transcript the way whisper-cli does.
while [ $# -gt 0 ]; do
  [ "$1" = -f ] && cp "$2" "$HOME/grabacion.wav"
  shift
done
echo ' hola desde el micrófono'
"""


class DictationTest(FlowTest):
    def test_holding_ctrl_space_records_and_the_engine_gets_a_wav(self):
        self.fakes.order(models=[TOOLS_MODEL])
        self.settings(voice={"model": "base", "lang": "es", "after": "review"})
        speech = self.data() / "voz"
        (speech / "bin").mkdir(parents=True)
        (speech / "ggml-base.bin").write_bytes(b"modelo")
        engine = speech / "bin" / "whisper-cli"
        engine.write_text(ENGINE)
        engine.chmod(0o755)
        window = self.open("dictation.js")

        window.report("hold-to-talk")
        run("xdotool", "windowfocus", "--sync", window.wid)
        run("xdotool", "keydown", "ctrl+space")
        time.sleep(3)
        run("xdotool", "keyup", "space")
        run("xdotool", "keyup", "ctrl")
        self.assertIn("hola desde el micrófono", window.report("transcribed")["text"])
        window.screenshot("dictation.png")
        with wave.open(str(self.home / "grabacion.wav")) as wav:
            self.assertEqual((wav.getnchannels(), wav.getsampwidth(), wav.getframerate()),
                             (1, 2, 16000))
            seconds = wav.getnframes() / wav.getframerate()
            samples = wav.readframes(wav.getnframes())
        self.assertGreater(seconds, 1.0)
        self.assertTrue(any(samples), "the mock microphone is heard")

    def test_a_fresh_home_with_the_built_engine_offers_only_the_model(self):
        # No speech folder and no engine on PATH: the engine built beside the
        # program is found from the program's own folder.
        if not (Path(ARGS.flows).parents[2] / "lib" / "tovira" / "whisper-cli").exists():
            self.skipTest("built without the speech engine")
        self.fakes.order(models=[TOOLS_MODEL])
        self.settings()
        window = self.open("dictation_pane.js", {"PATH": "/usr/bin:/bin"})
        window.click(window.report("gear")["click"])
        window.click(window.report("pane")["click"])
        state = window.report("state")
        self.assertEqual(state["text"], "Falta descargar el modelo Base (148 MB)")
        window.screenshot("dictation-pane.png")
        window.click(state["click"])
        dialog = window.report("dialog")
        self.assertEqual(dialog["button"], "Descargar 148 MB")
        self.assertEqual(dialog["lead"], "Para convertir tu voz en texto sin internet, "
                         "Tovira descarga el modelo de voz una sola vez.")
        window.screenshot("dictation-dialog.png")
        self.assertFalse((self.data() / "voz").exists(), "looking creates nothing")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class OllamaSetupTest(FlowTest):
    """A fresh home whose Ollama does not answer: the first-run panel."""

    MODEL = ["qwen3:4b", {"size": GIB}]

    def stand_in_ollama(self):
        """An `ollama` program on a PATH of its own: `ollama serve` starts the
        fake Ollama (ollama_serve.mjs) where OLLAMA_HOST says, detached as
        Tovira starts it; the test ends it by the id it writes."""
        folder = self.base / "bin"
        folder.mkdir()
        program = folder / "ollama"
        program.write_text("#!/bin/sh\nexec %s %s \"$@\"\n" % (
            shutil.which("node"), Path(__file__).parent / "ollama_serve.mjs"))
        program.chmod(0o755)
        pid_file = self.home / "ollama.pid"

        def end_server():
            if pid_file.exists():
                try:
                    os.kill(int(pid_file.read_text()), 15)
                except ProcessLookupError:
                    pass
        self.addCleanup(end_server)
        return {"PATH": f"{folder}:/usr/bin:/bin"}

    def test_a_stopped_ollama_starts_from_the_panel_and_a_model_answers(self):
        port = free_port()
        (self.home / "fake-ollama.json").write_text(json.dumps(
            {"models": [self.MODEL],
             "chats": [[{"content": "Hola, ya"}, {"content": " estoy aquí"}, DONE]]}))
        self.settings(host=f"http://127.0.0.1:{port}", lastModel="")
        window = self.open("ollama_start.js", self.stand_in_ollama())
        step = window.report("start")
        self.assertIn("Ollama está instalado en este equipo, pero no está en marcha", step["text"])
        window.screenshot("ollama-stopped.png")
        window.click(step["click"])
        self.assertIn("Iniciando Ollama", window.report("waiting")["text"])
        window.click(window.report("picker")["click"])
        step = window.report("pick")
        window.screenshot("ollama-started-picker.png")
        window.click(step["click"])
        step = window.report("send")
        self.assertEqual((step["models"], step["current"]), ([self.MODEL[0]], self.MODEL[0]))
        window.click(step["click"])
        answered = window.report("answered")
        window.screenshot("ollama-started-answered.png")
        self.assertEqual(answered["reply"]["content"], "Hola, ya estoy aquí")
        self.assertIn("Hola, ya estoy aquí", answered["shown"])
        self.assertIn("listening on http://127.0.0.1:%d" % port,
                      (self.data() / "ollama.log").read_text())

    def test_each_case_in_both_palettes(self):
        port = free_port()  # nothing listens there
        cases = [
            ("stopped", f"http://127.0.0.1:{port}", True,
             "Ollama está instalado en este equipo, pero no está en marcha"),
            ("missing", f"http://127.0.0.1:{port}", False, "Copiar"),
            # Another computer's address that still reaches nothing but this
            # one's loopback: an IPv4-mapped address is not counted as local.
            ("remote", f"http://[::ffff:127.0.0.1]:{port}", False, "no responde"),
        ]
        stand_in = self.stand_in_ollama()
        for theme in ("light", "dark"):
            for name, host, installed, text in cases:
                with self.subTest(case=name, theme=theme):
                    self.settings(host=host, theme=theme, lastModel="")
                    env = stand_in if installed else {"PATH": "/usr/bin:/bin"}
                    window = self.open("ollama_panel.js", env)
                    panel = window.report("panel")
                    self.assertEqual(panel["case"], name)
                    self.assertIn(text, panel["text"])
                    self.assertIn("Usar la nube", panel["text"])
                    window.screenshot(f"ollama-{name}-{theme}.png")
                    window.stop()
class SurfacesTest(FlowTest):
    def test_surfaces_over_the_conversation_are_opaque_without_compositing(self):
        # The app draws without compositing, where WebKit applies no backdrop
        # filter: the page is told, and nothing behind a surface shows through.
        self.fakes.order(models=[TOOLS_MODEL])
        for theme in ("light", "dark"):
            self.settings(theme=theme)
            window = self.open("surfaces.js")
            for step in ("sheet", "picker", "dialog"):
                seen = window.report(step)
                window.screenshot(f"surface-{step}-{theme}.png")
                self.assertEqual((seen["root"], seen["alpha"]), ("noblur", 255), (step, theme))
                window.click(seen["click"])
            window.report("done")
            window.stop()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--flows", required=True)
    parser.add_argument("--shots", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
