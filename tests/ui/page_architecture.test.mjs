// The page's architecture as a newcomer reads it: each seam's chain of
// wrappers as the core's comments list it, the native failure texts the
// page tells apart against the table both sides' tests share, and the
// agent's turn taking the core's thinking field and statistics.
import assert from 'node:assert/strict';
import {mkdtemp, readdir, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {launchBrowser, startedUp, texts, withApp} from './lib/page.mjs';
import {ROOT} from './lib/server.mjs';

const GiB = 1024 ** 3;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// Each seam (a function whose comment starts "Seam"), of the core or of an
// extension that others extend, with the extension files its comment
// names, in order.
async function seamComments() {
  const out = {};
  for (const part of ['ui/core', 'ui/ext']) {
    const dir = join(ROOT, part);
    for (const file of (await readdir(dir)).filter((f) => f.endsWith('.js'))) {
      const text = await readFile(join(dir, file), 'utf8');
      const seam = /\/\/ Seam[^\n]*\n((?:\/\/[^\n]*\n)*)(?:async )?function (\w+)/g;
      for (const [whole, , name] of text.matchAll(seam)) {
        assert.ok(!(name in out), `${name} is declared a seam twice`);
        out[name] = [...whole.matchAll(/ext\/\w+\.js/g)].map((m) => m[0]);
      }
    }
  }
  return out;
}

describe('seams', () => {
  test('every chain is the one its seam comment lists, in wrapping order', async () => {
    await withApp({browser, models: [model('llama3.2:latest', {size: GiB})]}, async (app) => {
      await startedUp(app.page);
      const chains = await app.page.evaluate(() => SEAMS);
      const comments = await seamComments();
      for (const name of Object.keys(chains))
        assert.ok(name in comments, `${name} is wrapped but its definition names no seam`);
      for (const [name, listed] of Object.entries(comments))
        assert.deepEqual(chains[name] || [], listed, name);
      // The turn's two seams, spelled out: the agent chooses before the
      // core, the cloud before the agent, a reading of documents that do
      // not fit before all of them; nobody wraps stop.
      assert.deepEqual(chains.send, ['ext/agent.js', 'ext/cloud_view.js', 'ext/doc_reading.js']);
      assert.equal(chains.stop, undefined);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('native failure texts', () => {
  test('the page tells them apart by the texts of the shared table', async () => {
    const table =
        JSON.parse(await readFile(join(ROOT, 'tests/shared/native_error_texts.json'), 'utf8'));
    await withApp({browser}, async (app) => {
      await startedUp(app.page);
      assert.deepEqual(await app.page.evaluate(() => ({...NATIVE_ERRORS})), table);
    });
  });
});

describe('the agent turn', () => {
  test(
      'gpt-oss gets the level as text, and a closing record without a duration 0 tok/s',
      async () => {
        const root = await mkdtemp(join(tmpdir(), 'tovira-arq-'));
        try {
          await withApp({
            browser,
            settings: {lastModel: 'gpt-oss:20b', think: 3},
            models: [model('gpt-oss:20b', {size: GiB, caps: ['completion', 'thinking', 'tools']})],
            loaded: ['gpt-oss:20b'],
            dialogAnswers: [root],
          }, async (app) => {
            const {page} = app;
            await startedUp(page);
            await page.click('#folderBtn');
            await page.waitForFunction(() => S.sess.folder);
            app.ollama.chatScripts.push([{content: 'Hecho.'}, {done: {eval_count: 40}}]);
            await page.fill('#ta', 'Hola');
            await page.press('#ta', 'Enter');
            await page.waitForFunction(() => !S.turn && S.sess.messages.at(-1)?.stats);
            const sent = app.ollama.requests.filter((r) => r.path === '/api/chat');
            assert.equal(sent.length, 1);
            assert.equal(sent[0].body.think, 'high');
            assert.ok(sent[0].body.tools.length, 'the agent turn');
            assert.deepEqual(
                await texts(page, '#msgs .msg.a .meta > span'),
                ['0 tok/s', '40 tokens', '0 herramientas']);
          });
        } finally {
          await rm(root, {recursive: true, force: true});
        }
      });
});
