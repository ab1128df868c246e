// The trash against a real bridge: a deleted session moves to "papelera/"
// and "Deshacer" brings it back; the "Papelera" dialog restores, deletes for
// good and empties; start-up drops what is older than 30 days and lists what
// the disk holds; the data pane's wipe empties the trash too.
import assert from 'node:assert/strict';
import {readdir, rename, writeFile} from 'node:fs/promises';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, startedUp, texts, toasts, waitForStored} from './lib/page.mjs';
import {withRecorded} from './lib/recorded.mjs';
import {answered, asked, storedSession} from './lib/stored.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const DAY = 86400000;

function doc(id, updated) {
  return storedSession(id, `Charla ${id}`, updated, [asked(`Hola ${id}`), answered(`Respuesta ${id}`)]);
}

// Sessions a, b, c (newest first) stored with their index, and the page
// reloaded to read them.
async function seed(app, extra = async () => {}) {
  const now = Date.now();
  const ids = ['a', 'b', 'c'];
  for (const [k, id] of ids.entries())
    await app.bridge.call('store_write', {rel: `sesiones/${id}.json`, value: doc(id, now - k * 1000)});
  await app.bridge.call('store_write', {
    rel: 'indice.json',
    value: ids.map((id, k) => ({id, title: `Charla ${id}`, model: 'llama3.2', updated: now - k * 1000})),
  });
  await extra(now);
  await app.page.reload();
  await startedUp(app.page);
  await toasts(app.page);
}

const files = async (app, dir) => (await readdir(app.dataFile(dir)).catch(() => [])).sort();
const listed = (page) => texts(page, '#sessions .item > :first-child');
const trashed = (page) => texts(page, '#trashList .tname > :first-child');

async function remove(page, id) {
  await page.hover(`#sessions [data-s="${id}"]`);
  await page.click(`#sessions [data-sdel="${id}"]`);
}

