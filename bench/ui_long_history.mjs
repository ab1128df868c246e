// The sidebar over a long history in Chromium, against a real bridge store:
// 1,000 and 10,000 stored sessions. For each: start-up until the list is
// painted, one keystroke of the title filter (typed one character at a
// time, from the input event to a laid-out list), clearing the filter,
// storing the open session after a turn (the session already first, and a
// new one), jumping to the bottom of the list until it is painted, and the
// frames of scrolling through the whole list (with the window's backdrop
// blur as styled, and off as the app draws it). Prints medians and the
// slowest run beside the targets, the renderer's CPU time per run (which a
// busy machine stretches far less than the clock) and the machine's load.
// Asserts nothing. Every reading goes through the page's markup and its
// global functions that any version of it has, so the same file measures
// another version of the page:
//   node bench/ui_long_history.mjs                    (this page)
//   TOVIRA_UI=/other/checkout/ui node bench/ui_long_history.mjs
// (TOVIRA_BRIDGE: the tovira-bridge to use.)
import os from 'node:os';

import {model} from '../tests/ui/lib/fake_ollama.mjs';
import {launchBrowser, openApp, startedUp} from '../tests/ui/lib/page.mjs';

const SIZES = [1000, 10000];
const STARTS = 5;
const TYPED = ['python', 'receta 12', 'número 9', 'jardín'];
const CLEARS = 20;
const SAVES = 20;
const JUMPS = 10;
const SWEEP_FRAMES = 300;
const DAY = 86400000;
const WORDS = ['receta', 'python', 'viaje', 'factura', 'correo', 'tesis', 'servidor', 'jardín'];

function indexEntries(count, now) {
  return Array.from({length: count}, (_, i) => ({
                                       id: `s${i}`,
                                       title: `${WORDS[i % WORDS.length]} número ${i} de prueba`,
                                       model: i % 3 ? 'llama3.2' : 'qwen3:8b',
                                       updated: now - i * (DAY / 12),
                                     }));
}

// Before the page's scripts: the time from navigation start to the frame
// after the first listed session appeared.
function watchListPainted() {
  new MutationObserver((records, observer) => {
    if (!document.querySelector('#sessions .item')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => {
                            window.__listPainted = performance.now();
                          }, 0));
  }).observe(document, {childList: true, subtree: true});
}

// In the page: every query typed one character at a time, each keystroke
// timed from its input event through a laid-out list, the box cleared
// between queries.
function timeKeys(queries) {
  const box = document.getElementById('search');
  const laid = [];
  for (const query of queries) {
    for (let n = 1; n <= query.length; n++) {
      box.value = query.slice(0, n);
      const t0 = performance.now();
      box.dispatchEvent(new Event('input'));
      document.body.offsetHeight;
      laid.push(performance.now() - t0);
    }
    box.value = '';
    box.dispatchEvent(new Event('input'));
  }
  return laid;
}

// In the page: a filtered list cleared, from the input event to layout.
function timeClears(runs) {
  const box = document.getElementById('search');
  const laid = [];
  for (let i = 0; i < runs; i++) {
    box.value = 'pyt';
    box.dispatchEvent(new Event('input'));
    document.body.offsetHeight;
    box.value = '';
    const t0 = performance.now();
    box.dispatchEvent(new Event('input'));
    document.body.offsetHeight;
    laid.push(performance.now() - t0);
  }
  return laid;
}

// In the page: the open session stored after a turn, the writes answered at
// once so that only the page's own work is timed. `fresh`: a session stored
// for the first time (it joins the top of the list); otherwise the session
// listed first is stored again.
async function timeSaves({runs, fresh}) {
  const read = call;
  call = (cmd, args) => (cmd === 'store_write' ? Promise.resolve(null) : read(cmd, args));
  const message = {role: 'user', content: 'Hola', images: [], files: []};
  const out = [];
  try {
    for (let i = 0; i < runs; i++) {
      const id = fresh ? `nueva${i}` : S.index[0].id;
      S.sess = {...newSession(), id, title: `Sesión ${id}`, messages: [message]};
      const t0 = performance.now();
      await saveSession();
      document.body.offsetHeight;
      out.push(performance.now() - t0);
    }
  } finally {
    call = read;
  }
  return out;
}

// In the page: from the top of the list to its bottom in one jump made at
// the start of a frame, until the next frame (the one that handles the
// scroll event) has been painted.
async function timeJumps(runs) {
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const box = document.getElementById('sessions');
  const out = [];
  for (let i = 0; i < runs; i++) {
    box.scrollTop = 0;
    await painted();
    await painted();
    const t0 = await frame();
    box.scrollTop = box.scrollHeight;
    await painted();
    out.push(performance.now() - t0);
  }
  const rows = box.querySelectorAll('.item');
  return {times: out, last: rows[rows.length - 1]?.firstElementChild.textContent ?? ''};
}

