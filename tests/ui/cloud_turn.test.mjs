// Cloud turns through the real bridge and fake providers: the request sent,
// failover with its notices and blocks, the fall-back to this computer,
// single providers, stopping, compaction and keys kept out of the page.
import assert from 'node:assert/strict';
import {readFile} from 'node:fs/promises';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {FakeProviders} from './lib/fake_provider.mjs';
import {launchBrowser, startedUp, texts, waitForStored, withApp} from './lib/page.mjs';

const GiB = 1024 ** 3;
const SYSTEM =
    'Responde siempre en español, claro y breve. Si escribes código, explícalo en una línea.';
const LOCAL = model('llama3.2:3b', {size: GiB});
const T0 = Date.parse('2026-03-10T17:00:00Z');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// Runs fn({app, fake, page}) with the app open, keys for `keys`, the cloud
// target chosen and the time fixed at T0.
async function withCloud(keys, {target = 'auto', models = [LOCAL], settings = {}}, fn) {
  const fake = await new FakeProviders().start();
  try {
    return await withApp({
      browser,
      routes: fake.routes(),
      keys: Object.fromEntries(keys.map((id) => [id, `k-${id}-0123456789`])),
      models,
      settings: {lastModel: 'cloud:' + target, ...settings},
      timezoneId: 'America/Bogota',
    }, async (app) => {
      const {page} = app;
      await startedUp(page);
      await page.waitForFunction((t) => S.current === t, 'cloud:' + target);
      await page.clock.setFixedTime(T0);
      return fn({app, fake, page});
    });
  } finally {
    await fake.close();
  }
}

// Sends a message and waits until the turn, and any local turn after it,
// has ended.
async function say(page, text) {
  await page.fill('#ta', text);
  await page.press('#ta', 'Enter');
  await page.waitForFunction(() => {
    const m = S.sess.messages[S.sess.messages.length - 1];
    return !S.streamId && !S.switching && m.role === 'assistant' && (m.stats || m.error);
  });
  return page.evaluate(() => structuredClone(S.sess.messages[S.sess.messages.length - 1]));
}

const lastReply = (page) => page.evaluate(() => S.sess.messages[S.sess.messages.length - 1]);

describe('a cloud turn', () => {
  test(
      'answered by the first provider: the exact request, the reply, counts and storage',
      async () => {
        await withCloud(['groq', 'google'], {settings: {numPredict: 256}}, async (c) => {
          c.fake.script('groq', {
            reasoning: ['Pienso'],
            text: ['Hola', ' desde Groq'],
            usage: {prompt_tokens: 33, completion_tokens: 7, total_tokens: 40}
          });
          const reply = await say(c.page, 'Hola nube');
          assert.deepEqual(
              c.fake.chats().map((r) => r.body), [{
                model: 'openai/gpt-oss-120b',
                messages: [{role: 'system', content: SYSTEM}, {role: 'user', content: 'Hola nube'}],
                stream: true,
                temperature: 0.7,
                max_tokens: 256,
                stream_options: {include_usage: true},
              }]);
          assert.equal(c.fake.chats()[0].auth, 'Bearer k-groq-0123456789');
          assert.deepEqual(reply, {
            role: 'assistant',
            model: 'gpt-oss-120b',
            content: 'Hola desde Groq',
            thinking: 'Pienso',
            notices: [],
            provider: 'Groq',
            thinkMs: 0,
            stats: {tps: 0, tokens: 7, where: 'Nube'}
          });
          assert.deepEqual(await texts(c.page, '.msg.a .who'), ['gpt-oss-120bGroq']);
          assert.equal(
              await c.page.textContent('#cloudBarTxt'),
              'Este chat se envía a Groq por internet. La protección del equipo no aplica.');
          const sess =
              await waitForStored(c.app, `sesiones/${await c.page.evaluate(() => S.sess.id)}.json`);
          assert.equal(sess.model, 'Nube · Groq');
          assert.deepEqual(sess.ctx, {prompt: 33, eval: 7});
          const set =
              await waitForStored(c.app, 'ajustes.json', (s) => s.cloud && s.cloud.usage.groq);
          assert.deepEqual(set.cloud.usage, {groq: {day: '2026-03-10', n: 1}});
        });
      });

  test('GitHub gets images and no stream options; Cloudflare its account address', async () => {
    const cf = '0123456789abcdef0123456789abcdef';
    await withCloud(['github', 'cloudflare'], {settings: {cloud: {cfAccount: cf}}}, async (c) => {
      await c.page.evaluate(() => {
        S.sess.messages.push({role: 'user', content: 'mira', images: ['QUJD'], files: []});
        send(true);
      });
      await c.page.waitForFunction(
          () => !S.streamId && S.sess.messages[1] && S.sess.messages[1].stats);
      await c.page.evaluate(() => pickCloud('cloudflare'));
      await say(c.page, 'otra');
      const [gh, cfReq] = c.fake.chats();
      assert.equal(gh.provider, 'github');
      assert.equal(gh.path, '/inference/chat/completions');
      assert.deepEqual(gh.body.messages[1], {
        role: 'user',
        content: [
          {type: 'text', text: 'mira'},
          {type: 'image_url', image_url: {url: 'data:image/jpeg;base64,QUJD'}}
        ]
      });
      assert.equal('stream_options' in gh.body, false);
      assert.equal(cfReq.path, `/client/v4/accounts/${cf}/ai/v1/chat/completions`);
      assert.equal(cfReq.body.model, '@cf/meta/llama-3.3-70b-instruct-fp8-fast');
      assert.equal('stream_options' in cfReq.body, false);
      // Cloudflare does not see images: the earlier message goes as text.
      assert.deepEqual(cfReq.body.messages[1], {role: 'user', content: 'mira'});
    });
  });
});