describe('deleting and undoing', () => {
  test('the open session goes to the trash and "Deshacer" reopens it', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await seed(app);
      await page.click('#sessions [data-s="b"]');
      await page.waitForFunction(() => S.sess.id === 'b');
      await remove(page, 'b');
      assert.deepEqual(await toasts(page, 1), [['Sesión movida a la papelera', 'ok']]);
      await page.waitForFunction(() => S.sess.id !== 'b' && !S.sess.messages.length);
      assert.deepEqual(await listed(page), ['Charla a', 'Charla c']);
      assert.deepEqual(await files(app, 'sesiones'), ['a.json', 'c.json']);
      const [inTrash] = await files(app, 'papelera');
      assert.match(inTrash, /^\d+-b\.json$/);
      assert.deepEqual((await app.readStored('indice.json')).map((x) => x.id), ['a', 'c']);

      assert.equal(await page.textContent('#toastAct'), 'Deshacer');
      await page.click('#toastAct');
      await page.waitForFunction(() => S.sess.id === 'b');
      assert.deepEqual(await listed(page), ['Charla a', 'Charla b', 'Charla c']);
      assert.deepEqual(await texts(page, '#msgs .msg .b'), ['Hola b']);
      assert.deepEqual(await files(app, 'sesiones'), ['a.json', 'b.json', 'c.json']);
      assert.deepEqual(await files(app, 'papelera'), []);
      assert.deepEqual((await app.readStored('indice.json')).map((x) => x.id), ['a', 'b', 'c']);
      assert.equal(await page.$('#toast.show'), null, 'the toast went away');

      // Another toast takes the button away.
      await remove(page, 'c');
      await toasts(page, 1);
      await page.evaluate(() => toast('Otra cosa'));
      assert.equal(await page.isVisible('#toastAct'), false);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('the Papelera dialog', () => {
  test('restores, deletes for good and empties, asking first', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await seed(app);
      for (const id of ['c', 'a', 'b']) {
        await remove(page, id);
        await toasts(page, 1);
      }
      assert.deepEqual(await listed(page), []);
      await page.click('#trashBtn');
      await page.waitForSelector('#dlgTrash.show');
      assert.deepEqual(await trashed(page), ['Charla b', 'Charla a', 'Charla c']);
      assert.match(await page.textContent('#trashList .tname > :nth-child(2)'),
                   /^Borrada el .+ · quedan 30 días$/);

      await page.click('#trashList [data-trestore="a"]');
      await page.waitForFunction(() => S.index.length === 1);
      assert.deepEqual(await toasts(page, 1), [['Sesión restaurada', 'ok']]);
      assert.deepEqual(await trashed(page), ['Charla b', 'Charla c']);
      assert.deepEqual(await listed(page), ['Charla a']);

      await page.click('#trashList [data-tforget="b"]');
      assert.equal(await page.textContent('#askT'), '¿Borrar para siempre?');
      await page.click('#askNo');
      assert.deepEqual(await trashed(page), ['Charla b', 'Charla c']);
      await page.click('#trashList [data-tforget="b"]');
      await page.click('#askYes');
      await page.waitForFunction(() => S.trash.length === 1);
      assert.deepEqual(await trashed(page), ['Charla c']);
      assert.equal((await files(app, 'papelera')).length, 1);

      await page.click('#trashEmpty');
      assert.deepEqual(
          [await page.textContent('#askT'), await page.textContent('#askP')],
          ['¿Vaciar la papelera?', 'Se borra 1 sesión para siempre. No se puede deshacer.']);
      await page.click('#askYes');
      await page.waitForSelector('#trashList .tnone');
      assert.equal(await page.textContent('#trashList'), 'La papelera está vacía.');
      assert.equal(await page.isDisabled('#trashEmpty'), true);
      assert.deepEqual(await files(app, 'papelera'), []);
      assert.deepEqual(await files(app, 'sesiones'), ['a.json']);
      await page.click('#trashDone');
      assert.equal(await page.$('#dlgTrash.show'), null);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('start-up and the wipe', () => {
  test('old deletions go, a crash between move and index is settled, the wipe empties all', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await seed(app, async (now) => {
        // b was moved to the trash and the app died before the index was
        // written; an old deletion is past its 30 days; c came back from
        // the trash and lost its line.
        await app.bridge.call('store_write', {rel: `papelera/${now - 31 * DAY}-viejo.json`, value: doc('viejo', 1)});
        await app.bridge.call('store_write', {rel: `papelera/${now - 29 * DAY}-reciente.json`, value: doc('reciente', 2)});
        await rename(app.dataFile('sesiones/b.json'), app.dataFile(`papelera/${now}-b.json`));
        const index = await app.readStored('indice.json');
        await writeFile(app.dataFile('indice.json'), JSON.stringify(index.filter((x) => x.id !== 'c')));
      });
      assert.deepEqual(await listed(page), ['Charla a', 'Charla c']);
      await page.click('#trashBtn');
      await page.waitForSelector('#dlgTrash.show');
      assert.deepEqual(await trashed(page), ['Charla b', 'Charla reciente']);
      assert.equal(
          await page.textContent('#trashList .trow:nth-child(2) .tname > :nth-child(2)'),
          `Borrada el ${await page.evaluate((t) => dayFmt.format(t), Date.now() - 29 * DAY)} · queda 1 día`);
      await page.click('#trashDone');

      await page.evaluate(() => openSettings('datos'));
      await page.click('#wipe');
      await page.click('#askYes');
      await waitForStored(app, 'indice.json', (x) => x.length === 0);
      await page.waitForFunction(async () => (await bridge.invoke('trash_list')).length === 0);
      assert.deepEqual(await files(app, 'sesiones'), []);
      assert.deepEqual(await files(app, 'papelera'), []);
      assert.deepEqual(app.errors, []);
    });
  });
});