// In the page: the list scrolled through from top to bottom, one step per
// frame (a view height, or more when the list is very long); the time
// between frames while it scrolls.
async function timeSweep(frames) {
  const box = document.getElementById('sessions');
  box.scrollTop = 0;
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const end = box.scrollHeight - box.clientHeight;
  const step = Math.max(box.clientHeight, end / frames);
  const gaps = [];
  let last = await new Promise((r) => requestAnimationFrame(r));
  for (let y = step; y < end + step; y += step) {
    box.scrollTop = y;
    const now = await new Promise((r) => requestAnimationFrame(r));
    gaps.push(now - last);
    last = now;
  }
  return gaps;
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const med = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(2)} ms`;
const line = (label, xs, target) => console.log(
    `  ${label}: median ${ms(med(xs))}, slowest ${ms(sorted(xs).at(-1))}  target ${target}`);

// CPU seconds used so far by the renderer processes.
async function rendererCpu(cdp) {
  const {processInfo} = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
}

// Runs fn, and gives its result with the renderer's CPU time per run.
async function withCpu(cdp, runs, fn) {
  const before = await rendererCpu(cdp);
  const result = await fn();
  return [result, ((await rendererCpu(cdp)) - before) * 1000 / runs];
}

async function startUps(page) {
  const times = [];
  for (let i = 0; i < STARTS; i++) {
    await page.reload();
    await startedUp(page);
    await page.waitForFunction(() => window.__listPainted);
    times.push(await page.evaluate(() => window.__listPainted));
  }
  return times;
}

async function measure(browser, cdp, count) {
  const app = await openApp(browser, {
    settings: {lastModel: 'llama3.2'},
    models: [model('llama3.2:latest')],
    loaded: ['llama3.2:latest'],
    init: watchListPainted,
  });
  try {
    const {page} = app;
    await app.bridge.call(
        'store_write', {rel: 'indice.json', value: indexEntries(count, Date.now())});
    const starts = await startUps(page);
    const keystrokes = TYPED.join('').length;
    const [keys, keyCpu] = await withCpu(cdp, keystrokes, () => page.evaluate(timeKeys, TYPED));
    const [clears, clearCpu] = await withCpu(cdp, CLEARS, () => page.evaluate(timeClears, CLEARS));
    const [again, againCpu] =
        await withCpu(cdp, SAVES, () => page.evaluate(timeSaves, {runs: SAVES, fresh: false}));
    const [fresh, freshCpu] =
        await withCpu(cdp, SAVES, () => page.evaluate(timeSaves, {runs: SAVES, fresh: true}));
    const scrolling = [];
    for (const blur of [true, false]) {
      // Without a graphics card Chromium redraws the window's backdrop blur
      // for every scrolled frame; the app draws no blur at all.
      await page.evaluate((on) => {
        document.querySelector('.win').style.backdropFilter = on ? '' : 'none';
      }, blur);
      const [jumps, jumpCpu] = await withCpu(cdp, JUMPS, () => page.evaluate(timeJumps, JUMPS));
      const gaps = await page.evaluate(timeSweep, SWEEP_FRAMES);
      scrolling.push({blur, jumps, jumpCpu, gaps});
    }
    const cpu = (x) => `renderer CPU ${ms(x)} per run`;
    console.log(`${count} stored sessions:`);
    line(`start-up to the list painted (${STARTS} starts)`, starts, '');
    line(
        `one keystroke of the filter (${keys.length}, with layout; ${cpu(keyCpu)})`, keys,
        '<= 16 ms');
    line(`clearing the filter (${cpu(clearCpu)})`, clears, '<= 16 ms');
    line(`a turn stored, the session already first (${cpu(againCpu)})`, again, '');
    line(`a turn stored, a new session (${cpu(freshCpu)})`, fresh, '');
    for (const {blur, jumps, jumpCpu, gaps} of scrolling) {
      const how =
          blur ? 'the window blurred as styled' : 'the window\'s blur off, as the app draws';
      line(
          `jump to the bottom until painted, ${how} (${cpu(jumpCpu)}; last row "${jumps.last}")`,
          jumps.times, '<= 2 frames (34 ms)');
      line(
          `scrolling through, ${how}: time between frames (${gaps.length} frames)`, gaps,
          '<= 1 frame (17 ms)');
    }
  } finally {
    await app.close();
  }
}

const browser = await launchBrowser();
const cdp = await browser.newBrowserCDPSession();
try {
  console.log(`page: ${process.env.TOVIRA_UI || 'ui/ of this checkout'}`);
  for (const count of SIZES) await measure(browser, cdp, count);
  console.log(`machine load while measuring (1-minute average, ${os.cpus().length} cores): ${
      os.loadavg()[0].toFixed(2)}`);
} finally {
  await browser.close();
}
