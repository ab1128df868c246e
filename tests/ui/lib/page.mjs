// The page fixture: Debian's Chromium driven by playwright-core, the page
// served from ui/, and window.bridge wired to a real tovira-bridge before
// any page script runs.
import assert from 'node:assert/strict';
import {mkdir, readFile, writeFile} from 'node:fs/promises';
import {join} from 'node:path';
import {chromium} from 'playwright-core';

import {Bridge} from './bridge.mjs';
import {FakeOllama} from './fake_ollama.mjs';
import {ROOT, startPageServer} from './server.mjs';

export const ARTIFACTS = join(ROOT, 'tests/ui/artifacts');

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Runs in the page before its scripts: the same two-call bridge the app
// installs, with results carried over a Playwright binding. Like the app's,
// it goes into the top frame only: a preview frame never gets it.
function installBridge() {
  if (window !== window.top) return;
  const listeners = new Map();
  const kinded = (text, kind, status) => {
    // As the app's bridge: the text as a String object carrying its kind.
    const out = new String(text);
    out.kind = kind;
    if (typeof status === 'number') out.status = status;
    return out;
  };
  window.__tvEmit = (event, payload) => {
    if (payload && typeof payload.kind === 'string' && typeof payload.error === 'string')
      payload.error = kinded(payload.error, payload.kind, payload.status);
    for (const cb of [...(listeners.get(event) || [])]) cb(payload);
  };
  window.bridge = {
    async invoke(name, args) {
      const r = await window.__tvInvoke(name, args ?? {});
      if (!('err' in r)) return r.ok;
      if (typeof r.kind !== 'string') throw r.err;
      throw kinded(r.err, r.kind, r.status);
    },
    async listen(event, cb) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return () => listeners.get(event).delete(cb);
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS
  });
}

// Opens the app against a fresh bridge and fake Ollama.
//   settings: the stored "ajustes.json" (omitted: none); its `host` defaults
//             to the fake server when the object has no host of its own.
//   models:   the fake server's models; loaded: names it has loaded.
//   gpuLine:  the fake nvidia-smi reading (null: no card).
//   init:     a further script run in the page before its own scripts.
//   routes:   the bridge's --route values (cloud addresses to fakes).
//   dialogAnswers: the native dialogs' answers in order (null: cancelled).
//   keys:     provider id → key, stored in the bridge's memory keystore
//             before the page starts.
//   bridgeArgs: further options of the bridge.
//   timezoneId: the browser's time zone (omitted: the machine's).
//   holdShow: the fake's /api/show answers wait for app.ollama.releaseShow().
//   settingsInPage: the page is served as the app serves it, with the stored
//             settings written into it (otherwise it asks for them).
//   down:     the fake Ollama drops every connection until a test lifts it.
//   programs: name → shell script body, stand-in programs put first on the
//             bridge's PATH before the page opens.
export async function openApp(browser, {
  settings,
  models = [],
  loaded = [],
  gpuLine,
  colorScheme = 'light',
  viewport = {
    width: 1320,
    height: 840
  },
  clock = false,
  init,
  routes = [],
  keys = {},
  dialogAnswers,
  bridgeArgs = [],
  timezoneId,
  holdShow = false,
  settingsInPage = false,
  down = false,
  programs = {}
} = {}) {
  const ollama = await new FakeOllama(models).start();
  ollama.down = down;
  ollama.loaded = [...loaded];
  ollama.holdShow = holdShow;
  const bridge = await Bridge.start(
      gpuLine === undefined ? {routes, dialogAnswers, args: bridgeArgs} :
                                {gpuLine, routes, dialogAnswers, args: bridgeArgs});
  for (const [name, body] of Object.entries(programs))
    await writeFile(join(bridge.dirs.bin, name), `#!/bin/sh\n${body}`, {mode: 0o755});
  for (const [provider, key] of Object.entries(keys)) await bridge.call('key_set', {provider, key});
  if (settings) await writeStored(bridge, 'ajustes.json', {host: ollama.host, ...settings});
  const server = await startPageServer(
      settingsInPage ? {startPage: (html) => withStoredSettings(html, bridge)} : {});
  const context = await browser.newContext({viewport, colorScheme, ...(timezoneId ? {timezoneId} : {})});
  await context.exposeBinding('__tvInvoke', async (_source, name, args) => {
    try {
      return {ok: await bridge.call(name, args)};
    } catch (e) {
      return {err: String(e), ...bridge.kinds.get(String(e))};
    }
  });
  // Every toast of every page load, for the check of English client text.
  const toastsSeen = [];
  await context.exposeBinding('__tvToastSeen', (_source, text) => void toastsSeen.push(text));
  await context.addInitScript(installBridge);
  await context.addInitScript(watchToasts);
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  let events = Promise.resolve();
  bridge.onEvent = (event, payload) => {
    events = events.then(() => page.evaluate(([e, p]) => window.__tvEmit(e, p), [event, payload]))
                 .catch(() => {});
  };
  if (clock) await page.clock.install();
  await page.goto(server.url);
  const app = {
    page,
    bridge,
    ollama,
    errors,
    toastsSeen,
    dataFile: (rel) => join(bridge.dirs.data, rel),
    readStored: (rel) => readStored(bridge, rel),
    async close() {
      await context.close();
      await ollama.close();
      await bridge.stop();
      await server.close();
    },
  };
  return app;
}

