// Searching every message from the sidebar against a real bridge: the title
// filter stays instant, "En mensajes" comes after the pause with escaped,
// marked snippets grouped by conversation, a click opens the conversation at
// the message, and typing on cancels the search that runs.
import assert from 'node:assert/strict';
import {mkdir, writeFile} from 'node:fs/promises';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, startedUp, texts, toasts, until} from './lib/page.mjs';
import {calls, withRecorded} from './lib/recorded.mjs';
import {answered, asked, storedSession} from './lib/stored.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

function doc(id, title, updated, contents) {
  return storedSession(id, title, updated, contents.map((content, i) => (
      i % 2 === 0 ? asked(content) : answered(content, 'canción pensada'))));
}

// Documents written straight into the data directory with their index,
// then the page reloaded to read them.
async function seed(app, docs) {
  await mkdir(app.dataFile('sesiones'), {recursive: true});
  for (const d of docs) await writeFile(app.dataFile(`sesiones/${d.id}.json`), JSON.stringify(d));
  const index = docs.map((d) => ({id: d.id, title: d.title, model: d.model, updated: d.updated}));
  await writeFile(app.dataFile('indice.json'), JSON.stringify(index));
  await app.page.reload();
  await startedUp(app.page);
  await toasts(app.page);
}

// Each conversation of "En mensajes" as its title and its snippets, the
// marked part in [brackets].
const hits = (page) => page.$$eval('#msgHits .htitle, #msgHits .hit, #msgHits .hmore', (els) =>
  els.map((e) => (e.matches('.hit') ?
      `  ${[...e.childNodes].map((n) => (n.nodeName === 'MARK' ? `[${n.textContent}]` : n.textContent)).join('')}` :
      e.textContent)));

describe('En mensajes', () => {
  test('after a pause, marked snippets by conversation; a click opens the message', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const now = Date.now();
      const long = Array.from({length: 40}, (_, i) => `Mensaje número ${i} sin nada`);
      long[31] = 'Aquí está la CANCIÓN <b>de cuna</b>\ncon su letra';
      await seed(app, [
        doc('n', 'Canciones', now, ['¿Sabes una cancion?', 'Sí: una canción.', 'Otra Canción', 'x', 'cancion 4']),
        doc('m', 'Larga', now - 1000, long),
        doc('v', 'Sin nada', now - 2000, ['Hola', 'Adiós']),
      ]);
      await page.fill('#search', 'CANCION');
      // The titles filter at once, the messages after the pause.
      assert.deepEqual(await texts(page, '#sessions .item > :first-child'), ['Canciones']);
      assert.equal(await page.isVisible('#msgHits'), false);
      await page.waitForSelector('#msgHits .hit');
      assert.deepEqual(await hits(page), [
        'Canciones', '  ¿Sabes una [cancion]?', '  Sí: una [canción].', '  Otra [Canción]',
        'y 1 mensaje más', 'Larga', '  Aquí está la [CANCIÓN] <b>de cuna</b> con su letra',
      ]);
      assert.equal(await page.textContent('#msgHits .grp'), 'En mensajes');
      assert.equal(await page.$('#msgHits b'), null, 'the snippet is text, escaped');
      assert.deepEqual(calls(app, 'sessions_search').map((a) => a.query), ['CANCION']);

      await page.click('#msgHits .hit:has-text("cuna")');
      await page.waitForFunction(() => S.sess.id === 'm');
      const shown = await page.evaluate(() => {
        const el = msgEl(31);
        const box = el.getBoundingClientRect();
        const chat = $('#chat').getBoundingClientRect();
        return {
          flash: el.classList.contains('flash'),
          // The scroll lands on whole pixels, the layout does not: the top
          // may stand a fraction of a pixel above the view.
          inView: Math.round(box.top) >= Math.round(chat.top) && box.bottom <= chat.bottom,
          marked: CSS.highlights.has('tovira-hit') ?
              [...CSS.highlights.get('tovira-hit')][0].toString() : null,
        };
      });
      assert.deepEqual(shown, {flash: true, inView: true, marked: 'CANCIÓN'});

      // Fewer than two characters take the group away; no match says so.
      await page.fill('#search', 'c');
      assert.equal(await page.isVisible('#msgHits'), false);
      await page.fill('#search', 'zzz');
      await page.waitForSelector('#msgHits .none');
      assert.deepEqual(await texts(page, '#msgHits .none'), ['Ningún mensaje lo menciona']);
      assert.deepEqual(await texts(page, '#sessions .none'), ['Sin resultados']);
      assert.deepEqual(app.errors, []);
    });
  });

  test('typing on cancels the search that runs, and only the last one is drawn', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      // Each document holds "perdida" but never "aguja perdida": all of
      // them are read whole, which keeps the first search busy.
      const filler = 'perdida en el pajar '.repeat(400);
      const docs = Array.from({length: 200},
                              (_, i) => doc(`s${i}`, `S${i}`, 1000 + i, Array(20).fill(filler)));
      docs.push(doc('z', 'La buena', 5000, ['una aguja perdida y hallada']));
      await seed(app, docs);
      await page.fill('#search', 'aguja perdida en');
      await until(() => calls(app, 'sessions_search').length === 1);
      await page.type('#search', 'x');
      await until(() => calls(app, 'cancel').length === 1);
      const [first] = calls(app, 'sessions_search');
      assert.deepEqual(calls(app, 'cancel'), [{id: first.id}]);
      const answer = app.log.find(([c, a]) => c === 'sessions_search' && a === first)[2];
      await page.fill('#search', 'aguja perdida');
      await page.waitForSelector('#msgHits .hit');
      assert.deepEqual(await hits(page), ['La buena', '  una [aguja perdida] y hallada']);
      // The log keeps a failed call's answer as undefined.
      assert.equal(await answer, undefined, 'the first search was stopped');
      assert.deepEqual(app.errors, []);
    });
  });
});
