// Painting a long streamed reply in Chromium: a 50,000-character Markdown
// reply (headings, paragraphs, code blocks, tables, lists) arrives from the
// fake Ollama through a real bridge at about 200 records per second. Prints
// the longest frame, the frames over 16.7 ms, the time spent painting per
// record and per paint (rendering plus style and layout), and one MD.render
// of the whole reply; the same stream painted by re-rendering the whole reply
// every frame is printed beside it as the baseline. Asserts nothing.
//   node bench/ui_stream.mjs        (TOVIRA_BRIDGE: the tovira-bridge to use)
import os from 'node:os';

import {model} from '../tests/ui/lib/fake_ollama.mjs';
import {launchBrowser, openApp, startedUp} from '../tests/ui/lib/page.mjs';

const CHARS = 50000;
const RECORD_CHARS = 10;  // about one record per two or three tokens
const PER_BATCH = 10;     // records written together, then a pause
const BATCH_MS = 50;      // 10 records every 50 ms: 200 records per second

function section(i) {
  return [
    `### Parte ${i}`,
    '',
    `Este párrafo explica la parte ${
        i} con **negrita**, *cursiva*, \`código\` y un [enlace](https://example.com/${i}).`,
    'Sigue en una segunda línea del mismo párrafo para que tenga algo de cuerpo.',
    '',
    '```js',
    ...Array.from({length: 8}, (_, k) => `const v${k} = calcula(${i}, ${k}); // paso ${k}`),
    '```',
    '',
    '| Columna | Valor | Nota |',
    '|---|---:|---|',
    ...Array.from({length: 4}, (_, k) => `| fila ${k} | ${i * k} | **ok** |`),
    '',
    '- primer punto de la lista',
    '- segundo punto con `código`',
    '  que sigue en otra línea',
    '1. y uno numerado',
    '',
    '> Una cita breve para terminar la parte.',
    '',
  ].join('\n');
}

function reply() {
  let text = '';
  for (let i = 1; text.length < CHARS; i++) text += section(i) + '\n';
  return text.slice(0, CHARS);
}

function script(text) {
  const steps = [];
  for (let at = 0, n = 0; at < text.length; at += RECORD_CHARS, n++) {
    if (n && n % PER_BATCH === 0) steps.push({wait: BATCH_MS});
    steps.push({content: text.slice(at, at + RECORD_CHARS)});
  }
  steps.push({done: {prompt_eval_count: 100, eval_count: 12000, eval_duration: 6e10}});
  return steps;
}

// Runs in the page: records frame gaps and the cost of each paint, style and
// layout included. With `whole`, the live reply is rendered from its start
// on every paint, as it would be without the kept part.
function instrument(whole) {
  window.bench = {paints: [], records: 0, gaps: [], long: []};
  if (whole) renderLive = (msg, hook) => MD.render(msg.content, {block: hook}).html;
  const paint = paintLive;
  paintLive = (t) => {
    const t0 = performance.now();
    paint(t);
    document.body.offsetHeight;
    bench.paints.push(performance.now() - t0);
  };
  const record = onRecord;
  onRecord = (t, d) => {
    bench.records++;
    record(t, d);
  };
  let last = performance.now();
  const frame = (now) => {
    bench.gaps.push(now - last);
    last = now;
    if (S.streamId || !bench.started) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  new PerformanceObserver((list) => bench.long.push(...list.getEntries().map((e) => e.duration)))
      .observe({type: 'longtask'});
}

async function run(browser, text, whole) {
  const app = await openApp(browser, {
    settings: {lastModel: 'llama3.2'},
    models: [model('llama3.2:latest')],
    loaded: ['llama3.2:latest']
  });
  try {
    const {page} = app;
    await startedUp(page);
    app.ollama.chatScripts.push(script(text));
    await page.evaluate(instrument, whole);
    await page.fill('#ta', 'Escribe un texto largo');
    await page.evaluate(() => {
      bench.started = true;
      send();
    });
    await page.waitForFunction(
        () => !S.streamId && S.sess.messages.at(-1)?.stats, null, {timeout: 0, polling: 250});
    const b = await page.evaluate(() => ({...bench, content: S.sess.messages.at(-1).content}));
    if (b.content !== text) throw new Error('the reply arrived changed');
    const md = await page.evaluate((text) => {
      const times = [];
      for (let i = 0; i < 20; i++) {
        const t0 = performance.now();
        MD.render(text, {block: blockHook(1)});
        times.push(performance.now() - t0);
      }
      return times.sort((a, b) => a - b)[10];
    }, text);
    return {...b, md};
  } finally {
    await app.close();
  }
}

const sum = (xs) => xs.reduce((a, b) => a + b, 0);
const ms = (x) => `${x.toFixed(2)} ms`;

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const pct = (xs, p) => xs[Math.min(xs.length - 1, Math.floor(xs.length * p))];

function print(label, r) {
  const gaps = sorted(r.gaps.slice(1));
  const paints = sorted(r.paints);
  console.log(`${label}: ${r.records} records, ${r.paints.length} paints`);
  console.log(`  longest frame ${ms(gaps.at(-1))} (95th percentile ${
      ms(pct(gaps, 0.95))})  target <= 16.7 ms; frames over 16.7 ms: ${
      gaps.filter((g) => g > 16.7).length} of ${gaps.length}; long tasks: ${r.long.length}`);
  console.log(`  painting per record ${ms(sum(r.paints) / r.records)}; per paint median ${
      ms(pct(
          paints, 0.5))}, 95th percentile ${ms(pct(paints, 0.95))}, slowest ${ms(paints.at(-1))}`);
}

const text = reply();
const browser = await launchBrowser();
try {
  const kept = await run(browser, text, false);
  const whole = await run(browser, text, true);
  print(`kept part + tail (the page), ${text.length} characters`, kept);
  print('baseline, whole reply rendered on every paint', whole);
  console.log(`MD.render of the whole ${text.length} characters (median of 20): ${
      ms(kept.md)}  target < 10 ms`);
  console.log(`machine load while measuring (1-minute average, ${os.cpus().length} cores): ${
      os.loadavg()[0].toFixed(2)}`);
} finally {
  await browser.close();
}
