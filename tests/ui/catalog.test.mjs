// The catalogue judged against the computer, and the first-model screen.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {launchBrowser, startedUp, texts, toastText, useComputer, withApp} from './lib/page.mjs';

const GiB = 1024 ** 3;
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const card = (mb) =>
    ({name: 'NVIDIA GeForce RTX X', vram_total_mb: mb, vram_used_mb: 500, temp_c: 40});
const computer = (gpu, ramGb, cores = 8) =>
    ({gpu, ram_total_mb: ramGb * 1024, ram_free_mb: 1000, cores});

// What the pane shows for the computer: the recommendation, the lead, the
// box, and [name, fit tag, button] of a few rows.
async function judged(page, reading) {
  await useComputer(page, reading);
  await page.evaluate(() => renderCat());
  return page.evaluate(() => {
    const row = (n) => {
      const r = [...document.querySelectorAll('#cat .crow2')].find(
          (x) => x.querySelector('b').textContent === n);
      const b = r.querySelector('.cr button');
      const fitTag = [...r.querySelectorAll('.tags .tag')]
                         .map((t) => t.textContent)
                         .find((t) => /Corre|Lento|lento|No cabe/.test(t));
      return [
        fitTag,
        b.textContent + (b.disabled ? ' (off)' : '') + (b.classList.contains('acc') ? ' (acc)' : '')
      ];
    };
    return {
      rec: recommend(),
      lead: $('#catLead').textContent,
      box: $('#recoBox').style.display === 'none' ? null : $('#recoBox b').textContent,
      qwen4: row('qwen3.5:4b'),
      gptoss: row('gpt-oss:20b'),
    };
  });
}

