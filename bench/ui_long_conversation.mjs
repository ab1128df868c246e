// Long conversations in Chromium, against a real bridge store holding 1,000
// stored conversations, three of them of 20, 200 and 1,000 messages of
// ordinary replies (bench/long_conversation.mjs). Prints, beside the
// targets: opening each one (a click in the sidebar until every message in
// view is painted, reading the document through the bridge included) and
// the growth from 20 to 1,000; Enter until the question is painted, in the
// 20- and the 1,000-message one; the longest main-thread task and frame of
// a whole turn (a 4,000-character reply at 500 tokens per second, until
// the session is stored); and the page's JS heap and DOM nodes after
// opening the 1,000-message conversation against the 20-message one.
// Asserts nothing.
//   node bench/ui_long_conversation.mjs [--runs N] [--stored N]   (TOVIRA_BRIDGE: the bridge)
import os from 'node:os';
import {fileURLToPath} from 'node:url';

import {model} from '../tests/ui/lib/fake_ollama.mjs';
import {launchBrowser, openApp, startedUp} from '../tests/ui/lib/page.mjs';

import {conversation, longReply, replyScript} from './long_conversation.mjs';

const TIMING = fileURLToPath(new URL('window/conversation_timing.js', import.meta.url));

const SIZES = [20, 200, 1000];
const option = (name) => Number(process.argv[process.argv.indexOf(name) + 1]) || 0;
const STORED = option('--stored') || 1000;  // conversations in the store (--stored 10000)
const RUNS = option('--runs') || 9;
const ENTERS = 7;
const REPLY_CHARS = 4000;
const TOKEN_CHARS = 4;        // about four characters a token
const RECORDS_EVERY_MS = 20;  // ten one-token records every 20 ms: 500 tokens/s
const DAY = 86400000;

function store(now) {
  const docs = SIZES.map((n, k) => conversation(`c${n}`, n, now - k * 1000));
  const fill = Array.from({length: STORED - docs.length}, (_, i) => ({
                                                            id: `otra${i}`,
                                                            title: `Otra conversación ${i}`,
                                                            model: 'llama3.2',
                                                            updated: now - (i + 1) * (DAY / 12)
                                                          }));
  const index =
      [...docs.map(({id, title, model, updated}) => ({id, title, model, updated})), ...fill];
  return {docs, index};
}

// ── Driving ─────────────────────────────────────────────────────────────

async function open(app, id) { return app.page.evaluate((id) => lc.openTimed(id), id); }

function enter(app, text) {
  app.ollama.chatScripts.push(
      [{content: 'De acuerdo.'}, {done: {eval_count: 3, eval_duration: 1e8}}]);
  return app.page.evaluate((text) => lc.turn(text), text);
}

function wholeTurn(app) {
  app.ollama.chatScripts.push(replyScript(longReply(REPLY_CHARS)));
  return app.page.evaluate(() => lc.turnWatched('Escribe una respuesta larga'));
}

async function memory(app, cdp, id) {
  await open(app, id);
  await app.page.waitForTimeout(1500);
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  const dom = await cdp.send('Memory.getDOMCounters');
  return {heap: heap.usedSize / 1048576, nodes: dom.nodes};
}

// ── Report ──────────────────────────────────────────────────────────────

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const med = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;
const runs = (xs) => `median ${ms(med(xs))}, slowest ${ms(sorted(xs).at(-1))}`;

function printTurn(n, w) {
  const longest = w.long.length ? ms(Math.max(...w.long)) : 'none over 50 ms';
  console.log(`  ${n} messages: longest task ${longest} (${
      w.long.length} over 50 ms); longest frame ${ms(Math.max(...w.gaps))}, frames over 50 ms: ${
      w.gaps.filter((g) => g > 50).length} of ${w.gaps.length}  target: longest task <= 100 ms`);
}

function print({opens, enters, turns, mem}) {
  console.log(`${STORED} stored conversations`);
  console.log(`opening a conversation, click to every message in view painted (${RUNS} runs):`);
  for (const n of SIZES)
    console.log(`  ${n} messages: ${runs(opens[n])}${n === 1000 ? '  target <= 300 ms' : ''}`);
  console.log(
      `  growth 20 -> 1,000: ${(med(opens[1000]) / med(opens[20])).toFixed(2)}x  target <= 4x`);
  console.log(
      `Enter to the question painted (${ENTERS} runs each, later ones in a longer conversation):`);
  for (const n of [20, 1000]) console.log(`  ${n} messages: ${runs(enters[n])}`);
  console.log(`  the length adds ${ms(med(enters[1000]) - med(enters[20]))}  target <= 50 ms`);
  console.log(`a whole turn, ${REPLY_CHARS}-character reply at 500 tokens/s, Enter until stored:`);
  for (const n of [20, 1000]) printTurn(n, turns[n]);
  console.log('memory after opening (after a garbage collection):');
  for (const n of [20, 1000])
    console.log(`  ${n} messages: JS heap ${mem[n].heap.toFixed(1)} MB, ${mem[n].nodes} DOM nodes`);
  console.log(`  1,000 against 20: heap ${(mem[1000].heap / mem[20].heap).toFixed(2)}x, nodes ${
      (mem[1000].nodes / mem[20].nodes).toFixed(2)}x`);
  console.log(`machine load while measuring (1-minute average, ${os.cpus().length} cores): ${
      os.loadavg()[0].toFixed(2)}`);
}

// ── Measuring ───────────────────────────────────────────────────────────

async function storeConversations(app) {
  const {docs, index} = store(Date.now());
  for (const d of docs)
    await app.bridge.call('store_write', {rel: `sesiones/${d.id}.json`, value: d});
  await app.bridge.call('store_write', {rel: 'indice.json', value: index});
  await app.page.reload();
  await startedUp(app.page);
  await app.page.addScriptTag({path: TIMING});
}

// Opens in rounds, the first one left out (it compiles the page's code).
async function opening(app) {
  const opens = Object.fromEntries(SIZES.map((n) => [n, []]));
  for (let r = -1; r < RUNS; r++) {
    for (const n of SIZES) {
      const t = await open(app, `c${n}`);
      if (r >= 0) opens[n].push(t);
    }
  }
  return opens;
}

async function turning(app) {
  const enters = {};
  const turns = {};
  for (const n of [20, 1000]) {
    await open(app, `c${n}`);
    enters[n] = [];
    for (let k = 0; k < ENTERS; k++) enters[n].push(await enter(app, `Pregunta rápida ${k}`));
    turns[n] = await wholeTurn(app);
  }
  return {enters, turns};
}

const browser = await launchBrowser();
const app = await openApp(browser, {
  settings: {lastModel: 'llama3.2'},
  models: [model('llama3.2:latest')],
  loaded: ['llama3.2:latest']
});
try {
  await storeConversations(app);
  const cdp = await app.page.context().newCDPSession(app.page);
  const opens = await opening(app);
  const mem = {20: await memory(app, cdp, 'c20'), 1000: await memory(app, cdp, 'c1000')};
  print({opens, mem, ...(await turning(app))});
} finally {
  await app.close();
  await browser.close();
}
