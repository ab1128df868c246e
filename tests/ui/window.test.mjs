// The window at full and narrow width in both palettes, kept as screenshots
// in tests/ui/artifacts/ for a person to look at.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {launchBrowser, screenshot, startedUp, withApp} from './lib/page.mjs';

const GiB = 1024 ** 3;
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const MODELS = [
  model('qwen3:8b', {size: 5.2 * GiB, caps: ['completion', 'thinking', 'tools'], params: '8.2B'}),
  model('llava:7b', {size: 4.7 * GiB, caps: ['completion', 'vision'], params: '7B'}),
  model('nomic-embed-text:latest', {size: GiB / 4, caps: ['embedding'], params: '137M'}),
];

const cases = [
  {theme: 'light', width: 1320, sideShown: true},
  {theme: 'dark', width: 1320, sideShown: true},
  {theme: 'light', width: 850, sideShown: false},
  {theme: 'dark', width: 850, sideShown: false},
];

for (const c of cases) {
  test(`${c.theme} palette at ${c.width} px`, async () => {
    await withApp({
      browser,
      settings: {theme: c.theme, lastModel: 'qwen3:8b'},
      models: MODELS,
      loaded: ['qwen3:8b'],
      viewport: {width: c.width, height: 840}
    }, async (app) => {
      const {page} = app;
      await startedUp(page);
      await page.evaluate(() => document.fonts.ready);
      assert.ok(await page.evaluate(() => document.fonts.check('13px Geist')), 'Geist is loaded');
      assert.equal(await page.isVisible('aside.side'), c.sideShown);
      assert.equal(await page.textContent('#pName'), 'qwen3:8b');
      await screenshot(page, `window-${c.theme}-${c.width}.png`);
      await page.click('#pickerBtn');
      await page.waitForSelector('#models.show');
      await page.waitForFunction(
          () => getComputedStyle(document.getElementById('models')).opacity === '1');
      await screenshot(page, `picker-${c.theme}-${c.width}.png`);
      assert.deepEqual(app.errors, []);
    });
  });
}

// The fonts are asked for from the head of the page, before the first layout:
// a layout made while they load goes through the system's fallback fonts for
// every size and weight on screen. A preload that does not match the style
// sheet's request (another address, no CORS mode) is fetched twice instead.
test('each font is fetched once, by its preload', async () => {
  await withApp({browser, settings: {lastModel: 'qwen3:8b'}, models: MODELS}, async (app) => {
    const {page} = app;
    await startedUp(page);
    await page.evaluate(() => document.fonts.ready);
    const fetched = await page.evaluate(
        () => performance.getEntriesByType('resource')
                  .filter((e) => new URL(e.name).pathname.startsWith('/fonts/'))
                  .map((e) => [new URL(e.name).pathname, e.initiatorType])
                  .sort());
    assert.deepEqual(fetched, [
      ['/fonts/Geist-Variable.woff2', 'link'],
      ['/fonts/GeistMono-Variable.woff2', 'link'],
    ]);
    assert.deepEqual(app.errors, []);
  });
});
