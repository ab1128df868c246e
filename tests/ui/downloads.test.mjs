// The pane "modelos": downloads by name with progress, the fit warning,
// failure and cancel; GGUF import; using, switching off and deleting.
import assert from 'node:assert/strict';
import {chmod, mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {model, pullParts} from './lib/fake_ollama.mjs';
import {
  launchBrowser,
  startedUp,
  toastText,
  useComputer,
  withApp,
  WORKED_COMPUTER,
} from './lib/page.mjs';

const GiB = 1024 ** 3;
// Files outside the data folder that the scripted file dialog answers with.
const SCRATCH = await mkdtemp(join(tmpdir(), 'tovira-downloads-'));
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
  await rm(SCRATCH, {recursive: true, force: true});
});

const progress = (page) => page.evaluate(
    () => [$('#pTxt').textContent, $('#pNum').textContent, $('#pullBtn').textContent]);
const warning = (page) => page.evaluate(
    () => ($('#pullWarn').style.display === 'none' ? null : $('#pullWarnTxt').textContent));
const pulls = (app) => app.ollama.requests.filter((r) => r.path === '/api/pull');

async function startPull(page, name) {
  await page.fill('#pullIn', name);
  await page.click('#pullBtn');
}

// Waits until the fake has a pull parked on {hold}.
async function held(app) {
  while (!app.ollama.held.length) await new Promise((r) => setTimeout(r, 50));
}

describe('download by name', () => {
  test('progress follows the weights; Enter does not cancel; success installs', async () => {
    await withApp({browser, settings: {}}, async (app) => {
      const {page} = app;
      await startedUp(page);
      await useComputer(page, WORKED_COMPUTER);
      await page.evaluate(() => openSettings('modelos'));
      for (const bad of ['mi modelo', 'ñandú', '  ']) {
        await startPull(page, bad);
        assert.equal(await toastText(page), 'Escribe un nombre válido, por ejemplo gemma3:12b');
      }
      assert.equal(pulls(app).length, 0, 'invalid names are refused before anything is sent');

      const records = pullParts([[4 * GiB, [0, GiB, 4 * GiB]], [500, [0, 500]]]);
      app.ollama.pullScripts.push([
        ...records.slice(0, 3), {hold: true}, ...records.slice(3, 6), {hold: true},
        ...records.slice(6)
      ]);
      app.ollama.library['acme/chico:1b'] =
          model('acme/chico:1b', {size: 4 * GiB, caps: ['completion']});
      await startPull(page, 'acme/chico:1b');
      await held(app);
      await page.waitForFunction(() => $('#pNum').textContent === '25 %');
      const [text, pct, btn] = await progress(page);
      assert.match(
          text,
          /^acme\/chico:1b · 1,0 GB de 4,0 GB · \d+ MB\/s$|^acme\/chico:1b · 1,0 GB de 4,0 GB · \d+,\d GB\/s$/);
      assert.deepEqual([pct, btn], ['25 %', 'Cancelar']);
      assert.equal(await warning(page), '4,0 GB · cabe en tu tarjeta de video.');
      await page.press('#pullIn', 'Enter');
      assert.equal(
          await toastText(page), 'Ya hay una descarga en curso. Cancélala para empezar otra.');
      app.ollama.release();
      await held(app);
      await page.waitForFunction(() => /4,0 GB de 4,0 GB/.test($('#pTxt').textContent));
      assert.equal(await page.textContent('#pNum'), '100 %', 'a small later part leaves the total');
      app.ollama.release();
      await page.waitForFunction(() => $('#pTxt').textContent === 'acme/chico:1b · instalado');
      assert.deepEqual((await progress(page)).slice(1), ['100 %', 'Descargar']);
      assert.equal(await page.textContent('#toastTxt'), 'acme/chico:1b ya aparece en el selector');
      await page.waitForFunction(() => S.models.some((m) => m.name === 'acme/chico:1b'));
      assert.equal(
          await page.evaluate(
              () => fit(S.models.find((m) => m.name === 'acme/chico:1b'), sessCtx()).state),
          'ok', 'what the warning called fitting, the picker calls fitting');
      assert.deepEqual(pulls(app).map((r) => r.body), [{model: 'acme/chico:1b', stream: true}]);
      assert.deepEqual(app.errors, []);
    });
  });

  test('failures reset the button; a cancel ends quietly; the warning judges the size', async () => {
    await withApp({browser, settings: {}}, async (app) => {
      const {page} = app;
      await startedUp(page);
      await useComputer(page, WORKED_COMPUTER);
      await page.evaluate(() => openSettings('modelos'));

      // An error record after some progress: the server's own words.
      app.ollama.pullScripts.push([
        ...pullParts([[9 * GiB, [GiB]]]).slice(0, 2),
        {error: 'max retries exceeded: unexpected EOF'},
      ]);
      await startPull(page, 'medio:9b');
      assert.equal(
          await toastText(page), 'No se pudo descargar: max retries exceeded: unexpected EOF');
      assert.deepEqual(
          await progress(page),
          ['medio:9b · max retries exceeded: unexpected EOF', '11 %', 'Descargar']);
      assert.equal(
          await warning(page),
          '9,0 GB · no cabe entero en la tarjeta. Se reparte con la RAM y responderá más lento.');

      // An error status before any record.
      app.ollama.pullScripts.push(
          [{status: 500, body: {error: 'pull model manifest: file does not exist'}}]);
      await startPull(page, 'noexiste:1b');
      assert.equal(
          await toastText(page), 'No se pudo descargar: pull model manifest: file does not exist');
      assert.deepEqual(
          await progress(page),
          ['noexiste:1b · pull model manifest: file does not exist', '0 %', 'Descargar']);
      assert.equal(await warning(page), null);

      // A cancel once the size is known.
      app.ollama.pullScripts.push([
        ...pullParts([[20 * GiB, [GiB]]]).slice(0, 2), {hold: true},
        ...pullParts([[20 * GiB, [2 * GiB]]]).slice(1)
      ]);
      await startPull(page, 'enorme:70b');
      await held(app);
      await page.waitForFunction(() => $('#pNum').textContent === '5 %');
      assert.equal(
          await warning(page),
          '20,0 GB · es más grande de lo que tu equipo soporta. Con la protección activa no podrás usarlo. Puedes cancelar.');
      await page.evaluate(() => toast('antes'));
      await page.click('#pullBtn');
      // The rest of the pull comes only once the bridge has taken the cancel:
      // an inline call asked after it is answered after it.
      while (!app.bridge.calls.includes('cancel')) await new Promise((r) => setTimeout(r, 20));
      await app.bridge.call('store_read', {rel: 'nada.json'});
      app.ollama.release();
      await page.waitForFunction(() => $('#pullBtn').textContent === 'Descargar');
      assert.equal(await page.textContent('#pTxt'), 'enorme:70b · cancelado');
      assert.equal(await page.textContent('#toastTxt'), 'antes', 'a cancel has no toast');

      // The call itself fails.
      await page.evaluate(() => {
        const invoke = (window.__invoke = window.bridge.invoke);
        window.bridge.invoke = (name, args) =>
            name === 'stream' ? Promise.reject('argumento inválido') : invoke(name, args);
      });
      await startPull(page, 'roto:1b');
      assert.equal(await toastText(page), 'No se pudo descargar: argumento inválido');
      assert.deepEqual(await progress(page), ['roto:1b · argumento inválido', '0 %', 'Descargar']);
      await page.evaluate(() => {
        window.bridge.invoke = window.__invoke;
      });

      // The stream closes without its closing record: not installed.
      app.ollama.pullScripts.push(pullParts([[GiB, [GiB]]]).slice(0, 2));
      await startPull(page, 'corto:1b');
      assert.equal(
          await toastText(page), 'No se pudo descargar: la descarga se cortó antes de terminar');
      assert.equal(await page.textContent('#pullBtn'), 'Descargar');
      assert.deepEqual(app.errors, []);
    });
  });
});