// Opens the app with openApp's options (the browser among them), hands it to
// fn and closes it however fn ends; resolves to what fn resolves to.
// Every test it runs ends with the check that no English text of the HTTP
// client reached the person (assertNoClientEnglish).
export async function withApp({browser, ...options}, fn) {
  const app = await openApp(browser, options);
  try {
    const result = await fn(app);
    await assertNoClientEnglish(app);
    return result;
  } finally {
    await app.close();
  }
}

// The HTTP client's own English phrases (libcurl's error texts and the
// like). The page turns a failure into a Spanish sentence and keeps the
// original text under "Detalles" only.
const CLIENT_ENGLISH = [
  /Failed to connect/i,
  /Couldn'?t connect/i,
  /Could not resolve/i,
  /Operation timed out/i,
  /Timeout was reached/i,
  /Connection (refused|reset|timed out)/i,
  /Empty reply from server/i,
  /Recv failure|Send failure/i,
  /SSL/,
  /certificate/i,
  /after \d+ ms/i,
];

// Fails when a toast shown at any time, or the text of the conversation or
// of any panel of the page as it stands now, holds the HTTP client's English
// outside a "Detalles" block.
export async function assertNoClientEnglish(app) {
  const shown = [...app.toastsSeen];
  if (!app.page.isClosed()) {
    shown.push(await app.page.evaluate(() => {
      const body = document.body.cloneNode(true);
      for (const d of body.querySelectorAll('details.errdet, script, style')) d.remove();
      return body.innerText ?? body.textContent;
    }));
  }
  for (const text of shown) {
    for (const re of CLIENT_ENGLISH) {
      const at = text.search(re);
      const near = text.slice(Math.max(0, at - 120), at + 120).replace(/\s+/g, ' ');
      assert.equal(at, -1, `English client text reached the page: …${near}…`);
    }
  }
}

// Reads `check` every 25 ms until it holds; throws after `tries` readings.
export async function until(check, tries = 400) {
  for (let i = 0; i < tries; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`never came true: ${check}`);
}

// Resolves once start-up has run its model refresh and rendered the header.
export async function startedUp(page) {
  await page.waitForFunction(() => typeof S === 'object' && S.started);
}

// The start page as the app serves it: the stored settings document (null
// when there is none) in the #ajustes element, with "<", ">" and "&" escaped.
async function withStoredSettings(html, bridge) {
  const stored = await readStored(bridge, 'ajustes.json');
  const text = JSON.stringify(stored ?? null)
                   .replace(/[<>&]/g, (c) => `\\u00${c.charCodeAt(0).toString(16)}`);
  const element = '<script id="ajustes" type="application/json">';
  return html.replace(element, element + text);
}

