// The cloud in the model picker and the header: the setup row without keys,
// the chain and provider rows, choosing the cloud, the stand-in model's
// context and image button, restoring the choice at the next start and
// going back to this computer.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {FakeProviders} from './lib/fake_provider.mjs';
import {launchBrowser, startedUp, texts, toastText, until, withApp} from './lib/page.mjs';

const GiB = 1024 ** 3;
const LOCAL = model('llama3.2:3b', {size: GiB});
const T0 = Date.parse('2026-03-10T17:00:00Z');  // noon in Bogotá
const CLOUD_BAR = (name) =>
    `Este chat se envía a ${name} por internet. La protección del equipo no aplica.`;

let browser;
let fake;
before(async () => {
  browser = await launchBrowser();
  fake = await new FakeProviders().start();
});
after(async () => {
  await browser.close();
  await fake.close();
});

// Runs fn with the app open on the local model, keys for `keys` and the
// extension's start-up over.
function withKeys(keys, settings, fn) {
  return withApp({
    browser,
    routes: fake.routes(),
    keys: Object.fromEntries(keys.map((id) => [id, `k-${id}`])),
    models: [LOCAL],
    loaded: [LOCAL.name],
    settings: {lastModel: LOCAL.name, ...settings},
    timezoneId: 'America/Bogota',
  }, async (app) => {
    await startedUp(app.page);
    // The extension's start-up ends right after it asks for the backups.
    await until(() => app.bridge.calls.includes('backups_prune'));
    return fn(app);
  });
}

// Each picker row of the cloud: its value, its texts and whether it is current.
function cloudRows(page) {
  return page.$$eval(
      '#cloudList [data-cloud]',
      (rows) => rows.map((r) => ({
                           v: r.dataset.cloud,
                           name: r.querySelector('.mname').textContent,
                           tags: [...r.querySelectorAll('.mtags .tag')].map((t) => t.textContent),
                           side: [...r.querySelectorAll('.mside span')].map((t) => t.textContent),
                           cur: r.classList.contains('cur'),
                         })));
}

function header(page) {
  return page.evaluate(
      () => ({
        name: $('#pName').textContent,
        sub: $('#pSub').textContent,
        dot: $('#pDot').className,
        bar: $('#cloudBar').style.display === 'none' ? null : $('#cloudBarTxt').textContent,
        hint: $('#hint').textContent,
        placeholder: $('#ta').placeholder,
        ctxMax: $('#ctxMax').textContent,
        image: $('#imgBtn').style.display !== 'none',
      }));
}

describe('without keys', () => {
  test('the picker offers only the setup row, and the cloud cannot be chosen', async () => {
    await withKeys([], {lastModel: 'cloud:auto'}, async (app) => {
      const {page} = app;
      // A cloud chosen in an earlier run does not come back without keys.
      assert.equal(await page.evaluate(() => S.current), 'llama3.2:3b');
      await page.click('#pickerBtn');
      assert.deepEqual(
          await texts(page, '#cloudList .chead > *'), ['En la nube', 'Gratis con tus llaves']);
      assert.deepEqual(await cloudRows(page), [{
                         v: 'setup',
                         name: 'Usar modelos en la nube',
                         tags: ['Groq, Google, NVIDIA y más · gratis'],
                         side: ['Configurar'],
                         cur: false
                       }]);
      await page.click('#cloudList [data-cloud="setup"]');
      await page.evaluate(() => pickCloud('auto'));
      assert.equal(await page.evaluate(() => S.current), 'llama3.2:3b');
      if (await page.evaluate(() => typeof openFirst === 'function'))
        assert.equal(await page.evaluate(() => $('#dlgFirst').classList.contains('show')), true);
      assert.equal((await header(page)).bar, null);
    });
  });
});