// A stand-in `ollama` that records its arguments and succeeds, or fails
// with a message on its error output when `fail` is given.
async function fakeOllamaProgram(app, fail) {
  const log = join(app.bridge.dirs.base, 'ollama-args');
  const script = `#!/bin/sh\nprintf '%s\\n' "$@" > '${log}'\n` +
      (fail ? `echo '  ${fail}  ' >&2\nexit 1\n` : 'exit 0\n');
  const file = join(app.bridge.dirs.bin, 'ollama');
  await writeFile(file, script);
  await chmod(file, 0o755);
  return log;
}

describe('GGUF import', () => {
  test('the proposed name, bad names, replacing asks, failure keeps the row', async () => {
    const gguf = join(SCRATCH, 'Qwen 2.5 (Q4_K_M).GGUF');
    await writeFile(gguf, 'GGUF');
    await withApp({
      browser,
      settings: {numCtx: 16384},
      models: [model('qwen-2.5-q4_k_m:latest')],
      dialogAnswers: [null, gguf],
    }, async (app) => {
      const {page} = app;
      await startedUp(page);
      assert.deepEqual(
          await page.evaluate(
              () => ['C:\\m\\Qwen 2.5 (Q4_K_M).GGUF', '/h/u/--Raro--.gguf', 'x/ ñ-modelo .gguf.bin',
                     'sin/extension']
                        .map(ggufName)),
          ['qwen-2.5-q4_k_m', 'raro', 'modelo-.gguf.bin', 'extension']);
      await page.evaluate(() => openSettings('modelos'));
      await page.click('#ggufDrop');  // cancelled: nothing changes
      await page.click('#ggufDrop');
      await page.waitForSelector('#ggufRow', {state: 'visible'});
      assert.deepEqual(
          await page.evaluate(
              () => [$('#ggufTxt').textContent, $('#ggufSub').textContent, $('#ggufName').value]),
          ['Qwen 2.5 (Q4_K_M).GGUF', gguf, 'qwen-2.5-q4_k_m']);

      const log = await fakeOllamaProgram(app, 'Error: invalid file magic');
      for (const bad of ['mi modelo', 'año', '']) {
        await page.fill('#ggufName', bad);
        await page.click('#ggufBtn');
        assert.equal(
            await toastText(page),
            'El nombre solo puede tener letras, números, guiones, puntos y dos puntos');
      }
      await page.fill('#ggufName', ' qwen-2.5-q4_k_m ');
      await page.click('#ggufBtn');
      assert.equal(await page.textContent('#askT'), '¿Reemplazar qwen-2.5-q4_k_m?');
      await page.click('#askNo');
      assert.ok(!app.bridge.calls.includes('import_gguf'), 'bad names and a refusal send nothing');

      await page.fill('#ggufName', 'mio:q4');
      await page.click('#ggufBtn');
      assert.equal(await toastText(page), 'No pude importar: Error: invalid file magic');
      assert.deepEqual(
          await page.evaluate(
              () =>
                  [$('#ggufRow').style.display, $('#ggufName').value, $('#ggufBtn').textContent,
                   $('#ggufBtn').disabled]),
          ['', 'mio:q4', 'Importar', false]);

      await fakeOllamaProgram(app);
      await page.click('#ggufBtn');
      assert.equal(await toastText(page), 'mio:q4 importado');
      const args = (await readFile(log, 'utf8')).trim().split('\n');
      assert.deepEqual(args.slice(0, 3), ['create', 'mio:q4', '-f']);
      const modelfile = await readFile(args[3], 'utf8');
      assert.equal(modelfile, `FROM "${gguf}"\nPARAMETER num_ctx 16384\n`);
      assert.deepEqual(
          await page.evaluate(
              () =>
                  [$('#ggufRow').style.display, $('#ggufTxt').textContent,
                   $('#ggufSub').textContent]),
          ['none', 'Elegir archivo .gguf', 'La plantilla de chat se lee del propio archivo.']);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('model table', () => {
  test(
      'switching off waits for the unload; deleting sends the full name; a reply protects its model',
      async () => {
        await withApp({
          browser,
          settings: {lastModel: 'llama3.2'},
          models: [model('llama3.2:latest', {size: GiB}), model('otro:1b', {size: GiB})],
          loaded: ['llama3.2:latest'],
        }, async (app) => {
          const {page} = app;
          await startedUp(page);
          await page.evaluate(() => openSettings('modelos'));
          app.ollama.unloadDelayMs = 1500;
          await page.evaluate(() => {
            S.streamId = 'respuesta';
          });
          await page.click('#mtable [data-load="llama3.2"]');
          assert.equal(await toastText(page), 'Espera a que termine la respuesta para apagarlo');
          await page.click('#mtable [data-del="llama3.2:latest"]');
          assert.equal(await toastText(page), 'Espera a que termine la respuesta para eliminarlo');
          assert.ok(!(await page.$('#ask.show')));
          await page.evaluate(() => {
            S.streamId = null;
          });
          assert.ok(!app.ollama.requests.some((r) => r.body && r.body.keep_alive === 0));

          await page.click('#mtable [data-load="llama3.2"]');
          await page.waitForFunction(() => $('#toastTxt').textContent === 'llama3.2 apagado');
          assert.deepEqual(
              app.ollama.loaded, [], 'the toast comes once the server has unloaded it');

          await page.click('#mtable [data-del="llama3.2:latest"]');
          assert.equal(await page.textContent('#askT'), '¿Eliminar llama3.2:latest?');
          await page.click('#askNo');
          assert.ok(
              !app.ollama.paths().some((p) => p.startsWith('DELETE')), 'declining sends nothing');
          await page.click('#mtable [data-del="llama3.2:latest"]');
          await page.click('#askYes');
          // An earlier toast may still be showing: wait for this one.
          await page.waitForFunction(() => $('#toastTxt').textContent === 'Modelo eliminado');
          assert.deepEqual(
              app.ollama.paths().filter((p) => p.startsWith('DELETE')),
              ['DELETE /api/delete llama3.2:latest']);
          await page.waitForFunction(() => S.models.length === 1);
          assert.equal(await page.evaluate(() => S.current), '');

          await page.click('#mtable [data-del="otro:1b"]');
          app.ollama.models = [];  // someone deleted it meanwhile
          await page.click('#askYes');
          await page.waitForFunction(
              () => $('#toastTxt').textContent === 'model \'otro:1b\' not found');

          app.ollama.models = [model('otro:1b', {size: GiB})];
          await page.evaluate(() => refreshModels());
          await page.click('#mtable [data-load="otro:1b"]');
          await page.waitForFunction(() => S.current === 'otro:1b' && !S.switching);
          assert.equal(await page.$('#scrim.show'), null, '"Usar" closes the sheet and loads');
          assert.deepEqual(app.errors, []);
        });
      });
});