async function writeStored(bridge, rel, value) {
  await mkdir(bridge.dirs.data, {recursive: true});
  await writeFile(join(bridge.dirs.data, rel), JSON.stringify(value));
}

async function readStored(bridge, rel) {
  try {
    return JSON.parse(await readFile(join(bridge.dirs.data, rel), 'utf8'));
  } catch {
    return undefined;
  }
}

export async function screenshot(page, name) {
  await mkdir(ARTIFACTS, {recursive: true});
  await page.screenshot({path: join(ARTIFACTS, name)});
}

// Texts of the elements matching a selector, trimmed.
export function texts(page, selector) {
  return page.$$eval(selector, (els) => els.map((e) => e.textContent.trim()));
}

// Waits until the stored document exists and satisfies the check; resolves
// to it (or to the last reading when it never does).
export async function waitForStored(app, rel, check = () => true) {
  let value;
  for (let i = 0; i < 100; i++) {
    value = await app.readStored(rel);
    if (value !== undefined && check(value)) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  return value;
}

// The worked example computer: an 8 GB card, 16 GB of memory, 8 cores. The
// card reading comes from the fake nvidia-smi; memory and cores are the
// host's own, so the reading is put into the page the way measure() would.
export const WORKED_COMPUTER = {
  gpu: {name: 'NVIDIA GeForce RTX 4060', vram_total_mb: 8192, vram_used_mb: 1043, temp_c: 47},
  ram_total_mb: 16384,
  ram_free_mb: 9000,
  cores: 8,
};

export function useComputer(page, reading) {
  return page.evaluate((h) => {
    S.hw = h;
    S.limits = budgetFor(h);
    renderHw();
    renderVram();
    renderModels();
  }, reading);
}

// Keeps every toast shown, in order, as [text, kind]: each toast sets the
// text afresh and then the dot's class, so even the same toast twice is two
// records. Reading the element instead would race: a toast from an earlier
// step may still be showing. The kind is read back from the dot's class.
function watchToasts() {
  const KINDS = {'dot ok': 'ok', 'dot load': 'warn', 'dot bad': 'bad'};
  window.__shownToasts = {shown: [], read: 0};
  new MutationObserver((records) => {
    const texts = [];
    const dots = [];
    for (const r of records) {
      if (r.target.id === 'toastTxt' && r.type === 'childList') texts.push(r.addedNodes[0]?.textContent ?? '');
      if (r.target.id === 'toastDot' && r.type === 'attributes') dots.push(r);
    }
    // A record holds the class before the change; the class after it is
    // the next record's old one, or the class now for the last.
    texts.forEach((text, i) => {
      const dot = dots[i + 1] ? dots[i + 1].oldValue : document.getElementById('toastDot').className;
      window.__shownToasts.shown.push([text, KINDS[dot] ?? dot]);
      window.__tvToastSeen?.(text);
    });
  }).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['class'],
    attributeOldValue: true
  });
}

// The newest toast's text shown since the previous reading, waiting for one
// if none is.
export async function toastText(page) {
  const newest = await page.waitForFunction(() => {
    const t = window.__shownToasts;
    if (t.shown.length === t.read) return false;
    t.read = t.shown.length;
    return {text: t.shown[t.read - 1][0]};
  });
  return (await newest.jsonValue()).text;
}

// Every toast shown since the previous reading, as [text, kind], once at
// least `count` are there. Polled from here, so a page clock held still
// does not hold the reading.
export async function toasts(page, count = 0) {
  let list = null;
  await until(async () => (list = await page.evaluate(readToasts, count)) !== null);
  return list;
}

function readToasts(count) {
  const t = window.__shownToasts;
  if (t.shown.length - t.read < count) return null;
  const list = t.shown.slice(t.read);
  t.read = t.shown.length;
  return list;
}
