// The context of a conversation: the meter in the header, compaction into a
// summary, clearing, and the temperature guard that stops a hot reply.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {launchBrowser, startedUp, texts, toasts, waitForStored, withApp} from './lib/page.mjs';

const GiB = 1024 ** 3;
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const MODELS = [
  model('qwen3:8b', {size: GiB, caps: ['completion', 'thinking']}),
  model('llama3.2:latest', {size: GiB}),
];

const ASK = 'Resume esta conversación en español en menos de 250 palabras: ' +
    'decisiones, datos importantes y lo que falta. Solo el resumen.';
const SYSTEM =
    'Responde siempre en español, claro y breve. Si escribes código, explícalo en una línea.';
const card = (temp) => `NVIDIA GeForce RTX 4060, 8192, 1043, ${temp}`;

const u = (content) => ({role: 'user', content, images: [], files: []});
const a = (content) => ({role: 'assistant', model: 'qwen3:8b', content, thinking: ''});
const TALK = [
  u('¿Qué es un kernel?'), a('El núcleo del sistema.'), u('¿Y un driver?'), a('Un controlador.')
];

// Runs fn with the app open and qwen3:8b loaded and chosen; start-up's
// toasts are already read.
function withChat(options, fn) {
  const {settings = {}, ...rest} = options;
  return withApp({
    browser,
    settings: {lastModel: 'qwen3:8b', ...settings},
    models: MODELS,
    loaded: ['qwen3:8b'],
    ...rest,
  }, async (app) => {
    await startedUp(app.page);
    await toasts(app.page);
    return fn(app);
  });
}

// Puts fields into the open session and redraws it.
function seed(page, fields) {
  return page.evaluate((f) => {
    Object.assign(S.sess, structuredClone(f));
    renderMsgs();
    renderCtx();
  }, fields);
}

const session = (page) => page.evaluate(() => structuredClone(S.sess));
const summaryRequests = (app) =>
    app.ollama.requests.filter((r) => r.path === '/api/chat' && r.body.stream === false);

