// Speed of the model picker in Chromium against a fake Ollama with 60
// installed models: time from page load to the first rendered picker, and
// one renderModels over 60 models. Prints figures beside their targets and
// beside a baseline measured in the same run; asserts nothing.
//   node bench/ui_picker.mjs        (TOVIRA_BRIDGE: the tovira-bridge to use)
import {model} from '../tests/ui/lib/fake_ollama.mjs';
import {launchBrowser, openApp} from '../tests/ui/lib/page.mjs';

const COUNT = 60;
const LOADS = 5;
const RENDERS = 200;
const GiB = 1024 ** 3;

function shelf(n) {
  const caps = [
    ['completion', 'tools'], ['completion', 'thinking'], ['completion', 'vision'], ['embedding']
  ];
  return Array.from(
      {length: n},
      (_, i) => model(
          `modelo-${String(i).padStart(2, '0')}:${i % 3 ? '7b' : 'latest'}`,
          {size: (0.5 + (i % 12)) * GiB, caps: caps[i % caps.length]}));
}

// Runs in the page: notes when the picker list first holds its rows.
function watchPicker() {
  window.__firstPicker = new Promise((resolve) => {
    new MutationObserver((_, observer) => {
      const list = document.getElementById('mlist');
      if (list && list.querySelector('.mrow')) {
        observer.disconnect();
        resolve(performance.now());
      }
    }).observe(document, {childList: true, subtree: true});
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function loadTimes(browser) {
  const picker = [];
  const domReady = [];
  for (let i = 0; i < LOADS; i++) {
    const app = await openApp(browser, {settings: {}, models: shelf(COUNT), init: watchPicker});
    picker.push(await app.page.evaluate(() => window.__firstPicker));
    domReady.push(await app.page.evaluate(
        () => performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd));
    await app.close();
  }
  return {picker: median(picker), domReady: median(domReady)};
}

// Milliseconds per renderModels with the page's list cut to n models; with
// `layout`, the style and layout of the new rows are included.
function renderTime(page, n, layout) {
  return page.evaluate(([n, runs, layout]) => {
    const all = S.models;
    S.models = all.slice(0, n);
    const t0 = performance.now();
    for (let i = 0; i < runs; i++) {
      renderModels();
      if (layout) document.body.offsetHeight;
    }
    S.models = all;
    return (performance.now() - t0) / runs;
  }, [n, RENDERS, layout]);
}

// Milliseconds per command call from the page through the bridge to the
// fake server and back: the unit cost of every step of start-up.
function callTime(page) {
  return page.evaluate(async (runs) => {
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      await api('GET', '/api/ps');
      times.push(performance.now() - t0);
    }
    return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
  }, 30);
}

const browser = await launchBrowser();
try {
  const load = await loadTimes(browser);
  const app = await openApp(browser, {settings: {}, models: shelf(COUNT), init: watchPicker});
  await app.page.evaluate(() => window.__firstPicker);
  await app.page.click('#pickerBtn');
  const render60 = await renderTime(app.page, COUNT, false);
  const render1 = await renderTime(app.page, 1, false);
  const laid60 = await renderTime(app.page, COUNT, true);
  const call = await callTime(app.page);
  await app.close();
  const ms = (x) => `${x.toFixed(2)} ms`;
  console.log(`first rendered picker, ${COUNT} models (median of ${LOADS} loads): ${
      ms(load.picker)}  target < 100 ms`);
  console.log(`  baseline, same page to DOMContentLoaded: ${ms(load.domReady)}  ratio ${
      (load.picker / load.domReady).toFixed(2)}`);
  console.log(`  one api call through the bridge: ${ms(call)}`);
  console.log(`renderModels, ${COUNT} models (mean of ${RENDERS}): ${ms(render60)}  target < 5 ms`);
  console.log(`  baseline, renderModels with 1 model: ${ms(render1)}  ratio ${
      (render60 / render1).toFixed(2)}`);
  console.log(`  with style and layout of the open picker: ${ms(laid60)}`);
} finally {
  await browser.close();
}