describe('failover', () => {
  test(
      'each failure class moves on with its notice, blocks for its time, and blocks end',
      async () => {
        await withCloud(['groq', 'google', 'nvidia', 'github', 'openrouter'], {}, async (c) => {
          c.fake.script('groq', {
            status: 429,
            message: 'Rate limit reached',
            headers: {'retry-after': '30', 'x-ratelimit-reset-requests': null}
          });
          c.fake.script('google', {status: 401, message: 'API key not valid'});
          c.fake.script(
              'nvidia',
              {status: 503, message: 'unavailable', headers: {'x-ratelimit-reset-requests': null}});
          c.fake.script(
              'github', {text: [], drop: true, headers: {'x-ratelimit-reset-requests': null}});
          c.fake.script('openrouter', {delayMs: 1500, text: ['por fin']});
          const reply = await say(c.page, 'Hola');
          assert.equal(reply.content, 'por fin');
          assert.equal(reply.provider, 'OpenRouter');
          assert.deepEqual(reply.notices, [
            'Groq no respondió (sin cupo). Seguí con Google AI Studio.',
            'Google AI Studio no respondió (llave no válida). Seguí con NVIDIA.',
            'NVIDIA no respondió (servicio caído). Seguí con GitHub Models.',
            'GitHub Models no respondió (error). Seguí con OpenRouter.',
          ]);
          assert.deepEqual(await texts(c.page, '.msg.a .sysrow'), reply.notices);
          assert.equal(await c.page.textContent('#pSub'), 'OpenRouter');
          const state = await c.page.evaluate(() => {
            const left = {};
            for (const id of Object.keys(C.blocked)) left[id] = C.blocked[id] - Date.now();
            return {left, counts: provIds().map(useCount)};
          });
          assert.deepEqual(
              state.left, {groq: 3600000, google: 86400000, nvidia: 60000, github: 60000});
          assert.deepEqual(state.counts, [1, 1, 1, 1, 1, 0, 0, 0]);

          // Blocked providers are skipped silently and not counted.
          const second = await say(c.page, 'Otra');
          assert.deepEqual([second.provider, second.notices], ['OpenRouter', []]);
          assert.deepEqual(
              await c.page.evaluate(() => provIds().map(useCount)), [1, 1, 1, 1, 2, 0, 0, 0]);

          // A minute later NVIDIA and GitHub are back; Groq and Google are not.
          await c.page.clock.setFixedTime(T0 + 60000);
          const third = await say(c.page, 'Y ahora');
          assert.deepEqual([third.provider, third.notices], ['NVIDIA', []]);
          assert.deepEqual(
              c.fake.chats().map((r) => r.provider),
              ['groq', 'google', 'nvidia', 'github', 'openrouter', 'openrouter', 'nvidia']);
        });
      });

  test('a failure after some text keeps it and ends the turn', async () => {
    await withCloud(['groq', 'google'], {}, async (c) => {
      c.fake.script(
          'groq', {text: ['Medio ', 'texto'], errorEvent: {error: {message: 'stream broke'}}});
      const reply = await say(c.page, 'Hola');
      assert.equal(reply.content, 'Medio texto');
      assert.equal(reply.error, 'Se cortó la respuesta: stream broke');
      assert.deepEqual(c.fake.chats().map((r) => r.provider), ['groq']);
      assert.equal(await c.page.evaluate(() => blockedNow('groq')), false);
      assert.equal(
          await c.page.textContent('.msg.a .errmsg'), 'Se cortó la respuesta: stream broke');
    });
  });

  test('a provider without models is skipped without a notice naming it as failed', async () => {
    await withCloud(['groq', 'google', 'nvidia'], {}, async (c) => {
      c.fake.lists.google = {data: []};
      c.fake.script('groq', {status: 500, message: 'boom'});
      const reply = await say(c.page, 'Hola');
      assert.deepEqual(reply.notices, [
        'Google AI Studio no tiene modelos disponibles.',
        'Groq no respondió (servicio caído). Seguí con NVIDIA.',
      ]);
      assert.equal(reply.provider, 'NVIDIA');
    });
  });
});

