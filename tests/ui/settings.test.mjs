// The settings sheet: every field through the stored settings, the
// protection switch and its three steps, and the data and credits panes.
import assert from 'node:assert/strict';
import {mkdir, mkdtemp, readdir, readFile, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {
  launchBrowser,
  startedUp,
  toastText,
  useComputer,
  waitForStored,
  withApp,
  WORKED_COMPUTER,
} from './lib/page.mjs';

const GiB = 1024 ** 3;
// Places outside the data folder that the scripted dialogs answer with.
const SCRATCH = await mkdtemp(join(tmpdir(), 'tovira-settings-'));
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
  await rm(SCRATCH, {recursive: true, force: true});
});

// Sets a range input the way a drag does: a new value and an input event.
function slide(page, sel, value) {
  return page.$eval(sel, (el, v) => {
    el.value = v;
    el.dispatchEvent(new Event('input'));
  }, value);
}

function fields(page) {
  return page.evaluate(() => ({
                         keepAlive: $('[data-set=keepAlive]').value,
                         numPredict: $('[data-set=numPredict]').value,
                         host: $('[data-set=host]').value,
                         system: $('[data-set=system]').value,
                         pollOn: !$('[data-sw=poll]').classList.contains('off'),
                         compactOn: !$('[data-sw=autoCompact]').classList.contains('off'),
                         theme: $('#themeSeg .on').dataset.t,
                         ctx: [$('#ctxR').value, $('#ctxV').textContent],
                         temperature: [$('#tR').value, $('#tV').textContent],
                       }));
}

const protectionOn = (page) => page.evaluate(
    () => [S.set.protect, $('#heroT').textContent, $('#protSw').classList.contains('off')]);

describe('settings sheet', () => {
  test('opening, panes, and every field round-trips through the stored settings', async () => {
    let stored;
    await withApp({browser, settings: {}}, async (app) => {
      const {page} = app;
      await startedUp(page);
      await page.keyboard.press('Control+,');
      assert.deepEqual(
          await page.$$eval('.pane.on, #snav .on', (e) => e.map((x) => x.dataset.p)),
          ['general', 'general']);
      await page.selectOption('[data-set=keepAlive]', '2h');
      await page.click('[data-sw=poll]');
      await page.fill('[data-set=host]', `  ${app.ollama.host}/ `);
      await page.click('#themeSeg [data-t=dark]');
      await page.click('#snav [data-p=modelo]');
      assert.deepEqual(await page.$$eval('.pane.on', (e) => e.map((x) => x.dataset.p)), ['modelo']);
      await slide(page, '#ctxR', 3);
      await slide(page, '#tR', 12);
      await page.click('[data-sw=autoCompact]');
      await page.selectOption('[data-set=numPredict]', '1024');
      await page.fill('[data-set=system]', 'Sé breve.');
      await page.click('#snav [data-p=acerca]');  // the text applies on losing focus
      await page.click('#community');
      assert.equal(await toastText(page), 'La página de la comunidad estará lista pronto.');
      await page.click('#scrim', {position: {x: 5, y: 5}});
      assert.ok(!(await page.$('#scrim.show')), 'a click beside the sheet closes it');
      stored = await waitForStored(app, 'ajustes.json', (s) => s.system === 'Sé breve.');
      assert.deepEqual(
          [
            stored.keepAlive, stored.poll, stored.host, stored.theme, stored.numCtx,
            stored.temperature, stored.autoCompact, stored.numPredict, stored.system
          ],
          ['2h', false, app.ollama.host, 'dark', 32768, 1.2, false, 1024, 'Sé breve.']);
      await page.evaluate(() => openSettings());
      await page.fill('[data-set=host]', '');
      await page.press('[data-set=host]', 'Tab');
      const emptied = await waitForStored(app, 'ajustes.json', (s) => s.host !== app.ollama.host);
      assert.equal(emptied.host, 'http://127.0.0.1:11434');
      assert.deepEqual(app.errors, []);
    });
    await withApp({browser, settings: {...stored, numCtx: 12345}}, async (again) => {
      await startedUp(again.page);
      assert.deepEqual(await fields(again.page), {
        keepAlive: '2h',
        numPredict: '1024',
        host: stored.host,
        system: 'Sé breve.',
        pollOn: false,
        compactOn: false,
        theme: 'dark',
        ctx: ['0', '4.096'],  // a size off the steps shows the first one
        temperature: ['12', '1,2'],
      });
      assert.equal(await again.page.evaluate(() => S.set.numCtx), 12345);
    });
  });
});