describe('context meter', () => {
  const sys = Math.round(SYSTEM.length / 3.5);
  const sysSum = Math.round((SYSTEM.length + 350) / 3.5);
  const n = (v) => v.toLocaleString('es-CO');
  // [what, session ctx, more session fields, chosen model, autoCompact,
  //  max, ring offset, warning colour, row values, note begins with]
  // clang-format off
  const CASES = [
    ['empty session', [0, 0], {}, 'qwen3:8b', true,
     8192, 47.1, false, ['0', '0', '0', '8.192'], 'Al llegar'],
    ['a summary counts with the instructions', [3000, 500], {summary: 'x'.repeat(350)}, 'qwen3:8b', false,
     8192, 47.1 * (1 - 3500 / 8192), false, [n(sysSum), n(3000 - sysSum), '500', '4.692'], 'Compactar'],
    ['just at 85 %', [6463, 500], {}, 'qwen3:8b', true,
     8192, 47.1 * (1 - 6963 / 8192), false, [n(sys), n(6463 - sys), '500', '1.229'], 'Al llegar'],
    ['past 85 %', [6464, 500], {}, 'qwen3:8b', true,
     8192, 47.1 * (1 - 6964 / 8192), true, [n(sys), n(6464 - sys), '500', '1.228'], 'Al llegar'],
    ['over the size: full ring, nothing free', [9000, 200], {}, 'qwen3:8b', true,
     8192, 0, true, [n(sys), n(9000 - sys), '200', '0'], 'Al llegar'],
    ['the instructions never above the use', [10, 0], {}, 'qwen3:8b', true,
     8192, 47.1 * (1 - 10 / 8192), false, ['10', '0', '0', '8.182'], 'Al llegar'],
    ['no model: the session size', [100, 0], {numCtx: 16384}, '', true,
     16384, 47.1 * (1 - 100 / 16384), false, [n(sys), n(100 - sys), '0', '16.284'], 'Al llegar'],
  ];
  // clang-format on

  // The meter as the page shows it.
  function meter(page) {
    return page.evaluate(() => {
      const arc = document.getElementById('ringArc');
      const bar = [...document.querySelectorAll('#ctxBar > i')];
      return {
        figures: ['#ctxUsed', '#ctxUsed2', '#ctxMax', '#ctxMax2'].map((s) => $(s).textContent),
        offset: Number(arc.getAttribute('stroke-dashoffset')),
        stroke: getComputedStyle(arc).stroke,
        barShare: bar.reduce((sum, i) => sum + parseFloat(i.style.width), 0),
        rows: [...document.querySelectorAll('#ctxRows > div')].map(
            (d) => [...d.children].map((c) => c.textContent)),
        note: $('#ctxNote').textContent,
      };
    });
  }

  test('ring, figures, rows, bar and note', async () => {
    await withChat({}, async (app) => {
      const {page} = app;
      for (const [what, [prompt, evals], fields, current, auto, max, offset, warns, rows, note] of
               CASES) {
        await page.evaluate(([c, a]) => {
          S.current = c;
          S.set.autoCompact = a;
        }, [current, auto]);
        await seed(page, {summary: '', numCtx: 8192, ctx: {prompt, eval: evals}, ...fields});
        const got = await meter(page);
        const used = prompt + evals;
        assert.deepEqual(got.figures, [n(used), n(used), n(max), n(max)], what);
        assert.ok(Math.abs(got.offset - offset) < 1e-9, `${what}: offset ${got.offset}`);
        assert.equal(got.stroke, warns ? 'rgb(255, 159, 10)' : 'rgb(10, 132, 255)', what);
        assert.deepEqual(
            got.rows.map((r) => r[1]),
            ['Instrucciones y resumen', 'Historial y adjuntos', 'Última respuesta', 'Libre'], what);
        assert.deepEqual(got.rows.map((r) => r[2]), rows, what);
        // The three coloured parts fill the bar as far as the context is used.
        assert.ok(Math.abs(got.barShare - (used / max) * 100) < 1e-3, `${what}: ${got.barShare}`);
        assert.ok(got.note.startsWith(note), `${what}: ${got.note}`);
      }
      assert.deepEqual(app.errors, []);
    });
  });

  test('the ring opens and closes the pop-over', async () => {
    await withChat({}, async (app) => {
      const {page} = app;
      await page.click('#ctxBtn');
      assert.ok(await page.isVisible('#ctxpop'));
      await page.click('#ctxBtn');
      assert.ok(!(await page.evaluate(() => $('#ctxpop').classList.contains('show'))));
    });
  });
});

