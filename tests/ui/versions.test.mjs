// Kept versions of a repeated reply: "Repetir" keeps the earlier reply, the
// pager goes through them, the version shown is the one the conversation
// goes on from, and the stored document still reads as an ordinary session
// to a page that knows nothing of versions.
import assert from 'node:assert/strict';
import {mkdir, writeFile} from 'node:fs/promises';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {FakeProviders} from './lib/fake_provider.mjs';
import {launchBrowser, startedUp, waitForStored, withApp} from './lib/page.mjs';
import {DONE, say, withRecorded} from './lib/recorded.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const pager = (page) => page.evaluate(() => {
  const p = $('#msgs .msg.a[data-i="1"] .vpager');
  return p && [p.querySelector('span').textContent, ...[...p.querySelectorAll('button')].map((b) => b.disabled)];
});
const shown = (page) => page.evaluate(() => $('#msgs .msg.a[data-i="1"] p').textContent);

async function repeat(app, reply) {
  const {page} = app;
  app.ollama.chatScripts.push([{content: reply}, DONE]);
  const before = await page.evaluate(() => S.sess.messages[1]);
  await page.click('#msgs [data-retry]');
  await page.waitForFunction((b) => !S.turn && S.sess.messages[1] !== b && S.sess.messages[1].stats, before);
}

async function page1(app, step) {
  await app.page.click(`#msgs .msg.a[data-i="1"] [data-ver="${step}"]`);
}

const lastSent = (app) =>
    app.ollama.requests.filter((r) => r.path === '/api/chat').at(-1).body.messages;

// A stored session whose reply has versions, as this page writes it.
const WITH_VERSIONS = {
  id: 'v1', title: 'Con versiones', model: 'llama3.2', created: 1, updated: Date.now(), cut: 0,
  summary: '', ctx: {prompt: 0, eval: 0}, numCtx: 8192,
  messages: [
    {role: 'user', content: 'Pregunta', images: [], files: []},
    {role: 'assistant', model: 'llama3.2', content: 'Segunda', thinking: '',
     stats: {tps: 1, tokens: 1, where: 'GPU'}, shownVersion: 1,
     versions: [{model: 'llama3.2', content: 'Primera', thinking: ''},
                {model: 'llama3.2', content: 'Tercera', thinking: ''}]},
  ],
};

async function storeSession(app, s) {
  await mkdir(app.dataFile('sesiones'), {recursive: true});
  await writeFile(app.dataFile(`sesiones/${s.id}.json`), JSON.stringify(s));
  await writeFile(app.dataFile('indice.json'),
                  JSON.stringify([{id: s.id, title: s.title, model: s.model, updated: s.updated}]));
}

async function openStored(page, id) {
  await page.evaluate(() => loadIndex());
  await page.click(`#sessions [data-s="${id}"]`);
  await page.waitForFunction((i) => S.sess.id === i, id);
}

