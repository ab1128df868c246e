// Stored conversations: the session documents and the index written by real
// turns through a real bridge, reading them back, the sidebar's date groups
// and title filter, deleting, and damaged or foreign documents.
import assert from 'node:assert/strict';
import {readdir, readFile, writeFile} from 'node:fs/promises';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, startedUp, texts, toasts, waitForStored} from './lib/page.mjs';
import {DONE, say, withRecorded} from './lib/recorded.mjs';
import {answered, asked, storedSession} from './lib/stored.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// A stored session of one question and its answer.
function doc(id, title, updated, extra = {}) {
  return storedSession(id, title, updated, [asked(title), answered(`Sobre ${title}`)], extra);
}

// Writes files into the data directory as they are given (values as JSON,
// texts as they are) and reloads the page so that start-up reads them.
async function seed(app, files) {
  for (const [rel, value] of Object.entries(files)) {
    if (typeof value === 'string')
      await writeFile(app.dataFile(rel), value);
    else
      await app.bridge.call('store_write', {rel, value});
  }
  await app.page.reload();
  await startedUp(app.page);
  await toasts(app.page);  // start-up's toasts are not the test's
}

const sessionFiles = async (app) => (await readdir(app.dataFile('sesiones'))).sort();
// Group headers, and each item as its title and the line below it.
const listed = (page) => page.$$eval(
    '#sessRows > *',
    (els) => els.map(
        (e) =>
            (e.matches('.item') ? `${e.children[0].textContent} / ${e.children[1].textContent}` :
                                  e.textContent)));

describe('storing and reading back', () => {
  test('turns store documents and an index that agree, and a reload reopens them', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await say(app, 'Primera charla', 'Uno');
      const first = await page.evaluate(() => S.sess.id);
      await page.keyboard.press('Control+n');
      await say(app, 'Segunda charla', 'Dos');
      await say(app, 'Y algo más', 'Tres');
      const second = await page.evaluate(() => S.sess.id);
      // A session started and left empty is never written.
      await page.click('#newBtn');

      const index = await waitForStored(app, 'indice.json', (x) => x.length === 2);
      const docs = {};
      for (const id of [first, second]) docs[id] = await app.readStored(`sesiones/${id}.json`);
      assert.deepEqual(await sessionFiles(app), [`${first}.json`, `${second}.json`].sort());
      assert.deepEqual(index, [second, first].map((id) => {
        const d = docs[id];
        return {id, title: d.title, model: d.model, updated: d.updated};
      }));
      assert.deepEqual(
          [docs[first].title, docs[second].title], ['Primera charla', 'Segunda charla']);
      assert.equal(docs[second].messages.length, 4);

      await page.reload();
      await startedUp(page);
      const time = (d) =>
          new Date(d.updated).toLocaleTimeString('es-CO', {hour: '2-digit', minute: '2-digit'});
      assert.deepEqual(await listed(page), [
        'Hoy', `Segunda charla / llama3.2 · ${time(docs[second])}`,
        `Primera charla / llama3.2 · ${time(docs[first])}`
      ]);
      assert.equal(await page.$('#sessions .item.on'), null, 'a new session is open');
      await page.click(`#sessions [data-s="${first}"]`);
      await page.waitForFunction((id) => S.sess.id === id, first);
      assert.deepEqual(await page.evaluate(() => S.sess), docs[first]);
      assert.deepEqual(await texts(page, '#msgs .msg .b'), ['Primera charla']);
      assert.ok(await page.$(`#sessions .item.on[data-s="${first}"]`));

      // A later change moves the session back to the top.
      await say(app, 'Vuelvo', 'Cuatro');
      const moved = await waitForStored(app, 'indice.json', (x) => x[0].id === first);
      assert.deepEqual(moved.map((x) => x.id), [first, second]);
      assert.deepEqual(app.errors, []);
    });
  });

  test('opening follows an installed model, and waits for a running reply', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const now = Date.now();
      await seed(app, {
        'sesiones/q.json': doc('q', 'Con qwen', now, {model: 'qwen3:8b'}),
        'sesiones/n.json': doc('n', 'Con uno que ya no está', now - 1, {model: 'mistral:7b'}),
        'indice.json': [
          {id: 'q', title: 'Con qwen', model: 'qwen3:8b', updated: now},
          {id: 'n', title: 'Con uno que ya no está', model: 'mistral:7b', updated: now - 1},
        ],
      });
      await page.click('#sessions [data-s="n"]');
      await page.waitForFunction(() => S.sess.id === 'n');
      assert.equal(await page.evaluate(() => S.current), 'llama3.2');

      await page.click('#sessions [data-s="q"]');
      await page.waitForFunction(() => S.current === 'qwen3:8b' && !S.switching);
      const loads = app.ollama.requests.filter((r) => r.path === '/api/generate');
      assert.equal(loads.at(-1).body.model, 'qwen3:8b');
      assert.deepEqual(await toasts(page), [], 'loaded without a toast');

      app.ollama.chatScripts.push([{content: 'a'}, {hold: true}, {content: 'b'}, DONE]);
      await page.fill('#ta', 'Algo largo');
      await page.press('#ta', 'Enter');
      await page.waitForFunction(() => !!S.streamId);
      await page.click('#sessions [data-s="n"]');
      await page.keyboard.press('Control+n');
      assert.deepEqual(await toasts(page), [['Espera a que termine la respuesta', 'warn']]);
      assert.equal(await page.evaluate(() => S.sess.id), 'q');
      app.ollama.release();
      await page.waitForFunction(() => !S.streamId);
    });
  });
});