describe('compaction', () => {
  test(
      'request, summary, cut, estimate, separator and stored session; a second one adds up',
      async () => {
        await withChat({settings: {keepAlive: '-1'}}, async (app) => {
          const {page} = app;
          await seed(page, {messages: TALK.slice(0, 2), ctx: {prompt: 5000, eval: 300}});
          app.ollama.summaryReply = {content: '  Hablamos del kernel.\n'};
          await page.click('#ctxBtn');
          await page.click('#summarize');
          await page.waitForFunction(() => S.sess.cut === 2);
          const cores = await page.evaluate(() => S.hw.cores);
          const options = {num_ctx: 8192, temperature: 0.7, num_thread: Math.max(1, cores - 2)};
          assert.deepEqual(
              summaryRequests(app).map((r) => r.body), [{
                model: 'qwen3:8b',
                messages: [
                  {role: 'system', content: SYSTEM}, {role: 'user', content: TALK[0].content},
                  {role: 'assistant', content: TALK[1].content}, {role: 'user', content: ASK}
                ],
                stream: false,
                think: false,
                options,
                keep_alive: -1,
              }]);
          let s = await session(page);
          assert.equal(s.summary, 'Hablamos del kernel.');
          assert.deepEqual(
              s.ctx, {prompt: Math.round('Hablamos del kernel.'.length / 3.5), eval: 0});
          assert.equal(s.messages.length, 2, 'no message is deleted');
          assert.deepEqual(await toasts(page), [
            ['Compactando la conversación…', 'warn'],
            ['Listo. Sigues con el contexto casi libre.', 'ok'],
          ]);
          assert.ok(!(await page.evaluate(() => $('#ctxpop').classList.contains('show'))));
          assert.equal(await page.textContent('#ctxUsed'), String(s.ctx.prompt));
          // The separator stands right before the first message after the cut.
          await seed(page, {messages: TALK});
          assert.deepEqual(
              await texts(page, '.sumline'), ['Lo anterior quedó compactado en un resumen']);
          assert.equal(
              await page.evaluate(
                  () => $('.sumline').nextElementSibling.querySelector('.b').textContent),
              '¿Y un driver?');
          const stored = await waitForStored(app, `sesiones/${s.id}.json`, (v) => v.cut === 2);
          assert.equal(stored.summary, 'Hablamos del kernel.');

          // A model that cannot think gets no `think`; the summaries build up.
          app.ollama.summaryReply = {content: 'Y del driver.'};
          await page.evaluate(() => {
            S.current = 'llama3.2';
            return summarize(true);
          });
          const second = summaryRequests(app)[1].body;
          assert.equal(second.model, 'llama3.2:latest');
          assert.ok(!('think' in second));
          assert.deepEqual(second.messages, [
            {
              role: 'system',
              content: `${SYSTEM}\n\nResumen de la conversación anterior:\nHablamos del kernel.`
            },
            {role: 'user', content: TALK[2].content},
            {role: 'assistant', content: TALK[3].content},
            {role: 'user', content: ASK},
          ]);
          s = await session(page);
          assert.equal(s.summary, 'Hablamos del kernel.\nY del driver.');
          assert.equal(s.cut, 4);
          assert.equal(
              (await toasts(page))[0][0], 'Contexto casi lleno: compactando la conversación…');
          assert.deepEqual(app.errors, []);
        });
      });

  test(
      'a message sent while the summary is written stays after the cut; one summary at a time',
      async () => {
        await withChat({}, async (app) => {
          const {page} = app;
          await seed(page, {messages: TALK.slice(0, 2)});
          const s = await page.evaluate(async (later) => {
            const first = summarize(false);
            const second = summarize(false);
            S.sess.messages.push(...later);
            await Promise.all([first, second]);
            return structuredClone(S.sess);
          }, TALK.slice(2));
          assert.equal(summaryRequests(app).length, 1);
          assert.equal(s.cut, 2);
          assert.equal(s.messages.length, 4);
          // The next history carries what came meanwhile.
          const history = await page.evaluate(() => buildMessages(S.sess).map((m) => m.content));
          assert.deepEqual(history.slice(1), [TALK[2].content, TALK[3].content]);
        });
      });

  test('a failed summary leaves the session as it was', async () => {
    await withChat({}, async (app) => {
      const {page} = app;
      await seed(page, {messages: TALK, summary: 'Antes.', cut: 2, ctx: {prompt: 7000, eval: 100}});
      const before = await session(page);
      app.ollama.summaryReply = {status: 500, error: 'sin memoria'};
      await page.evaluate(() => summarize(false));
      assert.deepEqual(await session(page), before);
      assert.deepEqual(await toasts(page), [
        ['Compactando la conversación…', 'warn'],
        ['No pude compactar: sin memoria', 'bad'],
      ]);
      // The next compaction is not held back by the failed one.
      app.ollama.summaryReply = {content: 'Después.'};
      await page.evaluate(() => summarize(false));
      assert.equal((await session(page)).summary, 'Antes.\nDespués.');
    });
  });

  test('nothing to summarise or compact', async () => {
    await withChat({}, async (app) => {
      const {page} = app;
      const CASES = [
        [
          'one message', {messages: TALK.slice(0, 1)}, 'qwen3:8b', null,
          'Aún no hay nada que resumir'
        ],
        ['no model', {messages: TALK}, '', null, 'Aún no hay nada que resumir'],
        ['a reply running', {messages: TALK}, 'qwen3:8b', 'x1', 'Aún no hay nada que resumir'],
        [
          'all compacted', {messages: TALK, cut: 4}, 'qwen3:8b', null,
          'Aún no hay nada que compactar'
        ],
      ];
      for (const [what, fields, current, streamId, text] of CASES) {
        await seed(page, {cut: 0, ...fields});
        await page.evaluate(([c, id]) => {
          S.current = c;
          S.streamId = id;
          return summarize(false);
        }, [current, streamId]);
        assert.deepEqual((await toasts(page)).pop(), [text, 'warn'], what);
      }
      await page.evaluate(() => {
        S.streamId = null;
      });
      assert.equal(summaryRequests(app).length, 0);
    });
  });
});

