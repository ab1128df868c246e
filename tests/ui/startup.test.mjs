// Start-up with and without a stored settings document, and the theme.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {launchBrowser, startedUp, waitForStored, withApp} from './lib/page.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// What the settings fields show, read from the page.
function shownSettings(page) {
  return page.evaluate(
      () => ({
        keepAlive: document.querySelector('[data-set=keepAlive]').value,
        numPredict: document.querySelector('[data-set=numPredict]').value,
        host: document.querySelector('[data-set=host]').value,
        system: document.querySelector('[data-set=system]').value,
        pollOff: document.querySelector('[data-sw=poll]').classList.contains('off'),
        compactOff: document.querySelector('[data-sw=autoCompact]').classList.contains('off'),
        theme: document.querySelector('#themeSeg .on')?.dataset.t,
        ctx: document.getElementById('ctxV').textContent,
        temperature: document.getElementById('tV').textContent,
        prot: document.getElementById('heroT').textContent,
      }));
}

describe('start-up', () => {
  test(
      'without a settings document the defaults show and nothing is written until a change',
      async () => {
        await withApp({browser}, async (app) => {
          await startedUp(app.page);
          assert.deepEqual(await shownSettings(app.page), {
            keepAlive: '30m',
            numPredict: '-1',
            host: 'http://127.0.0.1:11434',
            system:
                'Responde siempre en español, claro y breve. Si escribes código, explícalo en una línea.',
            pollOff: false,
            compactOff: false,
            theme: 'auto',
            ctx: '8.192',
            temperature: '0,7',
            prot: 'Protección activa',
          });
          assert.equal(await app.readStored('ajustes.json'), undefined);
          assert.ok(!app.bridge.calls.includes('store_write'));
          await app.page.click('[data-open=general]');
          await app.page.click('#themeSeg [data-t=dark]');
          await app.page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
          const stored = await waitForStored(app, 'ajustes.json');
          assert.equal(stored.theme, 'dark');
          assert.equal(stored.numCtx, 8192);
          assert.equal(stored.keepAlive, '30m');
          assert.deepEqual(app.errors, []);
        });
      });

  test(
      'a stored document wins over the defaults, lacks newer keys and keeps unknown keys',
      async () => {
        const cloud = {chain: ['groq'], toLocal: true};
        await withApp({
          browser,
          settings: {
            keepAlive: '2h',
            numCtx: 12345,
            temperature: 1.2,
            poll: false,
            protect: false,
            cloud,
            futuro: 7
          },
        }, async (app) => {
          await startedUp(app.page);
          const shown = await shownSettings(app.page);
          assert.equal(shown.keepAlive, '2h');
          assert.equal(shown.pollOff, true);
          assert.equal(shown.ctx, '4.096', 'a context off the steps shows the first step');
          assert.equal(shown.temperature, '1,2');
          assert.equal(shown.numPredict, '-1', 'a key the document lacks gets its default');
          assert.equal(shown.prot, 'Protección desactivada');
          await app.page.click('[data-open=general]');
          await app.page.click('[data-sw=poll]');
          await app.page.waitForFunction(() => S.set.poll === true);
          const stored = await waitForStored(app, 'ajustes.json', (doc) => doc.poll);
          assert.equal(stored.poll, true);
          // The cloud settings are repaired to their full shape; what was stored survives.
          assert.deepEqual(stored.cloud.chain, cloud.chain);
          assert.equal(stored.cloud.toLocal, true);
          assert.equal(stored.futuro, 7);
          assert.equal(stored.numCtx, 12345, 'the setting keeps its value until the slider moves');
          assert.equal(stored.think, 2);
        });
      });

  // The models wait for the settings (they name the server), so the settings
  // are asked for before the page has finished loading, and only once.
  test('the settings are asked for once, while the page still loads', async () => {
    await withApp({
      browser,
      settings: {theme: 'dark'},
      init: () => {
        const invoke = window.bridge.invoke;
        window.__settingsAsked = [];
        window.bridge.invoke = (name, args) => {
          // Whether the parser has reached the page's last script yet.
          if (name === 'store_read' && args?.rel === 'ajustes.json')
            window.__settingsAsked.push(!!document.querySelector('script[src="start.js"]'));
          return invoke(name, args);
        };
      },
    }, async (app) => {
      await startedUp(app.page);
      assert.deepEqual(await app.page.evaluate(() => window.__settingsAsked), [false]);
      assert.equal(await app.page.evaluate(() => S.set.theme), 'dark');
      assert.deepEqual(app.errors, []);
    });
  });
});

