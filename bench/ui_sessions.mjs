// The sidebar and opening stored sessions in Chromium, against a real bridge
// store: the list of 1,000 stored sessions rendered (script, then style and
// layout), one keystroke of the title filter, and opening a stored
// 200-message session with code blocks until it is painted (reading the
// document through the bridge included). Prints medians and the slowest
// run beside the targets, and the renderer's CPU time per run, which a busy
// machine stretches far less than the clock. Asserts nothing.
//   node bench/ui_sessions.mjs        (TOVIRA_BRIDGE: the tovira-bridge to use)
import os from 'node:os';

import {model} from '../tests/ui/lib/fake_ollama.mjs';
import {launchBrowser, openApp, startedUp} from '../tests/ui/lib/page.mjs';

const SESSIONS = 1000;
const MESSAGES = 200;
const RUNS = 30;
const OPENS = 15;
const DAY = 86400000;
const WORDS = ['receta', 'python', 'viaje', 'factura', 'correo', 'tesis', 'servidor', 'jardín'];

function indexEntries(now) {
  return Array.from({length: SESSIONS}, (_, i) => ({
                                          id: `s${i}`,
                                          title: `${WORDS[i % WORDS.length]} número ${i} de prueba`,
                                          model: i % 3 ? 'llama3.2' : 'qwen3:8b',
                                          updated: now - i * (DAY / 12),
                                        }));
}

function codeReply(i) {
  const lines = i % 4 === 0 ? 20 : 8;  // every fourth reply holds an artifact
  const code = Array.from({length: lines}, (_, k) => `const v${k} = paso(${i}, ${k});`).join('\n');
  return `Respuesta ${i} con **negrita** y \`código\`.\n\n\`\`\`js\n${
      code}\n\`\`\`\n\nUna línea más.`;
}

function bigSession(now) {
  const messages = [];
  for (let i = 0; messages.length < MESSAGES; i++) {
    messages.push({role: 'user', content: `Pregunta ${i}`, images: [], files: []});
    messages.push({
      role: 'assistant',
      model: 'llama3.2',
      content: codeReply(i),
      thinking: '',
      stats: {tps: 30, tokens: 200, where: 'GPU'}
    });
  }
  return {
    id: 'grande',
    title: 'Sesión grande',
    model: 'llama3.2',
    created: now,
    updated: now,
    numCtx: 8192,
    messages,
    cut: 0,
    summary: '',
    ctx: {prompt: 100, eval: 100}
  };
}

// In the page: times of renderSessions alone and with style and layout.
function timeList(runs) {
  const script = [];
  const laid = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    renderSessions();
    const t1 = performance.now();
    document.body.offsetHeight;
    script.push(t1 - t0);
    laid.push(performance.now() - t0);
  }
  return {script, laid};
}

// In the page: one keystroke of the filter each run, from the input event
// through the handler to a laid-out list.
function timeKeys(runs) {
  const box = document.getElementById('search');
  const laid = [];
  for (let i = 0; i < runs; i++) {
    for (const q of ['p', 'py', 'pyt']) {
      box.value = q;
      const t0 = performance.now();
      box.dispatchEvent(new Event('input'));
      document.body.offsetHeight;
      laid.push(performance.now() - t0);
    }
    box.value = '';
    renderSessions();
  }
  return laid;
}

// In the page: openSession until the next frame after the conversation was
// written, and the part after the document arrived.
async function timeOpen() {
  startNew();
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  let arrived = 0;
  const read = call;
  call = (cmd, args) => read(cmd, args).finally(() => {
    if (cmd === 'store_read') arrived = performance.now();
  });
  const t0 = performance.now();
  await openSession('grande');
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const t1 = performance.now();
  call = read;
  return {total: t1 - t0, page: t1 - arrived, msgs: document.querySelectorAll('#msgs .msg').length};
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const med = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(2)} ms`;
const line = (label, xs, target) => console.log(
    `${label}: median ${ms(med(xs))}, slowest ${ms(sorted(xs).at(-1))}  target ${target}`);

// CPU seconds used so far by the renderer processes.
async function rendererCpu(cdp) {
  const {processInfo} = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
}

// Runs fn once and prints the renderer's CPU time per run.
async function cpuPer(cdp, label, runs, fn) {
  const before = await rendererCpu(cdp);
  const result = await fn();
  const each = ((await rendererCpu(cdp)) - before) * 1000 / runs;
  console.log(`  ${label}: renderer CPU ${ms(each)} per run`);
  return result;
}

const browser = await launchBrowser();
const cdp = await browser.newBrowserCDPSession();
const app = await openApp(browser, {
  settings: {lastModel: 'llama3.2'},
  models: [model('llama3.2:latest')],
  loaded: ['llama3.2:latest']
});
try {
  const {page} = app;
  const now = Date.now();
  await app.bridge.call('store_write', {rel: 'indice.json', value: indexEntries(now)});
  await app.bridge.call('store_write', {rel: 'sesiones/grande.json', value: bigSession(now)});
  await page.reload();
  await startedUp(page);
  console.log(`CPU time (renderer processes):`);
  const list =
      await cpuPer(cdp, 'renderSessions with layout', RUNS, () => page.evaluate(timeList, RUNS));
  const keys = await cpuPer(
      cdp, 'one keystroke of the filter', RUNS * 3, () => page.evaluate(timeKeys, RUNS));
  const opens = await cpuPer(cdp, 'opening the 200-message session', OPENS, async () => {
    const out = [];
    for (let i = 0; i < OPENS; i++) out.push(await page.evaluate(timeOpen));
    return out;
  });
  const [listed, items] = await page.evaluate(
      () => [S.index.length, document.querySelectorAll('#sessions .item').length]);
  console.log(`sidebar with ${listed} stored sessions (${items} rows drawn), ${
      RUNS} renders (clock time):`);
  line('  renderSessions, script only', list.script, '');
  line('  renderSessions with style and layout', list.laid, '< 16 ms');
  line('  one keystroke of the filter ("p", "py", "pyt") with layout', keys, '< 8 ms');
  console.log(`opening a stored ${MESSAGES}-message session with code blocks (${
      opens[0].msgs} messages painted), ${OPENS} runs (clock time):`);
  line(
      '  click to painted, document read through the bridge included', opens.map((o) => o.total),
      '< 100 ms');
  line('  document arrived to painted (page only)', opens.map((o) => o.page), '');
  console.log(`machine load while measuring (1-minute average, ${os.cpus().length} cores): ${
      os.loadavg()[0].toFixed(2)}`);
} finally {
  await app.close();
  await browser.close();
}
