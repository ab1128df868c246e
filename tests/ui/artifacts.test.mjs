// The artifacts panel: which blocks of the replies become artifacts and
// their names, the cards and the panel's tabs and views, the sandboxed
// preview, and copying, saving and opening with their exact arguments.
import assert from 'node:assert/strict';
import {mkdtemp, readFile, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, texts, toasts, until} from './lib/page.mjs';
import {calls, DONE, say, withRecorded} from './lib/recorded.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const lines = (n, word) => Array.from({length: n}, (_, k) => `${word} ${k}`).join('\n');
const fence = (lang, code, close = true) => '```' + lang + '\n' + code + (close ? '\n```' : '');

const PAGE1 = '<h1>Uno</h1>';
const PAGE2 = '<p>Dos</p>';
const REPLY = [
  'Aquí tienes:', fence('html', PAGE1), fence('HTML', PAGE2), fence('py', lines(20, 'x = ')),
  fence('js', lines(14, 'let')),  // 14 lines: a plain code block
  fence('PYTHON', lines(15, 'y = ')), fence('json', lines(15, '"k":')),
  fence('markdown', '# Título\n\nUn [enlace](https://example.com/doc).'),
  fence('brainfuck', lines(30, '+')), fence('constructor', lines(15, 'c')),
  fence('html', lines(40, '<p>'), false)  // unclosed: never an artifact
].join('\n\n');
// [name, key, view switch shown, "Abrir en navegador" shown, body in view "v"]
const WANT = [
  ['pagina.html', '1-0', true, true, 'iframe'],
  ['pagina-2.html', '1-1', true, true, 'iframe'],
  ['codigo.py', '1-2', false, false, 'pre'],
  ['codigo-2.py', '1-4', false, false, 'pre'],
  ['codigo.json', '1-5', false, false, 'pre'],
  ['documento.md', '1-6', true, false, '.doc'],
  ['codigo.txt', '1-7', false, false, 'pre'],
  ['codigo-2.txt', '1-8', false, false, 'pre'],
];

async function panelState(page) {
  return page.evaluate(() => {
    const shown = (sel) => getComputedStyle(document.querySelector(sel)).display !== 'none';
    const body = document.querySelector('#artBody > *');
    return {
      title: document.querySelector('#artTitle').textContent,
      seg: shown('#artSeg'),
      open: shown('#artOpen'),
      body: body.querySelector('iframe') ? 'iframe' :
          body.matches('.doc')           ? '.doc' :
                                           body.tagName.toLowerCase(),
      on: [...document.querySelectorAll('#artTabs .tab.on')].map((t) => t.textContent),
    };
  });
}

