// The providers pane, the key dialog and the first-use cloud dialog, against
// fake providers routed in through a real bridge with a memory keystore.
import assert from 'node:assert/strict';
import {readdir, readFile} from 'node:fs/promises';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {FakeProviders} from './lib/fake_provider.mjs';
import {
  launchBrowser,
  startedUp,
  texts,
  toasts,
  toastText,
  until,
  waitForStored,
  withApp,
} from './lib/page.mjs';

const KEY_FAILED = 'La llave no es válida. Revisa que la copiaste completa.';
const ALL_IDS = ['groq', 'google', 'nvidia', 'github', 'openrouter', 'cloudflare', 'mistral', 'ollama'];
const DEAD_ROUTE = 'http://127.0.0.1:1/';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// Runs fn with the app open, every provider routed to one fake (or, for ids
// in `dead`, to a port where nothing listens) and each bridge call logged.
async function withKeys({settings = {}, keys = {}, dead = [], models = []}, fn) {
  const fake = await new FakeProviders().start();
  const routes = fake.routes().map((r) => {
    const id = r.split('=')[1].split('/')[3];
    return dead.includes(id) ? `${r.split('=')[0]}=${DEAD_ROUTE}` : r;
  });
  try {
    return await withApp({browser, settings, keys, routes, models}, async (app) => {
      app.fake = fake;
      app.sent = [];
      app.opened = [];
      const call = app.bridge.call.bind(app.bridge);
      app.bridge.call = (cmd, args) => {
        app.sent.push({cmd, args});
        return call(cmd, args);
      };
      const onEvent = app.bridge.onEvent;
      app.bridge.onEvent = (event, payload) => {
        if (event === 'opened') app.opened.push(payload);
        onEvent(event, payload);
      };
      await startedUp(app.page);
      await app.page.waitForFunction((n) => C.keys.length === n, Object.keys(keys).length);
      return fn(app);
    });
  } finally {
    await fake.close();
  }
}

async function openPane(page) {
  await page.click('[data-open="general"]');
  await page.click('#snav [data-p="prov"]');
  await page.waitForSelector('#provList .prow.local');
}

// Provider rows as [name, status, switch state or button text, off].
function provRows(page) {
  return page.$$eval('#provList .prow:not(.local)', (rows) => rows.map((r) => {
    const sw = r.querySelector('[data-tog]');
    return [
      r.querySelector('.pi b').textContent,
      r.querySelector('.pst').innerText.split('\n')[0],
      sw ? (sw.classList.contains('off') ? 'apagado' : 'encendido') :
           r.querySelector('.btn').textContent,
      r.classList.contains('off'),
    ];
  }));
}

const row = (id) => `#provList .prow:has([data-up="${id}"])`;

async function typeKey(page, key, account) {
  if (account !== undefined) await page.fill('#kAcc', account);
  await page.fill('#kKey', key);
  await page.click('#kYes');
}

// Waits for the proof to end and returns the dialog's message.
async function proofMessage(page) {
  await page.waitForFunction(() => !$('#kYes').disabled && $('#kMsg').textContent !== 'Probando la llave…');
  return page.textContent('#kMsg');
}

const keysHeld = (app, ids = ALL_IDS) => app.bridge.call('key_has', {providers: ids});
const inPage = (app, fn) => app.page.evaluate(fn);
const writes = (app) => app.sent.filter((c) => c.cmd === 'store_write').length;