describe('kept versions', () => {
  test('repeating twice keeps three; the pager and the next turn use the shown one', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await say(app, 'Cuenta un chiste', 'Uno');
      assert.equal(await pager(page), null, 'one reply, no pager');
      await repeat(app, 'Dos');
      assert.deepEqual(await pager(page), ['2/2', false, true]);
      await repeat(app, 'Tres');
      assert.deepEqual(await pager(page), ['3/3', false, true]);
      assert.equal(await shown(page), 'Tres');
      assert.equal(await page.evaluate(() => S.sess.messages.length), 2);
      // The repeat asked the same question with the same history.
      assert.deepEqual(lastSent(app).slice(1).map((m) => m.content), ['Cuenta un chiste']);

      await page1(app, -1);
      assert.deepEqual([await pager(page), await shown(page)], [['2/3', false, false], 'Dos']);
      await page1(app, -1);
      assert.deepEqual([await pager(page), await shown(page)], [['1/3', true, false], 'Uno']);
      await page1(app, 1);
      assert.deepEqual([await pager(page), await shown(page)], [['2/3', false, false], 'Dos']);
      const id = await page.evaluate(() => S.sess.id);
      const stored =
          await waitForStored(app, `sesiones/${id}.json`, (d) => d.messages[1].content === 'Dos');
      assert.equal(stored.messages[1].content, 'Dos', 'the shown version is the message itself');
      assert.deepEqual(
          [stored.messages[1].shownVersion, stored.messages[1].versions.map((v) => v.content)],
          [1, ['Uno', 'Tres']]);

      await say(app, '¿Otro?', 'Cuatro');
      assert.deepEqual(
          lastSent(app).slice(1).map((m) => m.content), ['Cuenta un chiste', 'Dos', '¿Otro?']);

      await page.reload();
      await startedUp(page);
      await openStored(page, id);
      assert.deepEqual([await pager(page), await shown(page)], [['2/3', false, false], 'Dos']);
      // Editing the question goes back before the reply, versions and all.
      await page.evaluate(() => {
        rewind(0);
      });
      await page.click('#askYes');
      await page.waitForFunction(() => S.sess.messages.length === 0);
      assert.equal(await page.inputValue('#ta'), 'Cuenta un chiste');
      assert.deepEqual(app.errors, []);
    });
  });

  test('a document from before versions opens and repeats into a pager', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const old = structuredClone(WITH_VERSIONS);
      delete old.messages[1].versions;
      delete old.messages[1].shownVersion;
      old.id = 'viejo';
      await storeSession(app, old);
      await openStored(page, 'viejo');
      assert.deepEqual([await pager(page), await shown(page)], [null, 'Segunda']);
      await repeat(app, 'Nueva');
      assert.deepEqual([await pager(page), await shown(page)], [['2/2', false, true], 'Nueva']);
      assert.deepEqual(app.errors, []);
    });
  });

  test('a page that knows nothing of versions reads the shown one and goes on from it', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await page.route('**/ext/versions.js', (r) => r.abort());
      await page.reload();
      await startedUp(page);
      assert.equal(await page.evaluate(() => typeof allVersions), 'undefined');
      await storeSession(app, WITH_VERSIONS);
      await openStored(page, 'v1');
      assert.deepEqual([await pager(page), await shown(page)], [null, 'Segunda']);
      await say(app, 'Y luego', 'Listo');
      assert.deepEqual(lastSent(app).slice(1).map((m) => m.content), ['Pregunta', 'Segunda', 'Y luego']);
      const stored =
          await waitForStored(app, 'sesiones/v1.json', (d) => d.messages.length === 4);
      assert.equal(stored.messages.length, 4);
      assert.equal(stored.messages[1].versions.length, 2, 'the versions ride along untouched');
      // The same document in the page that knows them: the pager is back.
      await page.unroute('**/ext/versions.js');
      await page.reload();
      await startedUp(page);
      await openStored(page, 'v1');
      assert.deepEqual([await pager(page), await shown(page)], [['2/3', false, false], 'Segunda']);
      await page1(app, 1);
      assert.equal(await shown(page), 'Tercera');
    });
  });

  test('a repeat the cloud hands over to this computer still keeps the earlier reply', async () => {
    const fake = await new FakeProviders().start();
    try {
      await withApp({
        browser,
        routes: fake.routes(),
        keys: {groq: 'k-groq-0123456789'},
        models: [model('llama3.2:3b', {size: 1024 ** 3})],
        settings: {lastModel: 'cloud:auto', lastLocal: 'llama3.2:3b'},
      }, async (app) => {
        const {page} = app;
        await startedUp(page);
        await page.waitForFunction(() => S.current === 'cloud:auto');
        await page.fill('#ta', 'Hola');
        await page.press('#ta', 'Enter');
        await page.waitForFunction(() => !S.turn && S.sess.messages[1]?.stats);
        fake.script('groq', {status: 429, message: 'quota'});
        app.ollama.chatScripts.push([{content: 'Desde tu equipo'}, DONE]);
        await page.click('#msgs [data-retry]');
        await page.waitForFunction(
            () => !S.turn && !S.switching && S.sess.messages[1].content === 'Desde tu equipo' &&
                S.sess.messages[1].stats);
        assert.deepEqual(await page.evaluate(() => S.sess.messages[1].versions.map((v) => v.content)),
                         ['Hola desde groq']);
        assert.deepEqual(await pager(page), ['2/2', false, true]);
        assert.deepEqual(app.errors, []);
      });
    } finally {
      await fake.close();
    }
  });
});