describe('the list', () => {
  // Tuesday 10 March 2026, 10:00 in the page's time zone (the host's, UTC here).
  const NOW = new Date(2026, 2, 10, 10, 0).getTime();
  const MIDNIGHT = new Date(2026, 2, 10).getTime();
  const DAY = 86400000;
  const cases = [
    [NOW, 'Hoy'], [MIDNIGHT, 'Hoy'], [MIDNIGHT - 60000, 'Ayer'],  // yesterday at 23:59
    [MIDNIGHT - DAY, 'Ayer'], [MIDNIGHT - DAY - 1, 'Esta semana'],
    [MIDNIGHT - 6 * DAY, 'Esta semana'], [MIDNIGHT - 6 * DAY - 1, 'Este mes'],
    [MIDNIGHT - 7 * DAY, 'Este mes'], [new Date(2026, 2, 1).getTime(), 'Este mes'],
    [new Date(2026, 1, 28, 23, 59).getTime(), 'Anteriores'],
    [new Date(2025, 2, 9).getTime(), 'Anteriores'],  // same month, last year
  ];

  test('date groups at their boundaries, with the time for today only', async () => {
    await withRecorded({browser, clock: true}, async (app) => {
      const {page} = app;
      await page.clock.setFixedTime(NOW);
      assert.deepEqual(
          await page.evaluate((ts) => ts.map((t) => groupOf(t)), cases.map((c) => c[0])),
          cases.map((c) => c[1]));
      // Three days back falls in the previous month and is still this week.
      await page.clock.setFixedTime(new Date(2026, 2, 2, 9).getTime());
      assert.equal(
          await page.evaluate((t) => groupOf(t), new Date(2026, 1, 27).getTime()), 'Esta semana');

      await page.clock.setFixedTime(NOW);
      await page.evaluate((cs) => {
        S.index = cs.map(([updated], i) => ({id: `s${i}`, title: `T${i}`, model: 'm', updated}));
        renderSessions();
      }, cases);
      assert.deepEqual(await listed(page), [
        'Hoy', 'T0 / m · 10:00 a. m.', 'T1 / m · 12:00 a. m.', 'Ayer', 'T2 / m', 'T3 / m',
        'Esta semana', 'T4 / m', 'T5 / m', 'Este mes', 'T6 / m', 'T7 / m', 'T8 / m', 'Anteriores',
        'T9 / m', 'T10 / m'
      ]);
    });
  });

  test('the filter searches titles only, trimmed and in any case', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const now = Date.now();
      await page.evaluate((now) => {
        S.index = [
          {id: 'a', title: 'Receta de PAN', model: 'llama3.2', updated: now},
          {id: 'b', title: 'pan integral', model: 'llama3.2', updated: now},
          {id: 'c', title: 'Python', model: 'panda:7b', updated: now},
          {id: 'd', model: 'llama3.2', updated: now},     // no title
          {id: 'e', title: 'Fechas', model: 'llama3.2'},  // no time
        ];
        renderSessions();
      }, now);
      const titles = () => texts(page, '#sessions .item > :first-child');
      const cases = [
        ['  pAn ', ['Receta de PAN', 'pan integral']],
        ['PYTHON', ['Python']],
        ['panda', []],
        ['título', ['Sin título']],
        ['   ', ['Receta de PAN', 'pan integral', 'Python', 'Sin título', 'Fechas']],
      ];
      for (const [query, want] of cases) {
        await page.fill('#search', query);
        assert.deepEqual(await titles(), want, JSON.stringify(query));
      }
      await page.fill('#search', 'nada así');
      assert.deepEqual(await listed(page), ['Sin resultados']);
      await page.fill('#search', '');
      await page.evaluate(() => {
        S.index = [];
        renderSessions();
      });
      assert.deepEqual(await listed(page), ['Tus conversaciones aparecerán aquí.']);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('deleting', () => {
  test('moves exactly one document out of the list and its index line', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const now = Date.now();
      const ids = ['a', 'b', 'c'];
      await seed(app, {
        ...Object.fromEntries(ids.map((id, k) => [`sesiones/${id}.json`, doc(id, id, now - k)])),
        'indice.json': ids.map((id, k) => ({id, title: id, model: 'llama3.2', updated: now - k})),
      });
      await page.click('#sessions [data-s="a"]');
      await page.waitForFunction(() => S.sess.id === 'a');
      const before = {};
      for (const id of ids)
        before[id] = await readFile(app.dataFile(`sesiones/${id}.json`), 'utf8');

      // Nothing is asked: the session goes to the trash, and the toast can
      // bring it back (tests/ui/trash.test.mjs).
      await page.hover('#sessions [data-s="b"]');
      await page.click('#sessions [data-sdel="b"]');
      assert.deepEqual(await toasts(page, 1), [['Sesión movida a la papelera', 'ok']]);
      assert.equal(await page.isVisible('#ask'), false);
      assert.equal(await page.evaluate(() => S.sess.id), 'a', 'the click did not open it');
      await waitForStored(app, 'indice.json', (x) => x.length === 2);
      assert.deepEqual(await sessionFiles(app), ['a.json', 'c.json']);
      assert.deepEqual((await app.readStored('indice.json')).map((x) => x.id), ['a', 'c']);
      for (const id of ['a', 'c'])
        assert.equal(await readFile(app.dataFile(`sesiones/${id}.json`), 'utf8'), before[id]);
      assert.equal(await page.evaluate(() => S.sess.id), 'a', 'the open session stays');
      assert.deepEqual(await texts(page, '#sessions .item > :first-child'), ['a', 'c']);

      // Deleting the open one opens a new empty session.
      await page.hover('#sessions [data-s="a"]');
      await page.click('#sessions [data-sdel="a"]');
      await page.waitForFunction(() => S.sess.id !== 'a' && !S.sess.messages.length);
      assert.deepEqual(await sessionFiles(app), ['c.json']);
      assert.equal(await page.$('#sessions .item.on'), null);
    });
  });

  test('the open session cannot be deleted while its reply runs', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await say(app, 'Guardada', 'Sí');
      const id = await page.evaluate(() => S.sess.id);
      app.ollama.chatScripts.push([{content: 'a'}, {hold: true}, {content: 'b'}, DONE]);
      await page.fill('#ta', 'Otra');
      await page.press('#ta', 'Enter');
      await page.waitForFunction(() => !!S.streamId);
      await page.hover(`#sessions [data-s="${id}"]`);
      await page.click(`#sessions [data-sdel="${id}"]`);
      assert.deepEqual(await toasts(page), [['Espera a que termine la respuesta', 'warn']]);
      assert.equal(await page.isVisible('#ask'), false, 'nothing is asked');
      app.ollama.release();
      const stored =
          await waitForStored(app, `sesiones/${id}.json`, (s) => s.messages.length === 4);
      assert.equal(stored.messages[3].content, 'ab');
      assert.deepEqual((await app.readStored('indice.json')).map((x) => x.id), [id]);
    });
  });
});