describe('collecting', () => {
  test('which blocks become artifacts, their names, cards, tabs and views', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      assert.equal(
          await page.textContent('#artBody'),
          'Cuando el modelo escriba una página, un documento o código largo, aparecerá aquí.');
      assert.equal(await page.textContent('#artTitle'), 'Artefactos');
      await say(app, 'Hazme cosas', REPLY);

      const list = await page.evaluate(() => S.art.list);
      assert.deepEqual(list.map((a) => [a.name, a.key]), WANT.map(([n, k]) => [n, k]));
      assert.deepEqual(list.map((a) => a.lang).slice(0, 4), ['html', 'html', 'py', 'python']);
      assert.equal(list[0].code, PAGE1);
      assert.equal(await page.evaluate(() => S.art.sel), WANT.length - 1, 'the newest is selected');
      assert.deepEqual(await texts(page, '#msgs .artcard .at b'), WANT.map((w) => w[0]));
      assert.deepEqual(await texts(page, '#msgs .cblock .bh span'), ['js', 'html']);
      assert.deepEqual(await texts(page, '#artTabs .tab'), WANT.map((w) => w[0]));

      await page.click('#msgs .artcard[data-art="1-0"]');
      assert.equal(await page.evaluate(() => $('#win').classList.contains('noart')), false);
      for (const [i, [name, , seg, open, body]] of WANT.entries()) {
        await page.click(`#artTabs [data-tab="${i}"]`);
        assert.deepEqual(await panelState(page), {title: name, seg, open, body, on: [name]}, name);
      }
      // The code view is shared; opening a card brings back the rendered view.
      await page.click('#artTabs [data-tab="5"]');
      await page.click('#artSeg [data-v="c"]');
      assert.equal(await page.textContent('#artBody pre.code'), list[5].code);
      assert.deepEqual(await texts(page, '#artSeg .on'), ['Código']);
      await page.click('#msgs .artcard[data-art="1-1"]');
      assert.deepEqual(
          await panelState(page),
          {title: 'pagina-2.html', seg: true, open: true, body: 'iframe', on: ['pagina-2.html']});
      assert.deepEqual(await texts(page, '#artSeg .on'), ['Vista']);
      // The preview frame steps aside while the sheet or a dialog lies over it
      // (WebKitGTK would paint it on top of them).
      const frameShown = () => page.$eval('#artBody iframe', (f) => getComputedStyle(f).visibility);
      const overlays = [
        ['openSettings()', 'closeSettings()'],
        ["$('#dlg').classList.add('show')", "$('#dlg').classList.remove('show')"],
      ];
      for (const [open, close] of overlays) {
        await page.evaluate(open);
        assert.equal(await frameShown(), 'hidden', open);
        await page.evaluate(close);
        assert.equal(await frameShown(), 'visible', close);
      }

      // A link in the document view opens outside; the window stays.
      await page.click('#artTabs [data-tab="5"]');
      const url = page.url();
      await page.click('#artBody .doc a');
      await until(() => calls(app, 'open_url').length === 1);
      assert.deepEqual(calls(app, 'open_url'), [{url: 'https://example.com/doc'}]);
      assert.equal(page.url(), url);

      await page.click('#artClose');
      assert.equal(await page.evaluate(() => $('#win').classList.contains('noart')), true);
      await page.click('#artToggle');
      assert.equal(await page.evaluate(() => $('#win').classList.contains('noart')), false);
      assert.deepEqual(app.errors, []);
    });
  });

  test('the selection stays while its artifact does, else the newest', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await say(app, 'uno', fence('html', PAGE1));
      await say(app, 'dos', fence('svg', '<svg></svg>'));
      const selected = () => page.evaluate(() => S.art.list[S.art.sel].name);
      assert.equal(await selected(), 'pagina.html', 'an earlier selection stays');
      // A bare page answer becomes an artifact once the reply is complete.
      await page.click('#artToggle');
      await page.click('#artTabs [data-tab="1"]');
      await say(app, 'tres', '<!DOCTYPE html><title>x</title>');
      assert.deepEqual(
          await texts(page, '#artTabs .tab'), ['pagina.html', 'imagen.svg', 'pagina-2.html']);
      assert.equal(await selected(), 'imagen.svg');

      await page.click('#artTabs [data-tab="2"]');
      app.ollama.chatScripts.push([{content: 'Nada que mostrar'}, DONE]);
      await page.click('[data-retry]');
      await page.waitForFunction(
          () => !S.streamId && S.sess.messages.at(-1)?.content === 'Nada que mostrar');
      assert.equal(await selected(), 'imagen.svg', 'the newest replaces a vanished one');
      await page.keyboard.press('Control+n');
      assert.deepEqual(await page.evaluate(() => [S.art.list.length, S.art.sel]), [0, 0]);
      assert.equal(await page.textContent('#artTitle'), 'Artefactos');
    });
  });
});