describe('with keys', () => {
  test('rows, choosing the chain or one provider, the header and the stand-in model', async () => {
    await withKeys(['groq', 'nvidia', 'github'], {}, async (app) => {
      const {page} = app;
      await page.clock.setFixedTime(T0);
      await page.evaluate(() => {
        blockFor('nvidia', 'down');
        S.set.cloud.usage.groq = {day: '2026-03-10', n: 1234};
        renderModels();
      });
      await page.click('#pickerBtn');
      assert.deepEqual(
          await texts(page, '#cloudList .chead > *'), ['En la nube', 'Cadena de respaldo activa']);
      assert.deepEqual(await cloudRows(page), [
        {
          v: 'auto',
          name: 'Cadena automática',
          tags: ['Groq → NVIDIA → GitHub → tu equipo'],
          side: ['Recomendado'],
          cur: false
        },
        {
          v: 'groq',
          name: 'gpt-oss-120b',
          tags: ['Groq', '≈ 1.000 pedidos al día'],
          side: ['1.234 hoy', 'pedidos'],
          cur: false
        },
        {
          v: 'nvidia',
          name: 'llama-3.3-70b-instruct',
          tags: ['NVIDIA', 'Más de 100 modelos · ≈ 40 por minuto'],
          side: ['Sin cupo', 'Vuelve 12:01'],
          cur: false
        },
        {
          v: 'github',
          name: 'gpt-4.1-mini',
          tags: ['GitHub', 'Modelos GPT · 150 al día · hasta 8.000 tokens'],
          side: ['0 hoy', 'pedidos'],
          cur: false
        },
      ]);

      await page.click('#cloudList [data-cloud="auto"]');
      assert.equal(await toastText(page), 'Usando la nube con cadena de respaldo');
      assert.deepEqual(await header(page), {
        name: 'Cadena automática',
        sub: 'Groq',
        dot: 'dot ok',
        bar: CLOUD_BAR('Groq'),
        hint: 'Los chats en la nube se guardan solo en tu equipo, igual que los demás.',
        placeholder: 'Escribe a la nube…',
        ctxMax: '131.072',
        image: true
      });
      const set = await page.evaluate(() => [S.set.lastModel, S.set.lastLocal]);
      assert.deepEqual(set, ['cloud:auto', 'llama3.2:3b']);

      // The provider in use belongs to its target: choosing another clears it.
      await page.evaluate(() => {
        C.inUse = 'github';
        pickCloud('groq');
      });
      assert.equal(await toastText(page), 'Usando Groq');
      await page.waitForFunction(() => $('#pName').textContent === 'gpt-oss-120b');
      let h = await header(page);
      assert.deepEqual(
          [h.sub, h.bar, h.ctxMax, h.image], ['Groq', CLOUD_BAR('Groq'), '131.072', false]);

      await page.evaluate(() => pickCloud('github'));
      await page.waitForFunction(() => $('#pName').textContent === 'gpt-4.1-mini');
      h = await header(page);
      assert.deepEqual(
          [h.sub, h.bar, h.ctxMax, h.image],
          ['GitHub Models', CLOUD_BAR('GitHub Models'), '8.000', true]);
      await page.click('#pickerBtn');
      assert.deepEqual((await cloudRows(page)).filter((r) => r.cur).map((r) => r.v), ['github']);
      await page.keyboard.press('Escape');

      // The choice comes back at the next start.
      await page.reload();
      await page.waitForFunction(
          () => S.current === 'cloud:github' && $('#pName').textContent === 'gpt-4.1-mini');
      h = await header(page);
      assert.deepEqual([h.sub, h.bar], ['GitHub Models', CLOUD_BAR('GitHub Models')]);

      await page.click('#cloudBack');
      await page.waitForFunction(() => S.current === 'llama3.2:3b' && !S.switching);
      h = await header(page);
      assert.deepEqual([h.name, h.bar, h.hint, h.placeholder], [
        'llama3.2:3b', null, 'Todo corre en tu equipo. Nada sale a internet.',
        'Escribe a llama3.2:3b…'
      ]);
      assert.equal(await page.evaluate(() => S.set.lastModel), 'llama3.2:3b');
    });
  });
});