// Served by the app, the page brings the stored settings: they apply with no
// call, and the server's list is asked for before the page's last script is
// even parsed. A document that is not an object counts as none.
describe('settings that come with the page', () => {
  const cases = [
    {name: 'a stored document', settings: {theme: 'dark', system: '</script><!-- <b>&</b>'}},
    {name: 'no document', settings: undefined},
  ];
  for (const c of cases) {
    test(c.name, async () => {
      await withApp({
        browser,
        settings: c.settings,
        models: [model('llama3.2:latest')],
        settingsInPage: true,
        init: () => {
          const invoke = window.bridge.invoke;
          window.__asked = [];
          window.bridge.invoke = (name, args) => {
            const parsed = !!document.querySelector('script[src="start.js"]');
            if (name === 'store_read' && args?.rel === 'ajustes.json') window.__asked.push('settings');
            if (name === 'api' && args?.path === '/api/tags') window.__asked.push(`tags ${parsed}`);
            return invoke(name, args);
          };
        },
      }, async (app) => {
        await startedUp(app.page);
        const set = await app.page.evaluate(() => S.set);
        if (c.settings) {
          assert.deepEqual(await app.page.evaluate(() => window.__asked), ['tags false']);
          assert.equal(set.theme, 'dark');
          assert.equal(set.system, c.settings.system);
          assert.equal(set.numCtx, 8192, 'what the document lacks keeps its default');
          await app.page.waitForSelector('#mlist .mrow[data-m="llama3.2"]', {state: 'attached'});
          assert.equal(await app.page.evaluate(() => document.documentElement.dataset.theme), 'dark');
        } else {
          assert.deepEqual(await app.page.evaluate(() => window.__asked), ['tags false']);
          assert.equal(set.host, 'http://127.0.0.1:11434');
          assert.equal(set.theme, 'auto');
        }
        assert.equal(await app.readStored('ajustes.json').then((d) => d?.theme), c.settings?.theme);
        assert.deepEqual(app.errors, []);
      });
    });
  }
});

describe('theme', () => {
  const cases = [
    {theme: 'auto', scheme: 'dark', first: 'dark', then: 'light'},
    {theme: 'auto', scheme: 'light', first: 'light', then: 'dark'},
    {theme: 'light', scheme: 'dark', first: 'light', then: 'light'},
    {theme: 'dark', scheme: 'light', first: 'dark', then: 'dark'},
  ];
  for (const c of cases) {
    test(`"${c.theme}" under a ${c.scheme} preference`, async () => {
      await withApp({browser, settings: {theme: c.theme}, colorScheme: c.scheme}, async (app) => {
        await startedUp(app.page);
        const theme = () => app.page.evaluate(() => document.documentElement.dataset.theme);
        assert.equal(await theme(), c.first);
        const other = c.scheme === 'dark' ? 'light' : 'dark';
        await app.page.emulateMedia({colorScheme: other});
        // Wait until the page itself sees the new preference, then one frame.
        await app.page.waitForFunction(
            (s) => matchMedia(`(prefers-color-scheme: ${s})`).matches, other);
        await app.page.evaluate(() => new Promise(requestAnimationFrame));
        assert.equal(await theme(), c.then);
      });
    });
  }
});