describe('a single chosen provider', () => {
  const CASES = [
    [
      {status: 429, message: 'slow down'},
      'Groq llegó a su límite. Elige «Cadena automática» para seguir con otro.'
    ],
    [{status: 502, message: 'bad gateway'}, 'Groq: HTTP 502: bad gateway'],
  ];
  test('ends the turn with its own texts and never falls back', async () => {
    await withCloud(['groq', 'google'], {target: 'groq'}, async (c) => {
      for (const [step, error] of CASES) {
        c.fake.script('groq', step);
        const reply = await say(c.page, 'Hola');
        assert.equal(reply.error, error);
        assert.equal(await c.page.evaluate(() => S.current), 'cloud:groq');
        await c.page.evaluate(() => (C.blocked = {}));
      }
      // Blocked at the moment of sending: no request, the reply says why.
      await c.page.evaluate(() => blockFor('groq', 'quota', '2m'));
      const reply = await say(c.page, 'Hola');
      assert.equal(
          reply.error,
          'Groq está en pausa (servicio caído) hasta las 12:02. Elige «Cadena automática» para seguir con otro.');
      assert.deepEqual(c.fake.chats().map((r) => r.provider), ['groq', 'groq']);
      assert.equal(c.app.ollama.requests.filter((r) => r.path === '/api/chat').length, 0);
    });
  });
});

describe('a reply the client could not bring', () => {
  // The chosen provider's address is a closed port; in the chain, one breaks
  // off after some text. Either reply reads as a Spanish sentence with the
  // client's text under "Detalles", kept with the stored reply and shown
  // again after a reload.
  test('says so in Spanish, with the text under "Detalles", also once reopened', async () => {
    const fake = await new FakeProviders().start();
    const routes = fake.routes().map((r) => (r.includes('/groq/') ? r.replace(/=.*/, '=http://127.0.0.1:9/') : r));
    try {
      await withApp({
        browser,
        routes,
        keys: {groq: 'k-groq-0123456789', google: 'k-google-0123456789'},
        models: [LOCAL],
        settings: {lastModel: 'cloud:groq'},
      }, async (app) => {
        const {page} = app;
        await startedUp(page);
        await page.waitForFunction(() => S.current === 'cloud:groq');
        const refused = await say(page, 'Hola');
        assert.equal(refused.error, 'Groq: El servidor no aceptó la conexión: revisa tu conexión a internet.');
        assert.match(refused.errorDetail, /127\.0\.0\.1/);

        await page.evaluate(() => pickCloud('google'));
        fake.script('google', {text: ['Medio ', 'texto'], drop: true});
        const cut = await say(page, 'Otra');
        assert.equal(cut.error, 'Se cortó la respuesta: Se cortó la conexión con el servidor.');
        const id = await page.evaluate(() => S.sess.id);
        const stored = await waitForStored(app, `sesiones/${id}.json`, (d) => d.messages.length === 4);
        assert.deepEqual(stored.messages.map((m) => m.errorDetail), [undefined, refused.errorDetail, undefined, cut.errorDetail]);

        await page.reload();
        await startedUp(page);
        await page.evaluate((sid) => openSession(sid), id);
        await page.waitForFunction(() => document.querySelectorAll('.msg.a .errmsg').length === 2);
        assert.deepEqual(await texts(page, '.msg.a .errmsg'), [refused.error, cut.error]);
        assert.deepEqual(await texts(page, '.msg.a .errdet code'), [refused.errorDetail, cut.errorDetail]);
      });
    } finally {
      await fake.close();
    }
  });
});