describe('the preview', () => {
  // Every way out a page could try, each result kept in the frame.
  const HOSTILE = `<!doctype html><title>hostil</title><script>
    const r = {};
    const t = (k, f) => { try { r[k] = String(f()); } catch (e) { r[k] = 'threw'; } };
    t('bridge', () => typeof window.bridge);
    t('parentBridge', () => parent.bridge.invoke('store_write', {rel: 'hostil.json', value: 1}));
    t('topBridge', () => top.bridge.invoke('open_url', {url: 'https://example.com/'}));
    t('parentState', () => parent.S.sess.id);
    t('parentDoc', () => parent.document.title);
    t('post', () => parent.postMessage({cmd: 'store_write', args: {rel: 'hostil.json', value: 1}}, '*'));
    t('open', () => window.open('https://example.com/'));
    t('storage', () => localStorage.length);
    t('origin', () => origin);
    t('top', () => { top.location.href = 'https://example.com/'; });
    window.results = r;
    document.body.append('listo');
  </script>`;

  test('runs its scripts but reaches no command, no state and no navigation', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await say(app, 'Una página', fence('html', HOSTILE));
      const url = page.url();
      // The turn's own writes (the document and the index) are done first.
      await until(() => calls(app, 'store_write').length === 2);
      const before = app.log.length;
      await page.click('#msgs .artcard');
      const frame = await page.waitForSelector('#artBody iframe');
      assert.equal(await frame.getAttribute('sandbox'), 'allow-scripts');
      assert.equal(await frame.evaluate((f) => f.srcdoc), HOSTILE);
      const inner = await frame.contentFrame();
      await inner.waitForFunction(() => window.results && window.results.top);
      const r = await inner.evaluate(() => window.results);
      assert.deepEqual(r, {
        bridge: 'undefined',
        parentBridge: 'threw',
        topBridge: 'threw',
        parentState: 'threw',
        parentDoc: 'threw',
        post: 'undefined',
        open: 'null',
        storage: 'threw',
        origin: 'null',
        top: r.top,  // reported or not, the navigation must not happen
      });
      await new Promise((res) => setTimeout(res, 500));
      assert.equal(page.url(), url);
      assert.deepEqual(
          app.log.slice(before).map(([c]) => c).filter((c) => c !== 'api' && c !== 'sys_info'), []);
      assert.deepEqual(app.opened, []);
      assert.equal(await app.readStored('hostil.json'), undefined);
      assert.equal(page.context().pages().length, 1, 'no pop-up');
      assert.equal(await page.evaluate(() => document.title), 'Tovira');
    });
  });
});

describe('the buttons', () => {
  test('copy, save and open send the selected artifact exactly', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'tovira-guardar-'));
    const target = join(dir, 'guardada.html');
    try {
      await withRecorded({
        browser,
        dialogAnswers: [target, null, join(dir, 'no', 'existe.html')],
        init: () => {
          window.__copied = [];
          Clipboard.prototype.writeText = async (text) => {
            window.__copied.push(text);
          };
        },
      }, async (app) => {
        const {page} = app;
        // With nothing selected the buttons do nothing.
        for (const b of ['#artCopy', '#artSave']) await page.click(b, {force: true});
        await page.evaluate(() => openArtInBrowser());
        assert.deepEqual(
            [
              calls(app, 'save_text'), calls(app, 'open_html'), await page.evaluate(() => __copied),
              await toasts(page)
            ],
            [[], [], [], []]);

        await say(app, 'Página', `Mira:\n\n${fence('html', PAGE1)}`);
        await page.click('#msgs .artcard');
        await page.click('#artCopy');
        assert.deepEqual(await page.evaluate(() => __copied), [PAGE1]);
        assert.deepEqual(await toasts(page), [['Copiado', 'ok']]);

        await page.click('#artOpen');
        await until(() => app.opened.length === 1);
        assert.deepEqual(calls(app, 'open_html'), [{content: PAGE1}]);
        assert.equal(app.opened[0].what, 'path');
        assert.equal(await readFile(app.opened[0].target, 'utf8'), PAGE1);

        // A chosen path gets the artifact; a cancelled dialog says nothing; a
        // failed write shows its error.
        const answered = () => app.log.at(-1)[2];
        await page.click('#artSave');
        assert.deepEqual(await toasts(page, 1), [['Guardado', 'ok']]);
        assert.equal(await readFile(target, 'utf8'), PAGE1);
        await page.click('#artSave');
        await answered();
        await page.click('#artSave');
        const [[text, kind]] = await toasts(page, 1);
        assert.deepEqual([kind, text.length > 0], ['bad', true]);
        assert.deepEqual(
            calls(app, 'save_text'), Array(3).fill({name: 'pagina.html', content: PAGE1}));
      });
    } finally {
      await rm(dir, {recursive: true, force: true});
    }
  });
});