describe('protection', () => {
  test(
      'every way to abandon the three steps leaves it on; the word in any case ends it',
      async () => {
        await withApp(
            {browser, settings: {}, models: [model('enorme:70b', {size: 20 * GiB})]},
            async (app) => {
          const {page} = app;
          await startedUp(page);
          await useComputer(page, WORKED_COMPUTER);
          await page.evaluate(() => openSettings('rend'));
          const toStep3 = async (word) => {
            await page.click('#protSw');
            await page.click('#d1 [data-step="2"]');
            await page.check('#ck');
            await page.click('#b2');
            await page.fill('#typed', word);
          };
          const abandons = {
            'Mantener at step 1': async () => {
              await page.click('#protSw');
              await page.click('#d1 [data-cancel]');
            },
            'Mantener at step 2': async () => {
              await page.click('#protSw');
              await page.click('#d1 [data-step="2"]');
              await page.check('#ck');
              await page.click('#d2 [data-cancel]');
            },
            'Mantener at step 3 with the word': async () => {
              await toStep3('DESACTIVAR');
              await page.click('#d3 [data-cancel]');
            },
            'Escape at step 3': async () => {
              await toStep3('DESACTIVAR');
              await page.keyboard.press('Escape');
            },
            'Enter at step 3 with the word': async () => {
              await toStep3('DESACTIVAR');
              await page.press('#typed', 'Enter');
              await page.click('#d3 [data-cancel]');
            },
            'a wrong word': async () => {
              await toStep3('DESACTIVA');
              assert.ok(await page.isDisabled('#b3'));
              await page.click('#d3 [data-cancel]');
            },
          };
          for (const [name, abandon] of Object.entries(abandons)) {
            if (!(await page.$('#scrim.show'))) await page.evaluate(() => openSettings('rend'));
            await abandon();
            assert.deepEqual(
                await protectionOn(page), [true, 'Protección activa', false],
                `${name} keeps it on`);
            assert.ok(!(await page.$('#dlg.show')), `${name} closes the dialog`);
          }
          await page.click('#protSw');
          assert.deepEqual(
              await page.evaluate(
                  () =>
                      [$('#d1').style.display, $('#d3').style.display, $('#ck').checked,
                       $('#typed').value, $('#b2').disabled, $('#st2').classList.contains('on')]),
              ['', 'none', false, '', true, false], 'the dialog restarts cleared at step 1');
          await page.click('#d1 [data-cancel]');
          await toStep3('  desactivar ');
          await page.click('#b3');
          assert.equal(
              await toastText(page), 'Protección desactivada. Los modelos no tienen límite.');
          assert.deepEqual(await protectionOn(page), [false, 'Protección desactivada', true]);
          assert.equal(
              (await waitForStored(app, 'ajustes.json', (s) => !s.protect)).protect, false);
          assert.match(await page.textContent('#protFoot'), /Sin protección/);

          // An oversized model loaded without limits is switched off once they return.
          await page.evaluate(() => {
            S.current = 'enorme:70b';
          });
          await page.evaluate(() => pickModel('enorme:70b', true));
          assert.deepEqual(app.ollama.loaded, ['enorme:70b']);
          await page.click('#protSw');
          await page.waitForFunction(() => /apagado/.test($('#toastTxt').textContent));
          assert.equal(
              await page.textContent('#toastTxt'),
              'Protección activada de nuevo · enorme:70b apagado: no cabe con la protección activa');
          assert.deepEqual(app.ollama.loaded, []);
          assert.deepEqual(await protectionOn(page), [true, 'Protección activa', false]);
          assert.deepEqual(app.errors, []);
        });
      });
});

// Records the arguments of every bridge call the page makes.
function spyCalls(page) {
  return page.evaluate(() => {
    window.__calls = [];
    const invoke = window.bridge.invoke;
    window.bridge.invoke = (name, args) => {
      window.__calls.push([name, args]);
      return invoke(name, args);
    };
  });
}

const SESSION = {
  id: 's1',
  title: 'Plan: ¿qué "hacer"?',
  model: 'qwen3:8b',
  created: 1,
  updated: 1,
  numCtx: 8192,
  cut: 0,
  summary: '',
  ctx: {prompt: 0, eval: 0},
  messages: [
    {role: 'user', content: 'Hola', images: ['AAAA'], files: [{name: 'a.txt', text: 'SECRETO'}]},
    {role: 'assistant', model: 'qwen3:8b', content: 'Buenas.', thinking: 'pienso'},
    {role: 'user', content: '¿Y?'},
    {role: 'assistant', model: 'llama3.2', content: '```js\nx()\n```'},
  ],
};