describe('damaged and foreign documents', () => {
  test('a damaged index is rebuilt from the documents and never overwrites them', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const now = Date.now();
      await seed(app, {
        'sesiones/old.json': doc('old', 'Antigua', now - 5000),
        'sesiones/new.json': doc('new', 'Reciente', now - 1000),
        'sesiones/foreign.json': {hola: 'no soy una sesión'},
        'sesiones/nolist.json': {id: 'nolist', title: 'Sin mensajes', messages: 'x'},
        'sesiones/broken.json': '{"id": "broken", "messages": [',
        'indice.json': '[{"id": "old", "title": "Antig',
      });
      assert.deepEqual(
          await texts(page, '#sessions .item > :first-child'), ['Reciente', 'Antigua']);
      assert.equal(
          await readFile(app.dataFile('indice.json'), 'utf8'), '[{"id": "old", "title": "Antig',
          'nothing is written at start-up');

      await say(app, 'Nueva', 'Ok');
      const id = await page.evaluate(() => S.sess.id);
      const index = await waitForStored(app, 'indice.json', (x) => x.length === 3);
      assert.deepEqual(index.map((x) => x.id), [id, 'new', 'old']);
      assert.deepEqual(
          index[1], {id: 'new', title: 'Reciente', model: 'llama3.2', updated: now - 1000});
      assert.equal(
          await readFile(app.dataFile('sesiones/broken.json'), 'utf8'),
          '{"id": "broken", "messages": [');
      assert.deepEqual(await app.readStored('sesiones/foreign.json'), {hola: 'no soy una sesión'});
      assert.deepEqual(app.errors, []);
    });
  });

  test(
      'unreadable documents and odd index entries break neither the list nor the page',
      async () => {
        await withRecorded({browser}, async (app) => {
          const {page} = app;
          const now = Date.now();
          await seed(app, {
            'sesiones/ok.json': doc('ok', 'Buena', now),
            'sesiones/foreign.json': {hola: 1},
            'sesiones/nolist.json': {id: 'nolist', title: 'Sin lista'},
            'sesiones/badmsg.json': {id: 'badmsg', messages: [null]},
            'indice.json': [
              null, 7, {title: 'sin id'},
              {id: 'ok', title: 'Buena', model: 'llama3.2', updated: now},
              {id: 'foreign', title: 'Ajena', updated: now}, {id: 'nolist'},
              {id: 'badmsg', title: 5}, {id: 'missing', title: 'Borrada afuera', updated: 'ayer'}
            ],
          });
          assert.deepEqual(
              await texts(page, '#sessions .item > :first-child'),
              ['Buena', 'Ajena', 'Sin título', 'Sin título', 'Borrada afuera']);
          const open = await page.evaluate(() => S.sess.id);
          for (const id of ['foreign', 'nolist', 'badmsg', 'missing']) {
            await page.click(`#sessions [data-s="${id}"]`);
            assert.deepEqual(await toasts(page, 1), [['No encontré esa sesión', 'bad']], id);
            assert.equal(await page.evaluate(() => S.sess.id), open, `${id} is not opened`);
          }
          await page.fill('#search', 'borrada');
          assert.deepEqual(await texts(page, '#sessions .grp'), ['Anteriores']);
          assert.deepEqual(await texts(page, '#sessions .item > :first-child'), ['Borrada afuera']);
          await page.fill('#search', '');
          await page.click('#sessions [data-s="ok"]');
          await page.waitForFunction(() => S.sess.id === 'ok');
          assert.deepEqual(await texts(page, '#msgs .msg .b'), ['Buena']);
          assert.deepEqual(app.errors, []);
        });
      });
});