describe('key dialog', () => {
  test('connecting Groq: guide, page link, trimmed key stored, proved and shown', async () => {
    await withKeys({}, async (app) => {
      const {page} = app;
      await openPane(page);
      assert.deepEqual((await provRows(page))[0], ['Groq', 'Sin llave', 'Agregar', true]);
      await page.click(`${row('groq')} [data-key]`);
      await page.waitForSelector('#dlgKey.show');
      assert.equal(await page.textContent('#kTitle'), 'Conectar Groq');
      assert.equal(await page.textContent('#kSub'), 'Unos 2 minutos · sin tarjeta');
      assert.deepEqual(await texts(page, '#kFacts span'),
                       ['Gratis', '≈ 30 pedidos por minuto y 1.000 al día. Sin tarjeta']);
      assert.deepEqual(await texts(page, '#kSteps .gstep .n'), ['1', '2', '3', '4']);
      assert.equal(await page.textContent('#kSteps .gstep:nth-child(4) div'),
                   'Pégala aquí. La guardo en el llavero del sistema.');
      assert.equal(await page.textContent('#kSteps .gstep:nth-child(3) .mono'), 'gsk_');
      assert.equal(await page.isVisible('#kAccRow'), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'kKey');

      await page.click('#kSteps [data-openurl]');
      await until(() => app.opened.length === 1);
      assert.deepEqual(app.opened, [{what: 'url', target: 'https://console.groq.com/keys'}]);

      await page.click('#kYes');
      assert.equal(await page.textContent('#kMsg'), 'Pega la llave primero.');
      await page.fill('#kKey', ' \t ');
      await page.press('#kKey', 'Enter');
      assert.equal(await page.textContent('#kMsg'), 'Pega la llave primero.');
      assert.equal(app.sent.filter((c) => c.cmd === 'key_set').length, 0, 'a blank key stores nothing');

      await page.fill('#kKey', ' \tgsk_prueba_buena\t ');
      await page.press('#kKey', 'Enter');
      assert.equal(await toastText(page), 'Groq conectado');
      await page.waitForSelector('#dlgKey', {state: 'hidden'});
      assert.equal(await page.inputValue('#kKey'), '');
      const lists = app.fake.requests.filter((r) => r.provider === 'groq');
      assert.ok(lists.length >= 1 && lists.every((r) => r.path === '/openai/v1/models'));
      assert.equal(lists[0].auth, 'Bearer gsk_prueba_buena');
      assert.deepEqual(await keysHeld(app), ['groq']);
      assert.deepEqual((await provRows(page))[0], ['Groq', '0 hoy', 'encendido', false]);
      assert.deepEqual(await inPage(app, () => [chain(), C.models.groq]), [['groq'], 'openai/gpt-oss-120b']);
      assert.equal(await page.textContent('#cloudList [data-cloud="auto"] .mtags'), 'Groq → tu equipo');
      const stored = await waitForStored(app, 'ajustes.json', (s) => s.cloud?.enabled?.groq === true);
      assert.equal(stored.cloud.enabled.groq, true);
    });
  });

  // A proof that fails says why; a key stored for the first time stays
  // stored and listed even so.
  const FAILURES = [
    {
      name: 'list refused with 401',
      id: 'groq',
      setup: (f) => (f.listStatus.groq = 401),
      want: () => KEY_FAILED,
    },
    {
      name: 'tiny chat refused with 403',
      id: 'mistral',
      setup: (f) => f.script('mistral', {status: 403, message: 'forbidden'}),
      want: () => KEY_FAILED,
    },
    {
      name: 'quota on the tiny chat, cut at 160 characters',
      id: 'mistral',
      setup: (f) => f.script('mistral', {status: 429, message: 'límite '.repeat(40)}),
      want: () => `No pude probarla: ${`HTTP 429: ${'límite '.repeat(40)}`.slice(0, 160)}`,
    },
    {
      name: 'provider out of reach',
      id: 'nvidia',
      dead: ['nvidia'],
      want: async (app) => {
        const url = 'https://integrate.api.nvidia.com/v1/models';
        const text = await app.bridge.call('cloud_get', {provider: 'nvidia', url}).catch((e) => e);
        assert.match(text, /^Sin conexión: /);
        // The page says it in Spanish; the client's text stays under "Detalles".
        return 'No pude probarla: El servidor no aceptó la conexión: revisa tu conexión a internet.';
      },
    },
  ];
  for (const c of FAILURES) {
    test(`failed proof: ${c.name}`, async () => {
      await withKeys({dead: c.dead || []}, async (app) => {
        const {page} = app;
        c.setup?.(app.fake);
        await openPane(page);
        await page.click(`${row(c.id)} [data-key]`);
        await typeKey(page, 'llave-de-prueba');
        // libcurl's text says how long the failed connection took, which
        // differs between the page's proof and the reference call.
        const untimed = (text) => text.replace(/ after \d+ ms:/, ' after N ms:');
        const message = await proofMessage(page);
        assert.equal(untimed(message), untimed(await c.want(app)));
        assert.ok(await page.isVisible('#dlgKey.show'), 'the dialog stays open');
        assert.ok(await page.$eval('#kMsg', (m) => m.classList.contains('bad')));
        assert.deepEqual(await keysHeld(app), [c.id]);
        assert.match(await page.innerText(`${row(c.id)} .pst`), /^0 hoy\nCambiar llave · Quitar$/);
        if (c.id === 'mistral') {
          const [chat] = app.fake.chats('mistral');
          assert.equal(chat.path, '/v1/chat/completions');
          assert.deepEqual(chat.body, {
            model: 'mistral-small-latest',
            messages: [{role: 'user', content: 'Hola'}],
            max_tokens: 5,
            stream: true
          });
          assert.equal(await inPage(app, () => S.streamId), null);
        }
      });
    });
  }

  test('replacing a key proves the new one before the old one is given up', async () => {
    await withKeys({keys: {groq: 'gsk_vieja'}}, async (app) => {
      const {page} = app;
      await openPane(page);
      await page.evaluate(() => {
        blockFor('groq', 'key');
        C.why.groq = 'llave no válida';
        renderProv();
      });
      const status = () => page.innerText(`${row('groq')} .pst`).then((t) => t.split('\n')[0]);
      assert.equal(await status(), 'Llave no válida');
      await page.click(`${row('groq')} [data-key]`);
      app.fake.listStatus.groq = 401;
      await typeKey(page, 'gsk_mala');
      assert.equal(await proofMessage(page), KEY_FAILED);
      assert.equal(app.fake.requests.at(-1).auth, 'Bearer gsk_mala');
      delete app.fake.listStatus.groq;
      await app.bridge.call('cloud_get', {provider: 'groq', url: 'https://api.groq.com/openai/v1/models'});
      assert.equal(app.fake.requests.at(-1).auth, 'Bearer gsk_vieja', 'the old key still works');
      assert.equal(await status(), 'Llave no válida');

      await typeKey(page, 'gsk_nueva');
      assert.equal(await toastText(page), 'Groq conectado');
      await app.bridge.call('cloud_get', {provider: 'groq', url: 'https://api.groq.com/openai/v1/models'});
      assert.equal(app.fake.requests.at(-1).auth, 'Bearer gsk_nueva');
      assert.equal(await status(), '0 hoy', 'a working key lifts the block');
      assert.deepEqual(await keysHeld(app, ['groq', 'groq-prueba']), ['groq'], 'no trial key is left');
    });
  });

  test('Cloudflare: the account id is checked, and kept only when the proof succeeds', async () => {
    const old = 'a'.repeat(32);
    await withKeys({settings: {cloud: {cfAccount: old}}}, async (app) => {
      const {page} = app;
      await openPane(page);
      await page.click(`${row('cloudflare')} [data-key]`);
      assert.ok(await page.isVisible('#kAccRow'));
      assert.equal(await page.inputValue('#kAcc'), old);
      for (const bad of ['b'.repeat(31), `${'b'.repeat(31)}g`]) {
        await typeKey(page, 'cf-token', bad);
        assert.equal(await page.textContent('#kMsg'), 'El Account ID tiene 32 letras y números.');
      }
      assert.deepEqual(await keysHeld(app), [], 'nothing was stored');

      const typed = 'B'.repeat(32);
      app.fake.script('cloudflare', {status: 401, message: 'bad token'});
      await typeKey(page, 'cf-token', typed);
      assert.equal(await proofMessage(page), KEY_FAILED);
      assert.equal(app.fake.chats('cloudflare')[0].path, `/client/v4/accounts/${typed}/ai/v1/chat/completions`);
      assert.equal(await inPage(app, () => S.set.cloud.cfAccount), old, 'a failed proof keeps the old id');

      await typeKey(page, 'cf-token-2', typed);
      assert.equal(await toastText(page), 'Cloudflare conectado');
      assert.equal(app.fake.chats('cloudflare')[1].body.model, '@cf/meta/llama-3.3-70b-instruct-fp8-fast');
      const stored = await waitForStored(app, 'ajustes.json', (s) => s.cloud?.cfAccount === typed);
      assert.equal(stored.cloud.cfAccount, typed, 'an upper-case id is taken as typed');
    });
  });

  test('a planted key never leaves the way to the keystore', async () => {
    const canary = `gsk_CANARIO_${Math.random().toString(36).slice(2)}`;
    await withKeys({}, async (app) => {
      const {page} = app;
      const consoleLines = [];
      page.on('console', (m) => consoleLines.push(m.text()));
      await toasts(page);  // only the toasts from here on
      await openPane(page);
      // The provider quotes the key in its refusal; the relay masks it.
      app.fake.modelList = (provider, res) => {
        const req = app.fake.requests.at(-1);
        res.writeHead(400, {'Content-Type': 'application/json'});
        res.end(JSON.stringify({error: {message: `Clave no aceptada: ${req.auth}`}}));
      };
      await page.click(`${row('groq')} [data-key]`);
      await typeKey(page, canary);
      assert.equal(await proofMessage(page), 'No pude probarla: HTTP 400: Clave no aceptada: Bearer ••••');
      delete app.fake.modelList;
      await typeKey(page, canary);
      const shown = await toasts(page, 1);
      assert.equal(shown.at(-1)[0], 'Groq conectado');
      await page.click('#snav [data-p="prov"]');

      const carriers = app.sent.filter((c) => JSON.stringify(c.args).includes(canary));
      assert.deepEqual([...new Set(carriers.map((c) => c.cmd))], ['key_set']);
      assert.ok(!(await page.content()).includes(canary));
      assert.ok(!(await page.innerText('body')).includes(canary));
      assert.equal(await page.inputValue('#kKey'), '');
      shown.push(...await toasts(page));
      assert.ok(!shown.flat().join('\n').includes(canary));
      assert.ok(!consoleLines.join('\n').includes(canary));
      for (const file of await filesUnder(app.bridge.dirs.base))
        assert.ok(!(await readFile(file, 'utf8')).includes(canary), file);
    });
  });
});