describe('fall-back to this computer', () => {
  test(
      'every provider failing: the local model answers with the notice; then all blocked',
      async () => {
        await withCloud(['groq', 'google'], {settings: {lastLocal: 'llama3.2:3b'}}, async (c) => {
          c.fake.script('groq', {status: 429, message: 'quota'});
          c.fake.script('google', {status: 503, message: 'down'});
          const reply = await say(c.page, 'Hola');
          assert.equal(reply.content, 'Hola mundo');
          assert.deepEqual(reply.notices, [
            'La nube no respondió (Groq: sin cupo, Google AI Studio: servicio caído). Seguí con llama3.2:3b en tu equipo.'
          ]);
          const state = await c.page.evaluate(() => ({
                                                current: S.current,
                                                inUse: C.inUse,
                                                roles: S.sess.messages.map((m) => m.role),
                                                bar: $('#cloudBar').style.display
                                              }));
          assert.deepEqual(
              state,
              {current: 'llama3.2:3b', inUse: '', roles: ['user', 'assistant'], bar: 'none'});
          assert.deepEqual(await texts(c.page, '.msg.a .sysrow'), reply.notices);

          // Back to the chain with both providers blocked: straight to the local model.
          await c.page.evaluate(() => pickCloud('auto'));
          const next = await say(c.page, 'Otra');
          assert.deepEqual(next.notices, [
            'La nube no respondió (todos sin cupo por ahora). Seguí con llama3.2:3b en tu equipo.'
          ]);
          assert.equal(c.fake.chats().length, 2);
        });
      });

  const NONE =
      'Ningún proveedor tiene cupo ahora. Agrega otra llave en Proveedores o usa un modelo de tu equipo.';
  const CASES = [
    ['no local model', [], {}, NONE],
    ['toLocal off', [LOCAL], {cloud: {toLocal: false}}, NONE],
    [
      'a local model that does not fit', [model('enorme:70b', {size: 60 * GiB})], {},
      'La nube no respondió y no pude cambiar a enorme:70b en tu equipo.'
    ],
  ];
  for (const [what, models, settings, error] of CASES) {
    test(`${what}: the reply says so, is stored, and nothing loops`, async () => {
      await withCloud(['groq'], {models, settings}, async (c) => {
        c.fake.script('groq', {status: 429, message: 'quota'});
        const reply = await say(c.page, 'Hola');
        assert.equal(reply.error, error);
        assert.equal(await c.page.evaluate(() => S.current), 'cloud:auto');
        const id = await c.page.evaluate(() => S.sess.id);
        const sess =
            await waitForStored(c.app, `sesiones/${id}.json`, (s) => s.messages.length === 2);
        assert.equal(sess.messages[1].error, error);
        assert.equal(c.fake.chats().length, 1);
        assert.equal(c.app.ollama.requests.filter((r) => r.path === '/api/chat').length, 0);
      });
    });
  }
});

describe('stopping', () => {
  test('a stop during a reply keeps its text as finished and never falls back', async () => {
    await withCloud(['groq', 'google'], {}, async (c) => {
      c.fake.script('groq', {hold: true, text: ['Empiezo']});
      await c.page.fill('#ta', 'Hola');
      await c.page.press('#ta', 'Enter');
      await c.page.waitForFunction(
          () => S.sess.messages[1] && S.sess.messages[1].content === 'Empiezo');
      await c.page.click('#send');
      await c.page.waitForFunction(() => !S.streamId && S.sess.messages[1].stats);
      const reply = await lastReply(c.page);
      assert.equal(reply.content, 'Empiezo');
      assert.equal(reply.error, undefined);
      assert.deepEqual(reply.stats, {tps: 0, tokens: 2, where: 'Nube'});
      assert.equal(await c.page.evaluate(() => [S.current, S.stopReq].join()), 'cloud:auto,false');
      assert.deepEqual(c.fake.chats().map((r) => r.provider), ['groq']);
    });
  });

  test(
      'while a model list is read no second turn starts, and a stop there is honoured',
      async () => {
        await withCloud(['groq', 'google'], {}, async (c) => {
          let open;
          c.fake.listGate = new Promise((resolve) => (open = resolve));
          await c.page.fill('#ta', 'Hola');
          await c.page.press('#ta', 'Enter');
          await c.page.waitForFunction(() => S.streamId && S.sess.messages.length === 2);
          await c.page.fill('#ta', 'Segunda');
          await c.page.press('#ta', 'Enter');  // the send button is a stop button now
          await c.page.waitForFunction(() => S.stopReq);
          open();
          await c.page.waitForFunction(() => !S.streamId);
          assert.deepEqual(
              await c.page.evaluate(() => S.sess.messages.map((m) => m.role)),
              ['user', 'assistant']);
          assert.equal(c.fake.chats().length, 0);
          assert.equal(await c.page.evaluate(() => S.current), 'cloud:auto');
        });
      });
});

