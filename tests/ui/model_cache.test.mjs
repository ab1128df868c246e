// The details of the model files kept across starts: a start with nothing
// new asks nothing and paints complete; a changed file is asked again; a
// damaged or foreign document is ignored and replaced.
import assert from 'node:assert/strict';
import {writeFile} from 'node:fs/promises';
import {after, before, describe, test} from 'node:test';

import {llamaInfo, model} from './lib/fake_ollama.mjs';
import {launchBrowser, startedUp, waitForStored, withApp} from './lib/page.mjs';

const GiB = 1024 ** 3;
const CACHE = 'modelos-cache.json';
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const SHELF = [
  model('qwen3:8b', {size: 2 * GiB, caps: ['completion', 'thinking', 'tools'], params: '8.2B'}),
  model('Qwen3-INSTRUCT:4b', {size: GiB, caps: ['completion', 'thinking'], params: '4B'}),
  model('llava:7b',
        {size: 1.5 * GiB, caps: ['completion', 'vision'], info: llamaInfo({ctx: 4096})}),
  model('nomic-embed-text:latest', {size: GiB / 4, caps: ['embedding'], params: '137M'}),
];

// Every page start from here on notes whether a picker row was ever shown
// waiting for its details.
async function watchBusyRows(page) {
  await page.context().addInitScript(() => {
    window.__busyRows = 0;
    new MutationObserver(() => {
      window.__busyRows += document.querySelectorAll('#mlist .mrow[aria-busy]').length;
    }).observe(document, {childList: true, subtree: true});
  });
}

// Starts the page again over the same data folder and fake server; resolves
// to the /api/show requests of the new start.
async function restart(app) {
  const from = app.ollama.requests.length;
  await app.page.reload();
  await startedUp(app.page);
  return app.ollama.requests.slice(from)
      .filter((r) => r.path === '/api/show')
      .map((r) => r.body.model);
}

const records = (page) => page.evaluate(() => S.models);
const storedDigests = (doc) => Object.keys(doc.models).sort();
const digestsOf = (models) => [...new Set(models.map((m) => m.digest))].sort();

describe('stored model details', () => {
  test('a second start asks nothing; a changed file is asked again, a removed one dropped',
       async () => {
         await withApp({browser, settings: {}, models: [...SHELF]}, async (app) => {
           await startedUp(app.page);
           const first = await records(app.page);
           const doc = await waitForStored(app, CACHE, (d) => Object.keys(d.models).length === 4);
           assert.deepEqual(storedDigests(doc), digestsOf(SHELF));

           await watchBusyRows(app.page);
           assert.deepEqual(await restart(app), [], 'no detail asked again');
           assert.deepEqual(await records(app.page), first, 'the same records as when asked');
           assert.equal(
               await app.page.evaluate(() => window.__busyRows), 0, 'the picker painted complete');

           const pulled = {...SHELF[0], digest: `sha256:${'b'.repeat(64)}`};
           app.ollama.models = [pulled, SHELF[1], SHELF[2]];
           assert.deepEqual(await restart(app), ['qwen3:8b']);
           const now = await waitForStored(
               app, CACHE, (d) => storedDigests(d).join() === digestsOf(app.ollama.models).join());
           assert.deepEqual(storedDigests(now), digestsOf(app.ollama.models));
           assert.deepEqual(
               now.models[pulled.digest], doc.models[SHELF[0].digest], 'same details, new digest');
           assert.deepEqual(app.errors, []);
         });
       });

  test('a damaged or foreign document is ignored and replaced', async () => {
    await withApp({browser, settings: {}, models: SHELF.slice(0, 3)}, async (app) => {
      await startedUp(app.page);
      const good = await waitForStored(app, CACHE, (d) => Object.keys(d.models).length === 3);
      const first = await records(app.page);
      const llava = SHELF[2].digest;
      const cases = [
        // [what, document text, models asked again]
        ['not JSON', '{"version":1,"models":{', ['qwen3:8b', 'llava:7b', 'Qwen3-INSTRUCT:4b']],
        ['a list', '[1,2,3]', ['qwen3:8b', 'llava:7b', 'Qwen3-INSTRUCT:4b']],
        ['another version', JSON.stringify({...good, version: 2}),
         ['qwen3:8b', 'llava:7b', 'Qwen3-INSTRUCT:4b']],
        ['an entry of the wrong shape',
         JSON.stringify(
             {...good, models: {...good.models, [llava]: {caps: 'vision', ctxMax: '4096'}}}),
         ['llava:7b']],
      ];
      for (const [what, text, asked] of cases) {
        await writeFile(app.dataFile(CACHE), text);
        assert.deepEqual((await restart(app)).sort(), asked.sort(), what);
        assert.deepEqual(await records(app.page), first, what);
        const again = await waitForStored(
            app, CACHE, (d) => d.version === 1 && Array.isArray(d.models?.[llava]?.caps));
        assert.deepEqual(again, good, `${what}: written anew`);
      }
      assert.deepEqual(app.errors, []);
    });
  });
});
