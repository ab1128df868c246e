// Searching every message from the sidebar in Chromium, against a real
// bridge: 1,000 stored sessions of 50 messages (about 60 MB), a rare and a
// common word typed into the search box, timed in the page from the last
// keystroke to the "En mensajes" group painted (the pause in typing
// included, and shown apart). Prints medians and the slowest run. Asserts
// nothing.
//   node bench/ui_message_search.mjs   (TOVIRA_BRIDGE: the tovira-bridge to use)
import {mkdir, writeFile} from 'node:fs/promises';

import {launchBrowser, openApp, startedUp} from '../tests/ui/lib/page.mjs';

const SESSIONS = 1000;
const MESSAGES = 50;
const WORDS_PER_MESSAGE = 150;
const RUNS = 9;
const WORDS = ['árbol', 'casa', 'Función', 'return', 'valor', 'const', 'índice', 'datos', 'Mundo',
               'lista', 'clave', 'texto', 'número', 'nodo', 'canción', 'según', 'también',
               'después', 'cómo', 'página', 'año', 'niño', 'explicación'];

// The same kind of documents as bench/sessions_search.cpp.
async function seed(app) {
  let seed = 42;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const text = (n) => Array.from({length: n}, (_, w) => WORDS[next() % WORDS.length] +
                                  (w % 17 === 16 ? '\n' : ' ')).join('');
  await mkdir(app.dataFile('sesiones'), {recursive: true});
  const index = [];
  let bytes = 0;
  for (let s = 0; s < SESSIONS; s++) {
    const messages = Array.from({length: MESSAGES}, (_, m) => {
      let content = text(WORDS_PER_MESSAGE);
      if (m === 31 && s % 333 === 100) content += ' la Agujá_Rara escondida';
      return m % 2 ? {role: 'assistant', content, thinking: text(20), model: 'llama3.2'} :
                     {role: 'user', content, images: []};
    });
    const doc = {id: `s${s}`, title: `Conversación ${s}`, model: 'llama3.2',
                 updated: 1.7e12 + s, messages};
    const json = JSON.stringify(doc);
    bytes += Buffer.byteLength(json);
    await writeFile(app.dataFile(`sesiones/s${s}.json`), json);
    index.unshift({id: doc.id, title: doc.title, model: doc.model, updated: doc.updated});
  }
  await writeFile(app.dataFile('indice.json'), JSON.stringify(index));
  return bytes;
}

// In the page: types the query (one input event, the last keystroke) and
// resolves with the time until the group of results is painted.
function timeSearch(query) {
  return new Promise((resolve) => {
    const box = $('#msgHits');
    $('#search').value = '';
    $('#search').dispatchEvent(new Event('input'));
    const seen = new MutationObserver(() => {
      if (!box.querySelector('.grp')) return;
      seen.disconnect();
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0)));
    });
    seen.observe(box, {childList: true});
    $('#search').value = query;
    const t0 = performance.now();
    $('#search').dispatchEvent(new Event('input'));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launchBrowser();
const app = await openApp(browser, {settings: {}});
try {
  const bytes = await seed(app);
  await app.page.reload();
  await startedUp(app.page);
  const pause = await app.page.evaluate(() => MSG_SEARCH_PAUSE_MS);
  console.log(`${SESSIONS} sessions of ${MESSAGES} messages, ${(bytes / 1e6).toFixed(1)} MB, ` +
              `${RUNS} runs, pause in typing ${pause} ms`);
  for (const query of ['aguja_rara', 'canción']) {
    const times = [];
    for (let i = 0; i < RUNS; i++) times.push(await app.page.evaluate(timeSearch, query));
    const hits = await app.page.$$eval('#msgHits .hit', (els) => els.length);
    console.log(`"${query}": last keystroke to painted results ${median(times).toFixed(0)} ms ` +
                `median, ${Math.max(...times).toFixed(0)} ms slowest; ` +
                `${(median(times) - pause).toFixed(0)} ms past the pause (${hits} snippets shown)`);
  }
} finally {
  await app.close();
  await browser.close();
}
