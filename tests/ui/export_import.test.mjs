// Conversations out of Tovira and into it through the real bridge: the row
// menu's two exports, the data pane's export of everything and its import
// of ChatGPT's conversations.json, answered by the scripted dialogs.
import assert from 'node:assert/strict';
import {mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, texts, toastText, waitForStored} from './lib/page.mjs';
import {ROOT} from './lib/server.mjs';
import {calls, withRecorded} from './lib/recorded.mjs';

const CHATGPT = join(ROOT, 'tests/shared/import/chatgpt_conversations.json');
const SCRATCH = await mkdtemp(join(tmpdir(), 'tovira-exchange-'));
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
  await rm(SCRATCH, {recursive: true, force: true});
});

const file = (name) => join(SCRATCH, name);
const readJson = async (name) => JSON.parse(await readFile(file(name), 'utf8'));

async function importFromPane(page) {
  await page.evaluate(() => openSettings('datos'));
  await page.click('#importConv');
  return toastText(page);
}

async function rowMenu(page, title, item) {
  const row = page.locator('#sessions .item', {hasText: title});
  await row.hover();
  await row.locator('[data-smore]').click();
  await page.waitForSelector('#rowMenu.show');
  await page.click(`#rowMenu ${item}`);
}

describe('import and export', () => {
  test('ChatGPT\'s file imported once, listed by its dates, exported three ways', async () => {
    await writeFile(file('roto.json'), '[{"title":"x","mapping":{"a":{"parent":"b"},"b":{"parent":"a"}},"current_node":"a"}]');
    const answers =
        [file('roto.json'), CHATGPT, CHATGPT, file('a.md'), file('a.json'), file('todo.json')];
    await withRecorded({browser, dialogAnswers: answers}, async (app) => {
      const {page} = app;
      assert.equal(
          await importFromPane(page),
          'No reconozco este archivo: en la conversación «x» los mensajes no se enlazan ' +
              '(falta uno o forman un ciclo)');
      assert.deepEqual(calls(app, 'store_write'), [], 'a refused file writes nothing');

      assert.equal(await importFromPane(page), 'Importé 2 conversaciones');
      const index = await app.readStored('indice.json');
      assert.deepEqual(index.map((x) => x.title), ['Receta de arepas', 'Plan de viaje']);
      assert.equal(
          calls(app, 'store_write').filter((a) => a.rel === 'indice.json').length, 1,
          'the index is written once');
      assert.deepEqual(await texts(page, '#sessions .grp'), ['Anteriores']);
      assert.deepEqual(
          await texts(page, '#sessions .item > :first-child'), ['Receta de arepas', 'Plan de viaje']);

      assert.equal(await importFromPane(page), 'Esas conversaciones ya estaban en Tovira');
      assert.equal((await app.readStored('indice.json')).length, 2);
      await page.evaluate(() => closeSettings());

      // The menu's exports leave the open session as it was.
      const open = await page.evaluate(() => S.sess.id);
      await rowMenu(page, 'Receta de arepas', '[data-xmd]');
      assert.equal(await toastText(page), 'Exportado');
      assert.equal(
          await readFile(file('a.md'), 'utf8'),
          '# Receta de arepas\n\n**Tú**\n\n[imagen]\n\n¿Cómo hago arepas como las de la foto?\n\n' +
              '**gpt-4o**\n\nMezcla harina de maíz precocida, agua y sal.\n\n**Amasa** hasta que ' +
              'no se pegue.\n\n**Tú**\n\n¿Cuántas salen con 500 g?\n\n**gpt-4o-mini**\n\n' +
              'Unas seis arepas medianas.\n\n**Tú**\n\nGracias 🙌\n');
      assert.equal(calls(app, 'save_text').at(-1).name, 'Receta de arepas.md');
      await rowMenu(page, 'Receta de arepas', '[data-xjson]');
      assert.equal(await toastText(page), 'Exportado');
      assert.deepEqual(calls(app, 'conv_export').at(-1), {name: 'Receta de arepas.json', ids: [index[0].id]});
      const one = await readJson('a.json');
      assert.deepEqual(one.conversations, [await app.readStored(`sesiones/${index[0].id}.json`)]);
      assert.equal(await page.evaluate(() => S.sess.id), open);

      await page.evaluate(() => openSettings('datos'));
      await page.click('#exportAll');
      assert.equal(await toastText(page), 'Exportado');
      const all = await readJson('todo.json');
      assert.deepEqual(all.conversations.map((c) => c.title), ['Receta de arepas', 'Plan de viaje']);
      assert.equal(all.tovira, 'conversaciones');
      assert.deepEqual(app.errors, []);
    });
  });

  test('an imported conversation opens and goes on like any other', async () => {
    await withRecorded({browser, dialogAnswers: [CHATGPT, CHATGPT]}, async (app) => {
      const {page} = app;
      assert.equal(await importFromPane(page), 'Importé 2 conversaciones');
      // Stopped before its index was written, an import leaves documents
      // no entry lists: the same file again lists them.
      await writeFile(app.dataFile('indice.json'), '[]');
      await page.evaluate(() => loadIndex());
      assert.equal(await importFromPane(page), 'Esas conversaciones ya estaban en Tovira');
      assert.deepEqual(
          (await app.readStored('indice.json')).map((x) => x.title),
          ['Receta de arepas', 'Plan de viaje']);
      await page.evaluate(() => closeSettings());
      await page.click('#sessions .item:has-text("Plan de viaje")');
      await page.waitForFunction(() => S.sess.title === 'Plan de viaje');
      assert.deepEqual(
          await texts(page, '#msgs .msg .b, #msgs .msg.a p'),
          ['Tres días en Cartagena: ¿qué veo?', 'Día 1: la ciudad amurallada.', 'Día 2: las islas.']);
      app.ollama.chatScripts.push([{content: 'Día 3: el Castillo.'}, {done: {eval_count: 3}}]);
      await page.fill('#ta', '¿Y el tercero?');
      await page.press('#ta', 'Enter');
      await page.waitForFunction(() => !S.turn && S.sess.messages.length === 4);
      const sent = app.ollama.requests.filter((r) => r.path === '/api/chat').at(-1).body.messages;
      assert.deepEqual(sent.slice(1).map((m) => m.content), [
        'Tres días en Cartagena: ¿qué veo?', 'Día 1: la ciudad amurallada.\n\nDía 2: las islas.',
        '¿Y el tercero?'
      ]);
      const index =
          await waitForStored(app, 'indice.json', (x) => x[0].title === 'Plan de viaje');
      assert.equal(index[0].title, 'Plan de viaje', 'the conversation that went on leads the list');
      assert.equal(index.length, 2);
      assert.deepEqual(app.errors, []);
    });
  });
});
