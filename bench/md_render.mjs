// Speed of the Markdown renderer in Chromium on a 50,000-character reply
// with headings, paragraphs (bold, italic, code spans, links), lists, tables,
// quotes and code blocks: the median and longest render of the whole text
// (target under 10 ms), and the renders of a growing prefix at every 250
// characters, as a streaming reply repaints; then single renders of hostile
// 50,000-character texts built to make a careless regex backtrack (each should
// cost about as much as plain text). Prints figures; asserts nothing.
//   node bench/md_render.mjs            (CHROMIUM: the browser to use)
import {join} from 'node:path';

import {launchBrowser} from '../tests/ui/lib/page.mjs';
import {ROOT} from '../tests/ui/lib/server.mjs';

const LENGTH = 50000;
const RUNS = 60;
const WARM_UP = 10;
const STEP = 250;

function section(n) {
  const code = Array.from({length: 12}, (_, i) => `    total += valor_${i} * ${n} # paso ${i}`);
  const rows = Array.from(
      {length: 5}, (_, i) => `| \`fila_${i}\` | **${n * i}** | [ver](https://example.com/${i}) |`);
  return [
    `## Sección ${n}`,
    '',
    `Este párrafo tiene **negrita**, *cursiva*, \`código ${n}\` y un`,
    `[enlace](https://example.com/doc?id=${n}&modo=a) que sigue en otra línea con`,
    'texto corriente para llenar la respuesta como lo haría un modelo.',
    '',
    '- primer punto con **énfasis**',
    '- segundo punto con `x = 1`',
    '  que continúa aquí',
    '  - punto sangrado',
    '',
    '1. uno',
    '2. dos',
    '',
    '| Columna A | Columna B | Columna C |',
    '|---|:-:|--:|',
    ...rows,
    '',
    `> Una cita con *estilo* número ${n}.`,
    '',
    '```python',
    'def calcular(valores):',
    ...code,
    '    return total',
    '```',
    '',
  ].join('\n');
}

function reply() {
  const parts = [];
  let size = 0;
  for (let n = 1; size < LENGTH; n++) {
    parts.push(section(n));
    size += parts[parts.length - 1].length + 1;
  }
  return parts.join('\n').slice(0, LENGTH);
}

// Texts where one rule would scan the same characters again and again.
function hostile(n) {
  const blank = ' '.repeat(n);
  return {
    'long blank after a fence': '```' + blank + '!',
    'blank tail after a table row': '|a|\n' + blank + 'x',
    'unclosed link addresses': '[a](http://'.repeat(n / 11),
    'brackets without links': '['.repeat(n),
    'asterisks': '*a'.repeat(n / 2),
    'code spans': '`a'.repeat(n / 2),
    'list items': '- a\n'.repeat(n / 4),
    'table rows': '|a|\n|--|\n' +
        '|a|b|\n'.repeat(n / 6),
  };
}

// Runs in the page: the best of three renders of each text.
function measureEach(texts) {
  const best = {};
  for (const [name, text] of Object.entries(texts)) {
    const times = [0, 1, 2].map(() => {
      const start = performance.now();
      MD.render(text);
      return performance.now() - start;
    });
    best[name] = Math.min(...times);
  }
  return best;
}

// Runs in the page: times MD.render over the whole text and its prefixes.
function measure({text, runs, warmUp, step}) {
  const time = (t) => {
    const start = performance.now();
    MD.render(t);
    return performance.now() - start;
  };
  for (let i = 0; i < warmUp; i++) time(text);
  const whole = Array.from({length: runs}, () => time(text));
  const prefixes = [];
  for (let n = step; n <= text.length; n += step) prefixes.push(time(text.slice(0, n)));
  return {whole, prefixes, blocks: MD.render(text).blocks.length};
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(2)} ms`;

const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>md</title>');
  await page.addScriptTag({path: join(ROOT, 'ui/md.js')});
  const text = reply();
  const r = await page.evaluate(measure, {text, runs: RUNS, warmUp: WARM_UP, step: STEP});
  const sum = r.prefixes.reduce((a, b) => a + b, 0);
  console.log(`MD.render of ${text.length} characters (${r.blocks} code blocks), ${RUNS} runs:`);
  console.log(
      `  whole text   median ${ms(median(r.whole))}, max ${ms(Math.max(...r.whole))}` +
      '   (target under 10 ms)');
  console.log(`  prefixes every ${STEP} characters: ${r.prefixes.length} renders, total ${
      ms(sum)}, median ${ms(median(r.prefixes))}, max ${ms(Math.max(...r.prefixes))}`);
  const worst = await page.evaluate(measureEach, hostile(LENGTH));
  console.log(`hostile texts of ${LENGTH} characters, best of 3:`);
  for (const [name, t] of Object.entries(worst)) console.log(`  ${name.padEnd(30)} ${ms(t)}`);
} finally {
  await browser.close();
}