describe('compaction through the cloud', () => {
  test('summarises through the first provider, counts it, and sends the summary after', async () => {
    await withCloud(['groq', 'google'], {}, async (c) => {
      c.fake.script('groq', {status: 429, message: 'limit'});
      await say(c.page, 'Hola');
      c.fake.script('google', {text: ['Resumen: ', 'saludos.']});
      await c.page.evaluate(() => summarize(false));
      await c.page.waitForFunction(() => S.sess.summary);
      const body = c.fake.chats('google')[1].body;
      assert.deepEqual(Object.keys(body).sort(), ['messages', 'model', 'stream']);
      assert.deepEqual(body.messages.slice(1), [
        {role: 'user', content: 'Hola'}, {role: 'assistant', content: 'Hola desde google'}, {
          role: 'user',
          content:
              'Resume esta conversación en español en menos de 250 palabras: decisiones, datos importantes y lo que falta. Solo el resumen.'
        }
      ]);
      const s = await c.page.evaluate(
          () =>
              ({summary: S.sess.summary, cut: S.sess.cut, ctx: S.sess.ctx, n: useCount('google')}));
      assert.deepEqual(s, {summary: 'Resumen: saludos.', cut: 2, ctx: {prompt: 5, eval: 0}, n: 2});
      await say(c.page, 'Sigue');
      const sent = c.fake.chats('google')[2].body.messages;
      assert.deepEqual(sent, [
        {
          role: 'system',
          content: `${SYSTEM}\n\nResumen de la conversación anterior:\nResumen: saludos.`
        },
        {role: 'user', content: 'Sigue'}
      ]);
    });
  });

  test('with no provider answering the toast says so and nothing changes', async () => {
    await withCloud(['groq'], {}, async (c) => {
      await say(c.page, 'Hola');
      c.fake.script('groq', {status: 500, message: 'down'});
      await c.page.evaluate(() => summarize(false));
      await c.page.waitForFunction(() => $('#toastTxt').textContent.startsWith('No pude'));
      assert.equal(
          await c.page.textContent('#toastTxt'), 'No pude compactar: Ningún proveedor respondió');
      assert.deepEqual(await c.page.evaluate(() => [S.sess.summary, S.sess.cut]), ['', 0]);
    });
  });
});

describe('keys stay out of the page', () => {
  test(
      'a provider echoing the key in failures and headers never brings it into the page or storage',
      async () => {
        await withCloud(['groq', 'google'], {target: 'groq'}, async (c) => {
          const key = 'k-groq-0123456789';
          c.fake.script('groq', {
            status: 500,
            message: `bad key ${key}`,
            headers: {'x-ratelimit-remaining-requests': key}
          });
          const first = await say(c.page, 'Hola');
          assert.equal(first.error, 'Groq: HTTP 500: bad key ••••');
          await c.page.evaluate(() => (C.blocked = {}));
          c.fake.script('groq', {text: ['a'], errorEvent: {error: {message: `echo ${key}`}}});
          const second = await say(c.page, 'Otra');
          assert.equal(second.error, 'Se cortó la respuesta: echo ••••');
          const id = await c.page.evaluate(() => S.sess.id);
          await waitForStored(c.app, `sesiones/${id}.json`, (s) => s.messages.length === 4);
          const page = await c.page.evaluate(
              () => document.documentElement.outerHTML + JSON.stringify([S, C]));
          const stored = await readFile(c.app.dataFile(`sesiones/${id}.json`), 'utf8') +
              await readFile(c.app.dataFile('ajustes.json'), 'utf8');
          assert.equal(page.includes(key), false);
          assert.equal(stored.includes(key), false);
        });
      });
});