describe('providers pane', () => {
  test('order with an unknown id, moving, switches and the final fall-back', async () => {
    await withKeys({
      settings: {cloud: {order: ['nvidia', 'zzz', 'groq']}},
      keys: {groq: 'gsk_a', nvidia: 'nvapi-b'},
    }, async (app) => {
      const {page} = app;
      await openPane(page);
      assert.deepEqual(await provRows(page), [
        ['NVIDIA', '0 hoy', 'encendido', false],
        ['Groq', '0 hoy', 'encendido', false],
        ['Google AI Studio', 'Sin llave', 'Agregar', true],
        ['GitHub Models', 'Sin llave', 'Agregar', true],
        ['OpenRouter', 'Sin llave', 'Agregar', true],
        ['Cloudflare', 'Sin llave', 'Agregar', true],
        ['Mistral', 'Sin llave', 'Agregar', true],
        ['Ollama Cloud', 'Sin llave', 'Agregar', true],
      ]);
      assert.deepEqual(await texts(page, '#provList .pn'), ['1', '2', '3', '4', '5', '6', '7', '8', '—']);
      assert.deepEqual(await texts(page, `${row('google')} .tag`), ['Usa tus chats para entrenar']);

      const before = writes(app);
      await page.click(`${row('nvidia')} [data-up]`);
      await page.click(`${row('ollama')} [data-dn]`);
      assert.equal(writes(app), before, 'the ends do not move and write nothing');

      await page.click(`${row('nvidia')} [data-dn]`);
      let stored = await waitForStored(app, 'ajustes.json', (s) => s.cloud?.order?.[0] === 'groq');
      assert.deepEqual(stored.cloud.order.slice(0, 3), ['groq', 'zzz', 'nvidia']);
      assert.deepEqual(await inPage(app, () => chain()), ['groq', 'nvidia']);
      assert.deepEqual((await provRows(page)).map((r) => r[0]).slice(0, 2), ['Groq', 'NVIDIA']);

      await page.click(`${row('groq')} [data-tog]`);
      stored = await waitForStored(app, 'ajustes.json', (s) => s.cloud?.enabled?.groq === false);
      assert.equal(stored.cloud.enabled.groq, false);
      assert.deepEqual(await inPage(app, () => chain()), ['nvidia']);
      assert.deepEqual((await provRows(page))[0], ['Groq', '0 hoy', 'apagado', true]);
      await page.click(`${row('groq')} [data-tog]`);
      assert.deepEqual(await inPage(app, () => chain()), ['groq', 'nvidia']);

      assert.equal(await page.textContent('#provList .prow.local small'),
                   'Si todos se agotan, sigo con tu modelo local sin internet');
      await page.click('#provList [data-tolocal]');
      stored = await waitForStored(app, 'ajustes.json', (s) => s.cloud?.toLocal === false);
      assert.equal(stored.cloud.toLocal, false);
      assert.ok(await page.$eval('#provList [data-tolocal]', (b) => b.classList.contains('off')));
    });
  });

  test('removing keys and switching providers off while the cloud is chosen', async () => {
    await withKeys({
      keys: {groq: 'gsk_a', nvidia: 'nvapi-b'},
      settings: {lastModel: 'cloud:auto'},
      models: [model('llama3.2:latest', {caps: ['completion']})],
    }, async (app) => {
      const {page} = app;
      await page.waitForFunction(() => S.current === 'cloud:auto');
      await openPane(page);
      await page.click(`${row('groq')} [data-delkey]`);
      assert.equal(await page.textContent('#askT'), '¿Quitar la llave de Groq?');
      assert.equal(await page.textContent('#askP'), 'Se borra del llavero del sistema. Podrás agregarla de nuevo.');
      await page.click('#askYes');
      await page.waitForFunction(() => !$('#provList [data-delkey="groq"]'));
      assert.deepEqual(await keysHeld(app), ['nvidia']);
      assert.deepEqual((await provRows(page))[0], ['Groq', 'Sin llave', 'Agregar', true]);
      assert.equal(await inPage(app, () => S.current), 'cloud:auto', 'a key is left in the chain');

      const call = app.bridge.call;
      app.bridge.call = (cmd, args) => cmd === 'key_del' ?
          Promise.reject('Platform secure storage failure: Windows error code 5') :
          call(cmd, args);
      await page.click(`${row('nvidia')} [data-delkey]`);
      await page.click('#askYes');
      assert.equal(await toastText(page), 'Platform secure storage failure: Windows error code 5');
      assert.equal(await page.$eval('#toastDot', (d) => d.className), 'dot bad');
      assert.ok(await page.$(`${row('nvidia')} [data-delkey]`), 'the key is still listed');
      app.bridge.call = call;

      await page.click(`${row('nvidia')} [data-tog]`);
      assert.deepEqual(await inPage(app, () => [chain(), S.current]), [[], 'cloud:auto'],
                       'switched off, the cloud stays chosen with an empty chain');
      await page.click(`${row('nvidia')} [data-tog]`);
      await page.click(`${row('nvidia')} [data-delkey]`);
      await page.click('#askYes');
      await page.waitForFunction(() => S.current === 'llama3.2');
      assert.deepEqual(await keysHeld(app), []);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('first-use dialog', () => {
  test('offered when the cloud is chosen without a chain; connecting from it', async () => {
    await withKeys({
      keys: {google: 'AIza-a', nvidia: 'nvapi-b'},
      settings: {cloud: {enabled: {google: false, nvidia: false}}},
    }, async (app) => {
      const {page} = app;
      const openFromPicker = async () => {
        await page.click('#pickerBtn');
        await page.click('#cloudList [data-cloud="setup"]');
        await page.waitForSelector('#dlgFirst.show');
      };
      await openFromPicker();
      await page.keyboard.press('Escape');
      await page.waitForSelector('#dlgFirst', {state: 'hidden'});
      await openFromPicker();
      const rows = () => page.$$eval('#firstList .prow', (rs) => rs.map((r) => [
        r.querySelector('b').textContent,
        r.querySelector('small').textContent,
        r.querySelector('.tag, .btn').textContent,
      ]));
      assert.deepEqual(await rows(), [
        ['Groq', '≈ 1.000 pedidos al día', 'Conectar'],
        ['Google AI Studio', 'Gemini Flash-Lite · ≈ 500 al día', 'Conectado'],
        ['NVIDIA', 'Más de 100 modelos · ≈ 40 por minuto', 'Conectado'],
      ]);
      assert.ok(await page.isDisabled('#firstYes'), 'switched-off keys make no chain');

      await page.click('#firstList [data-key="groq"]');
      await page.waitForSelector('#dlgKey.show');
      assert.ok(await page.isVisible('#dlgFirst.show'), 'the first-use dialog stays beneath');
      const onTop = await page.evaluate(() => {
        const r = $('#kYes').getBoundingClientRect();
        return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.id;
      });
      assert.equal(onTop, 'kYes', 'the key dialog is above');
      await typeKey(page, 'gsk_c');
      assert.equal(await toastText(page), 'Groq conectado');
      assert.deepEqual((await rows()).map((r) => r[2]), ['Conectado', 'Conectado', 'Conectado']);
      assert.ok(await page.isEnabled('#firstYes'));

      await page.click('#firstYes');
      await page.waitForSelector('#dlgFirst', {state: 'hidden'});
      assert.equal(await inPage(app, () => S.current), 'cloud:auto');
    });
  });
});

async function filesUnder(dir) {
  const out = [];
  for (const e of await readdir(dir, {withFileTypes: true})) {
    const full = join(dir, e.name);
    if (e.isDirectory()) out.push(...(await filesUnder(full)));
    else out.push(full);
  }
  return out;
}