describe('catalogue', () => {
  test('one recommendation per computer, with fit tags and buttons', async () => {
    await withApp(
        {browser, settings: {}, models: [model('nomic-embed-text:latest', {caps: ['embedding']})]},
        async (app) => {
      const {page} = app;
      await startedUp(page);
      await page.evaluate(() => openSettings('modelos'));
      const lead = (hw) =>
          `Sugeridos para tu equipo: ${hw}. Lo que instales por terminal aparece aquí solo.`;
      const cases = [
        [
          computer(null, 8, 4), {
            rec: 'qwen3.5:2b',
            lead: lead('sin tarjeta de video, 8 GB de RAM y 4 núcleos'),
            box: 'Para tu equipo: qwen3.5:2b',
            qwen4: ['Lento', 'Descargar'],
            gptoss: ['No cabe', 'Descargar (off)'],
          }
        ],
        [
          computer(null, 16), {
            rec: 'qwen3.5:4b',
            lead: lead('sin tarjeta de video, 16 GB de RAM y 8 núcleos'),
            box: 'Para tu equipo: qwen3.5:4b',
            qwen4: ['Corre bien', 'Descargar (acc)'],
            gptoss: ['No cabe', 'Descargar (off)'],
          }
        ],
        [
          computer(card(3072), 32), {
            rec: 'qwen3.5:4b',
            lead: lead('sin tarjeta de video, 32 GB de RAM y 8 núcleos'),
            box: 'Para tu equipo: qwen3.5:4b',
            qwen4: ['Corre bien', 'Descargar (acc)'],
            gptoss: ['Lento', 'Descargar'],
          }
        ],
        [
          computer(card(4096), 8), {
            rec: 'qwen3.5:2b',
            lead: lead('GeForce RTX X con 4 GB y 8 GB de RAM'),
            box: 'Para tu equipo: qwen3.5:2b',
            qwen4: ['Más lento: parte en RAM', 'Descargar'],
            gptoss: ['No cabe', 'Descargar (off)'],
          }
        ],
        [
          computer(card(8192), 32), {
            rec: 'qwen3.5:4b',
            lead: lead('GeForce RTX X con 8 GB y 32 GB de RAM'),
            box: 'Para tu equipo: qwen3.5:4b',
            qwen4: ['Corre bien', 'Descargar (acc)'],
            gptoss: ['No cabe', 'Descargar (off)'],
          }
        ],
        [
          computer(card(16384), 32), {
            rec: 'qwen3.5:9b',
            lead: lead('GeForce RTX X con 16 GB y 32 GB de RAM'),
            box: 'Para tu equipo: qwen3.5:9b',
            qwen4: ['Corre bien', 'Descargar'],
            gptoss: ['Más lento: parte en RAM', 'Descargar'],
          }
        ],
      ];
      for (const [reading, want] of cases)
        assert.deepEqual(await judged(page, reading), want, JSON.stringify(reading));
      assert.deepEqual(app.errors, []);
    });
  });

  test('filters, installed names with ":latest", the box, the manual command', async () => {
    await withApp({
      browser,
      settings: {},
      models: [model('qwen3-coder:latest', {size: GiB}), model('qwen3.5:9b', {size: GiB})],
    }, async (app) => {
      const {page} = app;
      await startedUp(page);
      await useComputer(page, computer(card(16384), 32));
      await page.evaluate(() => openSettings('modelos'));
      const rowNames = () => texts(page, '#cat .crow2 .cl > b');
      assert.equal((await rowNames()).length, 12);
      await page.click('#catSeg [data-c=chat]');
      assert.ok((await rowNames()).includes('gpt-oss:20b'));
      await page.click('#catSeg [data-c=vis]');
      assert.deepEqual(
          await rowNames(), ['qwen3.5:9b', 'gemma4:12b', 'qwen3.5:4b', 'qwen3.5:2b', 'gemma3:12b']);
      assert.deepEqual(await texts(page, '#catSeg .on'), ['Fotos']);
      await page.click('#catSeg [data-c=code]');
      assert.deepEqual(await texts(page, '#cat .cr button'), ['Descargar', 'Instalado']);
      assert.equal(
          await page.$eval('#recoBox', (b) => b.style.display), 'none',
          'the recommended model is installed');
      await page.evaluate(() => {
        S.models = S.models.filter((m) => m.name !== 'qwen3.5:9b');
        renderCat();
      });
      assert.equal(
          await page.$eval('#recoBox', (b) => b.style.display), 'none',
          'a chat model is installed on a capable computer');
      await page.click('#cat .crow2:last-child [data-manual]');
      await page.evaluate(() => refreshModels());  // redraws the list
      assert.ok(
          await page.isVisible('#cat .crow2:last-child .manual'), 'stays open across a refresh');
      assert.equal(
          await page.textContent('#cat .crow2:last-child .manual code'), 'ollama pull qwen3-coder');
      await page.click('#cat .crow2:last-child [data-copycmd]');
      assert.equal(await toastText(page), 'Comando copiado. Pégalo en Terminal.');
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('first model', () => {
  test('shown with no chat model, its download and ways out, gone once one is installed', async () => {
    await withApp(
        {browser, settings: {}, models: [model('nomic-embed-text:latest', {caps: ['embedding']})]},
        async (app) => {
      const {page} = app;
      await startedUp(page);
      await page.waitForSelector('#msgs .first');
      await useComputer(page, computer(card(8192), 32));
      await page.evaluate(() => renderMsgs());
      assert.deepEqual(
          await texts(page, '#msgs .fcard > b'), ['qwen3.5:4b', 'gemma3:1b', 'qwen3.5:0.8b']);
      assert.equal(
          await page.textContent('#msgs .first .lead'),
          'Medí tu equipo: GeForce RTX X con 8 GB y 32 GB de RAM. Estos modelos corren bien en él, sin internet una vez descargados.');

      await page.evaluate(() => {
        S.hw = null;
        S.limits = null;
        renderMsgs();
      });
      assert.deepEqual(
          await texts(page, '#msgs .fcard > b'), ['qwen3.5:2b'], 'no reading: no alternatives');
      await page.evaluate(() => {
        S.current = 'cloud:auto';
        renderMsgs();
      });
      assert.equal(await page.$('#msgs .first'), null, 'not with the cloud chosen');
      await page.evaluate(() => {
        S.current = '';
        renderMsgs();
      });

      await page.click('#msgs [data-offline]');
      await page.waitForSelector('#scrim.show');
      assert.deepEqual(await texts(page, '.pane.on h2'), ['Modelos']);
      await page.waitForFunction(() => {
        const r = $('#offline').getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight;
      });
      await page.evaluate(() => closeSettings());
      await page.evaluate(() => {
        window.openFirst = () => {
          window.__firstOpened = true;
        };
      });
      await page.click('#msgs [data-firstcloud]');
      assert.equal(await page.evaluate(() => window.__firstOpened), true);

      app.ollama.library['qwen3.5:2b'] = model('qwen3.5:2b', {size: 2 * GiB});
      await page.click('#msgs [data-get="qwen3.5:2b"]');
      await page.waitForSelector('.pane[data-p=modelos].on');
      assert.equal(await page.inputValue('#pullIn'), 'qwen3.5:2b');
      await page.waitForFunction(() => $('#pTxt').textContent === 'qwen3.5:2b · instalado');
      await page.waitForFunction(() => !document.querySelector('#msgs .first'));
      assert.deepEqual(
          app.ollama.paths().filter((p) => p.startsWith('POST /api/pull')),
          ['POST /api/pull qwen3.5:2b']);
      assert.deepEqual(app.errors, []);
    });
  });
});