describe('clearing', () => {
  test('drops the summary, cuts everything, keeps the messages on screen', async () => {
    await withChat({}, async (app) => {
      const {page} = app;
      await seed(page, {messages: TALK, summary: 'Antes.', cut: 2, ctx: {prompt: 4000, eval: 200}});
      // Nothing happens while a reply runs.
      await page.evaluate(() => {
        S.streamId = 'x1';
      });
      await page.evaluate(() => clearCtx());
      assert.equal((await session(page)).summary, 'Antes.');
      await page.evaluate(() => {
        S.streamId = null;
      });

      await page.click('#ctxBtn');
      await page.click('#clearCtx');
      const s = await session(page);
      assert.deepEqual([s.summary, s.cut, s.ctx], ['', 4, {prompt: 0, eval: 0}]);
      assert.equal((await texts(page, '#msgs .msg')).length, 4);
      assert.equal(await page.textContent('#ctxUsed'), '0');
      assert.deepEqual(
          await toasts(page), [['Contexto limpio. La conversación sigue a la vista.', 'ok']]);
      const stored = await waitForStored(app, `sesiones/${s.id}.json`, (v) => v.cut === 4);
      assert.equal(stored.summary, '');
      // The history sent next holds only the instructions.
      assert.deepEqual(
          await page.evaluate(() => buildMessages(S.sess)), [{role: 'system', content: SYSTEM}]);

      // An empty session is left alone.
      await page.evaluate(() => {
        S.sess = newSession();
        clearCtx();
      });
      assert.deepEqual(await toasts(page), []);
      assert.equal((await session(page)).cut, 0);
    });
  });
});

// Resolves once the fake holds a streamed reply open.
async function heldReply(app) {
  while (!app.ollama.held.length) await new Promise((r) => setTimeout(r, 20));
}

// Counts the hardware readings the page stores from now on: the guard acts
// on a reading (cancel, toast) right where it stores it.
function countReadings(page) {
  return page.evaluate(() => {
    let hw = S.hw;
    window.__readings = 0;
    Object.defineProperty(S, 'hw', {
      get: () => hw,
      set: (v) => {
        hw = v;
        window.__readings++;
      },
    });
  });
}

// Once the page has taken `readings` readings, the counts of the commands it
// has called (calls reach the bridge in the order they were made, so a last
// call flushes the earlier ones).
async function commandCounts(app, readings = 0) {
  await app.page.waitForFunction((k) => window.__readings >= k, readings);
  await app.page.evaluate(() => call('store_read', {rel: 'nada.json'}));
  const count = (cmd) => app.bridge.calls.filter((c) => c === cmd).length;
  return {sysInfo: count('sys_info'), cancel: count('cancel')};
}

const HELD = [
  {content: 'Hola'}, {hold: true}, {content: ' mundo'},
  {done: {prompt_eval_count: 20, eval_count: 2, eval_duration: 1e8}}
];

