// Copying when the clipboard is refused, "Copiar" and "Editar" under the
// user's messages with the rewind behind "Editar", and the artifacts kept in
// their folder through the real bridge.
import assert from 'node:assert/strict';
import {readFile} from 'node:fs/promises';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, texts, toasts, until, waitForStored} from './lib/page.mjs';
import {calls, DONE, say, withRecorded} from './lib/recorded.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

describe('clipboard', () => {
  // Records what the document's copy command copied.
  const watchCopies = () => {
    window.__copies = [];
    document.addEventListener('copy', () => __copies.push(document.activeElement.value), true);
  };
  const ways = {
    'refused': () => {
      Clipboard.prototype.writeText = () =>
          Promise.reject(new DOMException('no', 'NotAllowedError'));
    },
    'missing': () => {
      delete Navigator.prototype.clipboard;
    },
  };
  for (const [how, init] of Object.entries(ways)) {
    test(`with the clipboard ${how}, "Copiar" still copies`, async () => {
      await withRecorded({browser, init}, async (app) => {
        const {page} = app;
        await page.evaluate(watchCopies);
        const code = 'uno\n  dos\ntres';
        await say(app, 'Dame código', '```sh\n' + code + '\n```');
        await page.click('#msgs .cblock [data-copy]');
        await page.waitForFunction(() => __copies.length === 1);
        await page.hover('#msgs .msg.u');
        await page.click('#msgs .msg.u [data-copymsg]');
        await page.waitForFunction(() => __copies.length === 2);
        assert.deepEqual(await page.evaluate(() => __copies), [code, 'Dame código']);
        assert.deepEqual(await toasts(page), [['Copiado', 'ok'], ['Copiado', 'ok']]);
        assert.equal(
            await page.$$eval('body > textarea', (t) => t.length), 0, 'the helper is removed');
        // Both ways failing: the caller's promise fails with the message.
        const failed = await page.evaluate(() => {
          document.execCommand = () => false;
          return navigator.clipboard.writeText('x').then(() => 'copied', errText);
        });
        assert.equal(failed, 'No pude copiar');
      });
    });
  }
});

describe('rewind', () => {
  const question = (page) => page.evaluate(
      () => [$('#askT').textContent, $('#askP').textContent, $('#askYes').textContent]);
  const edit = async (page, i) => {
    await page.hover(`#msgs [data-edit="${i}"]`);
    await page.click(`#msgs [data-edit="${i}"]`);
  };

  test('"Copiar" and "Editar" under the user\'s messages; rewinding with its question', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await say(app, 'Primera pregunta', 'R1');
      await page.evaluate(() => {
        S.attach = {
          images: [{name: 'foto.jpg', b64: 'QUJD'}],
          files: [{name: 'n.txt', text: 'hola'}]
        };
      });
      await say(app, 'Segunda pregunta', 'R2');
      await say(app, 'Tercera', 'R3');
      assert.deepEqual(
          await page.$$eval(
              '#msgs .msg.u .uact',
              (rows) => rows.map(
                  (r) =>
                      [r.textContent, r.querySelector('[data-copymsg]').dataset.copymsg,
                       r.querySelector('[data-edit]').dataset.edit,
                       r.querySelector('[data-edit]').title])),
          [0, 2, 4].map(
              (i) =>
                  ['CopiarEditar', `${i}`, `${i}`,
                   'Vuelve a este punto: tu mensaje regresa a la barra para cambiarlo']));

      await edit(page, 2);
      assert.deepEqual(await question(page), [
        '¿Volver a este mensaje?',
        'Tu mensaje regresa a la barra para que lo cambies. Los 3 mensajes que vinieron después se quitan de esta conversación.',
        'Volver aquí'
      ]);
      await page.click('#askNo');
      assert.equal(await page.evaluate(() => S.sess.messages.length), 6);

      await page.evaluate(() => Object.assign(S.sess, {cut: 4, summary: 'Resumen'}));
      await edit(page, 2);
      await page.click('#askYes');
      const rewound = await toasts(page, 1);
      const id = await page.evaluate(() => S.sess.id);
      const stored =
          await waitForStored(app, `sesiones/${id}.json`, (s) => s.messages.length === 2);
      assert.deepEqual(stored.messages.map((m) => m.content), ['Primera pregunta', 'R1']);
      assert.deepEqual([stored.cut, stored.summary, stored.ctx], [0, '', {prompt: 0, eval: 0}]);
      assert.deepEqual(await page.evaluate(() => [$('#ta').value, S.attach]), [
        'Segunda pregunta',
        {images: [{name: 'imagen-1', b64: 'QUJD'}], files: [{name: 'n.txt', text: 'hola'}]}
      ]);
      assert.deepEqual(
          await page.evaluate(() => [document.activeElement.id, $('#ta').selectionStart]),
          ['ta', 'Segunda pregunta'.length]);
      assert.deepEqual(
          [...rewound, ...(await toasts(page))],
          [['Cambia tu mensaje y pulsa Enter para seguir desde aquí', 'ok']]);
      assert.deepEqual(await texts(page, '#msgs .msg .b'), ['Primera pregunta']);

      // One reply after it, and something waiting in the box that gives way.
      await edit(page, 0);
      assert.equal(
          (await question(page))[1],
          'Tu mensaje regresa a la barra para que lo cambies. La respuesta que vino después se quita de esta conversación. Lo que está ahora en la barra se reemplaza.');
      await page.click('#askYes');
      await page.waitForFunction(() => $('#ta').value === 'Primera pregunta');
      assert.deepEqual(
          await page.evaluate(() => [S.sess.messages.length, S.attach]),
          [0, {images: [], files: []}]);
      // Left empty, the stored session keeps what it had.
      assert.equal((await app.readStored(`sesiones/${id}.json`)).messages.length, 2);
    });
  });

  test('nothing after it: no question unless the box holds something', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const seedAlone = () => page.evaluate(() => {
        S.sess.messages = [{role: 'user', content: 'Sola', images: [], files: []}];
        renderMsgs();
      });
      await seedAlone();
      await edit(page, 0);
      await page.waitForFunction(() => $('#ta').value === 'Sola');
      assert.equal(await page.isVisible('#ask'), false);

      await seedAlone();
      await page.fill('#ta', 'borrador');
      await edit(page, 0);
      assert.equal(
          (await question(page))[1],
          'Tu mensaje regresa a la barra para que lo cambies. Lo que está ahora en la barra se reemplaza.');
      await page.click('#askNo');
      assert.equal(await page.inputValue('#ta'), 'borrador');
    });
  });

  test('refused while a reply runs', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      app.ollama.chatScripts.push([{content: 'a'}, {hold: true}, {content: 'b'}, DONE]);
      await page.fill('#ta', 'Hola');
      await page.press('#ta', 'Enter');
      await page.waitForFunction(() => !!S.streamId);
      await edit(page, 0);
      assert.deepEqual(await toasts(page), [['Espera a que termine la respuesta', 'warn']]);
      assert.equal(await page.isVisible('#ask'), false);
      app.ollama.release();
      await page.waitForFunction(() => !S.streamId);
      assert.equal(await page.evaluate(() => S.sess.messages.length), 2);
    });
  });
});