describe('data pane', () => {
  test('where the data lives, export as Markdown and the export name', async () => {
    const out = join(SCRATCH, 'plan.md');
    await withApp({browser, settings: {}, dialogAnswers: [null, out]}, async (app) => {
      const {page} = app;
      await startedUp(page);
      await mkdir(app.dataFile('sesiones'), {recursive: true});
      await writeFile(app.dataFile('sesiones/a.json'), '{"id":"a"}');
      await page.evaluate(() => openSettings('datos'));
      await page.waitForFunction(() => $('#dataStats').textContent !== '');
      assert.equal(await page.textContent('#dataDir'), app.bridge.dirs.data);
      assert.equal(await page.textContent('#dataStats'), '1 sesiones · 0 MB');
      await page.click('#exportMd');
      assert.equal(await toastText(page), 'Esta sesión está vacía');
      await spyCalls(page);
      await page.evaluate((s) => {
        S.sess = s;
      }, SESSION);
      await page.click('#exportMd');  // the save dialog is cancelled: nothing happens
      await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'save_text'));
      const saved = await page.evaluate(() => window.__calls.find((c) => c[0] === 'save_text')[1]);
      assert.equal(saved.name, 'Plan ¿qué hacer.md');
      await page.click('#exportMd');
      assert.equal(await toastText(page), 'Exportado');
      assert.equal(
          await readFile(out, 'utf8'),
          '# Plan: ¿qué "hacer"?\n\n**Tú**\n\nHola\n\nAdjuntos:\n- a.txt\n\n**qwen3:8b**\n\nBuenas.\n\n**Tú**\n\n¿Y?\n\n' +
              '**llama3.2**\n\n```js\nx()\n```\n');
      const names = await page.evaluate(
          () => ['', '...', ' .oculto', 'a\u0007b\nc', 'a/b\\c:d*e?f"g<h>i|j', '😀'.repeat(70),
                 '👩‍👩‍👧'.repeat(61)]
                    .map(exportName));
      assert.deepEqual(names, [
        'Sesión.md', 'Sesión.md', 'oculto.md', 'abc.md', 'abcdefghij.md', '😀'.repeat(60) + '.md',
        '👩‍👩‍👧'.repeat(60) + '.md'
      ]);
      assert.deepEqual(app.errors, []);
    });
  });

  test('wiping deletes exactly the listed sessions and reports what failed', async () => {
    await withApp({browser, settings: {}}, async (app) => {
      const {page} = app;
      await startedUp(page);
      const ses = app.dataFile('sesiones');
      await mkdir(join(ses, 'roto.json'), {recursive: true});  // a folder: cannot be deleted
      for (const id of ['a', 'b', 'suelta'])
        await writeFile(join(ses, `${id}.json`), `{"id":"${id}"}`);
      const index = ['a', 'roto', 'b'].map((id) => ({id, title: id, model: 'm', updated: 1}));
      await page.evaluate((list) => {
        S.index = list;
        S.streamId = 'respuesta';
      }, index);
      await page.evaluate(() => openSettings('datos'));
      await page.click('#wipe');
      assert.equal(
          await toastText(page), 'Espera a que termine la respuesta para borrar el historial');
      assert.ok(!(await page.$('#ask.show')), 'refused while a reply runs, before asking');
      await page.evaluate(() => {
        S.streamId = null;
      });
      await page.click('#wipe');
      assert.equal(
          await page.textContent('#askP'),
          'Se borran 3 sesiones de este equipo. No se puede deshacer.');
      await page.click('#askNo');
      assert.equal((await readdir(ses)).length, 4, 'declining deletes nothing');
      await page.click('#wipe');
      await page.click('#askYes');
      assert.equal(await toastText(page), 'Borré 2 de 3 sesiones; 1 no se pudieron borrar');
      assert.deepEqual((await readdir(ses)).sort(), ['roto.json', 'suelta.json']);
      assert.deepEqual((await waitForStored(app, 'indice.json')).map((e) => e.id), ['roto']);
      assert.deepEqual(await page.evaluate(() => [S.index.length, S.sess.messages.length]), [1, 0]);
      assert.ok(await readFile(app.dataFile('sesiones/suelta.json'), 'utf8'));
      assert.deepEqual(app.errors, []);
    });
  });

  test(
      'a new data folder keeps the settings it already holds; a failed change says why',
      async () => {
        const newDir = join(SCRATCH, 'otra');
        const blocker = join(SCRATCH, 'archivo');
        await mkdir(newDir, {recursive: true});
        await writeFile(blocker, 'x');
        await withApp(
            {browser, settings: {theme: 'light'}, dialogAnswers: [newDir, join(blocker, 'sub')]},
            async (app) => {
          const {page} = app;
          await startedUp(page);
          const kept = {theme: 'dark', host: app.ollama.host, keepAlive: '5m', mine: 1};
          await writeFile(join(newDir, 'ajustes.json'), JSON.stringify(kept));
          await writeFile(join(newDir, 'indice.json'), JSON.stringify([{id: 'z', title: 'Vieja'}]));
          await page.evaluate((s) => {
            S.sess = s;
          }, SESSION);
          await page.evaluate(() => openSettings('datos'));
          await page.click('#chDir');
          assert.equal(await toastText(page), 'Carpeta cambiada');
          assert.equal(await page.textContent('#dataDir'), newDir);
          assert.deepEqual(JSON.parse(await readFile(join(newDir, 'ajustes.json'), 'utf8')), kept);
          assert.deepEqual(
              await page.evaluate(
                  () => [S.set.theme, S.set.keepAlive, $('[data-set=keepAlive]').value]),
              ['dark', '5m', '5m']);
          const idx = JSON.parse(await readFile(join(newDir, 'indice.json'), 'utf8'));
          assert.deepEqual(idx.map((e) => e.id), ['s1', 'z']);
          assert.ok(await readFile(join(newDir, 'sesiones/s1.json'), 'utf8'));
          await page.click('#chDir');
          assert.match(await toastText(page), /^No pude cambiar la carpeta: ./);
          assert.equal(await page.textContent('#dataDir'), newDir);
          assert.deepEqual(app.errors, []);
        });
      });
});