// Starts a turn with the composer's text; the page keeps its promise.
async function startTurn(page, text) {
  await page.fill('#ta', text);
  await page.evaluate(() => {
    window.__turn = send();
  });
}

describe('temperature guard', () => {
  // [what, card temperature, protection on, the reply is stopped]
  const CASES = [
    ['exactly 83 °C stops the reply once', 83, true, true],
    ['82 °C lets it run', 82, true, false],
    ['protection off reads no temperature', 95, false, false],
  ];
  for (const [what, temp, protect, stops] of CASES) {
    test(what, async () => {
      await withChat({gpuLine: card(temp), settings: {protect}, clock: true}, async (app) => {
        const {page} = app;
        await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
        app.ollama.chatScripts = [HELD, HELD];
        await startTurn(page, 'Hola');
        await heldReply(app);
        await countReadings(page);
        const start = await commandCounts(app);
        // Two readings while the stream has not noticed the cancel yet.
        await page.clock.runFor(5000);
        await page.clock.runFor(5000);
        const held = await commandCounts(app, protect ? 2 : 0);
        assert.equal(held.sysInfo - start.sysInfo, protect ? 2 : 0, what);
        assert.equal(held.cancel - start.cancel, stops ? 1 : 0, what);
        const hot = `Detuve la respuesta: la tarjeta llegó a ${temp} °C. Espera a que baje.`;
        assert.deepEqual((await toasts(page)).filter(([t]) => t === hot).length, stops ? 1 : 0);
        app.ollama.release();
        await page.evaluate(() => window.__turn);
        const last = await page.evaluate(() => structuredClone(S.sess.messages.at(-1)));
        assert.equal(last.content, stops ? 'Hola' : 'Hola mundo');
        assert.equal(!!last.stopped, stops);
        assert.equal(await page.evaluate(() => S.guard), 0, 'the guard ends with the reply');
        if (!stops) return;
        // The next reply is guarded afresh.
        await startTurn(page, 'Otra vez');
        await heldReply(app);
        await page.clock.runFor(5000);
        assert.equal((await commandCounts(app, 3)).cancel - start.cancel, 2);
        app.ollama.release();
        await page.evaluate(() => window.__turn);
        assert.deepEqual(app.errors, []);
      });
    });
  }
});

describe('automatic compaction', () => {
  // [what, autoCompact, prompt_eval_count + eval_count of the reply, compacted, toast]
  const CASES = [
    [
      'past 85 % with autoCompact on', true, [6900, 100], true,
      'Contexto casi lleno: compactando la conversación…'
    ],
    [
      'past 85 % with autoCompact off', false, [6900, 100], false,
      'Llevas más del 85 % del contexto. Puedes compactar o limpiar desde el anillo de arriba.'
    ],
    ['at 85 %', true, [6863, 100], false, null],
  ];
  test('a reply that fills the context', async () => {
    await withChat({}, async (app) => {
      const {page} = app;
      for (const [what, autoCompact, [prompt, evals], compacted, text] of CASES) {
        await page.evaluate((auto) => {
          S.set.autoCompact = auto;
          S.sess = newSession();
        }, autoCompact);
        app.ollama.chatScripts = [[
          {content: 'Listo'},
          {done: {prompt_eval_count: prompt, eval_count: evals, eval_duration: 1e9}}
        ]];
        const asked = summaryRequests(app).length;
        await page.fill('#ta', 'Hola');
        await page.evaluate(() => send());
        const s = await session(page);
        assert.equal(summaryRequests(app).length - asked, compacted ? 1 : 0, what);
        assert.deepEqual([s.cut, s.summary], compacted ? [2, 'Resumen.'] : [0, ''], what);
        const shown = (await toasts(page)).map(([t]) => t);
        if (text)
          assert.ok(shown.includes(text), `${what}: ${shown}`);
        else
          assert.ok(!shown.some((t) => t.includes('85 %') || t.includes('compactando')), what);
      }
      assert.deepEqual(app.errors, []);
    });
  });
});