describe('artifacts to their folder', () => {
  const PAGE = '<h1>Uno</h1>';
  const reply = (html) => 'Mira:\n\n```html\n' + html + '\n```';

  // Opens a stored session from the list, the open one included.
  async function reopen(page, id) {
    await page.evaluate(() => {
      window.__was = S.sess;
    });
    await page.click(`#sessions [data-s="${id}"]`);
    await page.waitForFunction(() => S.sess !== __was);
  }

  test('each set is written once; an edit of the same length is written again', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      await say(app, 'Página', reply(PAGE));
      const id = await page.evaluate(() => S.sess.id);
      const folder = app.dataFile(join('artefactos', `Página (${id.slice(0, 6)})`));
      assert.deepEqual(
          calls(app, 'art_save'), [{title: 'Página', id, files: [['pagina.html', PAGE]]}]);
      await until(
          async () =>
              (await readFile(join(folder, 'pagina.html'), 'utf8').catch(() => '')) === PAGE);

      await say(app, 'Gracias', 'De nada');
      await reopen(page, id);
      assert.equal(calls(app, 'art_save').length, 1, 'an unchanged set is not written again');

      await page.evaluate(() => {
        const m = S.sess.messages[1];
        m.content = m.content.replace('Uno', 'Dos');
        collectArtifacts();
        collectArtifacts();
      });
      assert.deepEqual(
          calls(app, 'art_save').slice(1),
          [{title: 'Página', id, files: [['pagina.html', '<h1>Dos</h1>']]}]);
      await until(
          async () => (await readFile(join(folder, 'pagina.html'), 'utf8')) === '<h1>Dos</h1>');

      // Another session's set, then back: each is written once.
      await page.keyboard.press('Control+n');
      await say(app, 'Otra', reply('<b>x</b>'));
      await reopen(page, id);
      await reopen(page, id);
      assert.deepEqual(
          calls(app, 'art_save').map((a) => a.title), ['Página', 'Página', 'Otra', 'Página']);

      assert.deepEqual(
          await page.$eval('#artSave + #artDir', (b) => [b.className, b.textContent, b.title]), [
            'pill', 'Abrir carpeta',
            'Todos los artefactos de esta sesión se guardan solos en esta carpeta'
          ]);
      await page.click('#artToggle');
      await page.click('#artDir');
      await until(() => app.opened.length === 1);
      assert.deepEqual(calls(app, 'art_open'), [{title: 'Página', id}]);
      assert.equal(app.opened[0].target, folder);
    });
  });
});