describe('a long history', () => {
  // Tuesday 10 March 2026, 10:00 in the page's time zone (the host's).
  const NOW = new Date(2026, 2, 10, 10, 0).getTime();
  const DAY = 86400000;
  const WORDS = ['Receta de PAN', 'python', 'Jardín', 'jardin', 'Factura', 'ÁRBOL', 'viaje'];

  // 1,500 entries newest first over about two months, with odd ones among
  // them: no title, a title that is not text, no time (it falls among the
  // oldest, so its group header comes back after it).
  function history() {
    return Array.from({length: 1500}, (_, i) => {
      const x = {
        id: `h${i}`,
        title: `${WORDS[i % WORDS.length]} ${i}`,
        model: 'm',
        updated: NOW - i * (DAY / 24)
      };
      if (i % 211 === 5) delete x.title;
      if (i % 307 === 9) x.title = 42;
      if (i % 401 === 7) delete x.updated;
      return x;
    });
  }

  // The list as it should read, made plainly from the index: the titles
  // containing the trimmed lower-case query, in index order, with a group
  // header each time the date group changes.
  function reference(index, query) {
    const now = new Date(NOW);
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
    const month = new Date(now.getFullYear(), now.getMonth(), 1).getTime();
    const group = (t) =>
        (t >= midnight               ? 'Hoy' :
             t >= midnight - DAY     ? 'Ayer' :
             t >= midnight - 6 * DAY ? 'Esta semana' :
             t >= month              ? 'Este mes' :
                                       'Anteriores');
    const title = (x) => (typeof x.title === 'string' ? x.title : 'Sin título');
    const q = query.trim().toLowerCase();
    const rows = [];
    let prev = '';
    for (const x of index.filter((e) => title(e).toLowerCase().includes(q))) {
      const g = group(Number(x.updated) || 0);
      if (g !== prev) rows.push(`# ${g}`);
      prev = g;
      rows.push(title(x));
    }
    return rows.length ? rows : ['Sin resultados'];
  }

  // In the page: the list scrolled from top to bottom two views at a time
  // (the rows drawn reach a view beyond it), each row read where it stands
  // once the rows drawn cover the view. Rows must follow one another without
  // gap or overlap down to the end.
  async function scrolledThrough() {
    const box = document.getElementById('sessions');
    const rows = document.getElementById('sessRows');
    const covered = () => {
      const view = box.getBoundingClientRect();
      const first = rows.firstElementChild.getBoundingClientRect();
      const last = rows.lastElementChild.getBoundingClientRect();
      return first.top <= view.top + 1 &&
          (last.bottom >= view.bottom - 1 || rows.style.paddingBottom === '0px');
    };
    const seen = new Map();
    box.scrollTop = 0;
    for (;;) {
      for (let i = 0; i < 200 && !covered(); i++) await new Promise((r) => setTimeout(r, 10));
      const base = rows.getBoundingClientRect().top;
      for (const el of rows.children) {
        const r = el.getBoundingClientRect();
        const text = el.matches('.grp') ? `# ${el.textContent}` :
            el.matches('.item') ? el.firstElementChild.textContent :
                                  el.textContent;
        seen.set(Math.round(r.top - base), [text, Math.round(r.height)]);
      }
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
      box.scrollTop += 2 * box.clientHeight;
    }
    const tops = [...seen.keys()].sort((a, b) => a - b);
    let end = 0;
    for (const top of tops) {
      if (top !== end) return {gap: `a row at ${top} px where one ended at ${end} px`};
      end = top + seen.get(top)[1];
    }
    if (end !== Math.round(rows.getBoundingClientRect().height))
      return {gap: `the rows end at ${end} px of ${rows.getBoundingClientRect().height}`};
    return {rows: tops.map((t) => seen.get(t)[0])};
  }

  test('the filter and scrolling show exactly the rows of the whole index', async () => {
    await withRecorded({browser, clock: true}, async (app) => {
      const {page} = app;
      await page.clock.setFixedTime(NOW);
      const index = history();
      await page.evaluate((list) => {
        S.index = list;
        renderSessions();
      }, index);
      assert.ok(
          await page.$$eval('#sessRows > *', (els) => els.length) < 120,
          'only the rows near the view are drawn');
      const check = async (query) => assert.deepEqual(
          await page.evaluate(scrolledThrough), {rows: reference(index, query)},
          JSON.stringify(query));
      await check('');
      // Typed one key at a time, each narrowing the last result, then
      // shortened and replaced.
      await page.locator('#search').pressSequentially('jard');
      await check('jard');
      await page.locator('#search').pressSequentially('ín');
      await check('jardín');
      await page.press('#search', 'Backspace');
      await page.press('#search', 'Backspace');
      await page.press('#search', 'Backspace');
      await check('jar');
      for (const query of ['  PYTHON 1', 'árbol', 'sin título', '42', 'nada así', '']) {
        await page.fill('#search', query);
        await check(query);
      }
      assert.deepEqual(app.errors, []);
    });
  });

  test('rows far down open and delete, and neither that nor a turn redraws the list', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const now = Date.now();
      const index = Array.from(
          {length: 1500},
          (_, i) =>
              ({id: `h${i}`, title: `Charla ${i}`, model: 'llama3.2', updated: now - i * 3600000}));
      await seed(app, {
        'sesiones/h1498.json': doc('h1498', 'Charla 1498', index[1498].updated),
        'sesiones/h1499.json': doc('h1499', 'Charla 1499', index[1499].updated),
        'indice.json': index,
      });
      await page.$eval('#sessions', (box) => {
        box.scrollTop = box.scrollHeight;
      });
      const last = '#sessions [data-s="h1499"]';
      await page.waitForSelector(last);
      // Every row drawn now is marked: a row drawn again would lose it.
      const mark = () => page.$$eval('#sessRows > *', (els) => els.forEach((e) => {
        e.mark = true;
      }));
      const redrawn = () => page.$$eval(
          '#sessRows > *',
          (els) => els.filter((e) => !e.mark).map((e) => (e.firstElementChild ?? e).textContent));
      await mark();
      await page.click('#sessions [data-s="h1498"]');
      await page.waitForFunction(() => S.sess.id === 'h1498');
      assert.deepEqual(await texts(page, '#msgs .msg .b'), ['Charla 1498']);
      assert.deepEqual(await texts(page, '#sessions .item.on > :first-child'), ['Charla 1498']);
      assert.deepEqual(await redrawn(), [], 'opening only moves the highlight');

      await page.hover(last);
      await page.click('#sessions [data-sdel="h1499"]');
      assert.equal(await page.evaluate(() => S.sess.id), 'h1498', 'the click did not open it');
      // Deleting moves it to the trash at once, without asking.
      const stored = await waitForStored(app, 'indice.json', (x) => x.length === 1499);
      assert.equal(stored.at(-1).id, 'h1498');
      assert.deepEqual(await sessionFiles(app), ['h1498.json']);
      assert.equal(await page.$(last), null);
      assert.deepEqual(
          await texts(page, '#sessions .item:last-child > :first-child'), ['Charla 1498']);

      // Another query's rows are shown from their first.
      await page.fill('#search', 'charla 1');
      const [head, first] = await listed(page);
      assert.deepEqual([head, first.split(' / ')[0]], ['Hoy', 'Charla 1']);
      await page.fill('#search', '');

      // The first turn moves the session to the top; a later one changes
      // its row alone.
      await say(app, 'Vuelvo', 'Uno');
      await waitForStored(app, 'indice.json', (x) => x[0].id === 'h1498' && x[0].updated > now);
      await page.waitForSelector('#sessRows > .item.on:nth-child(2)');
      await mark();
      const before = (await app.readStored('indice.json'))[0].updated;
      await say(app, 'Otra vez', 'Dos');
      await waitForStored(app, 'indice.json', (x) => x[0].updated > before);
      await page.waitForFunction(() => !document.querySelector('#sessRows > .item').mark);
      assert.deepEqual(await redrawn(), ['Charla 1498']);
      assert.deepEqual(app.errors, []);
    });
  });
});
