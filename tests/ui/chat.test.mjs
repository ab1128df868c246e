// Chat turns against a fake Ollama through a real bridge: the request sent,
// the reply painted and stored, thinking and its budget, stopping, failures,
// titles, "Repetir" and the links inside the conversation.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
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

const GiB = 1024 ** 3;
const SYSTEM =
    'Responde siempre en español, claro y breve. Si escribes código, explícalo en una línea.';
const MODELS = [
  model('llama3.2:latest', {size: GiB}),
  model('qwen3:8b', {size: 1.3 * GiB, caps: ['completion', 'thinking']}),
  model('qwen3-vl:8b', {size: 1.4 * GiB, caps: ['completion', 'vision', 'thinking']}),
  model('gpt-oss:20b', {size: 1.5 * GiB, caps: ['completion', 'thinking']}),
];
const DONE = {
  done: {prompt_eval_count: 30, eval_count: 40, eval_duration: 2e9}
};

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// Runs fn with the app open and `current` chosen and loaded.
function withModel(current, settings, fn) {
  const full = MODELS.find((m) => m.name.replace(/:latest$/, '') === current).name;
  return withApp(
      {browser, settings: {lastModel: current, ...settings}, models: MODELS, loaded: [full]},
      async (app) => {
        await startedUp(app.page);
        return fn(app);
      });
}

// Resolves once the bridge has answered a cancel, so its flag is set.
function trackCancels(app) {
  const answered = [];
  const call = app.bridge.call.bind(app.bridge);
  app.bridge.call = (cmd, args) => {
    const p = call(cmd, args);
    if (cmd === 'cancel') p.then(() => answered.push(args.id), () => {});
    return p;
  };
  // A thousand records through the page may take a while on a busy machine.
  return () => until(() => answered.length > 0, 4000);
}

// Types into the message box and presses Enter.
async function type(page, text) {
  await page.fill('#ta', text);
  await page.press('#ta', 'Enter');
}

// Waits until no reply runs and the last reply has its statistics.
function turnDone(page) {
  return page.waitForFunction(() => !S.streamId && S.sess.messages.at(-1)?.stats);
}

async function say(page, text) {
  await type(page, text);
  await turnDone(page);
}

const chats = (app) => app.ollama.requests.filter((r) => r.path === '/api/chat' && r.body.stream);
const lastReply = (page) => page.evaluate(() => S.sess.messages.at(-1));

describe('one turn', () => {
  test('request body, live painting, final render, statistics and the stored session', async () => {
    await withModel('qwen3-vl:8b', {keepAlive: '-1', numPredict: 1024}, async (app) => {
      const {page} = app;
      app.ollama.chatScripts.push([
        {thinking: 'Veamos'}, {hold: true}, {content: '**Ho'}, {hold: true},
        {content: 'la** y `x*y*`'}, DONE
      ]);
      await page.evaluate(() => {
        S.sess.summary = 'Antes se habló de gatos.';
        S.attach = {
          images: [{name: 'a.jpg', b64: 'QUJD'}],
          files: [{name: 'notas.txt', text: 'uno\ndos'}]
        };
        renderAttach();
      });
      await type(page, '  Hola\n ');
      await until(() => chats(app).length === 1);
      const threads = await page.evaluate(() => S.limits.threads);
      assert.deepEqual(chats(app)[0].body, {
        model: 'qwen3-vl:8b',
        messages: [
          {
            role: 'system',
            content: `${SYSTEM}\n\nResumen de la conversación anterior:\nAntes se habló de gatos.`
          },
          {
            role: 'user',
            content: 'Hola\n\nArchivo «notas.txt»:\n```\nuno\ndos\n```',
            images: ['QUJD']
          },
        ],
        stream: true,
        keep_alive: -1,
        options: {num_ctx: 8192, temperature: 0.7, num_predict: 1024, num_thread: threads},
        think: true,
      });
      assert.equal(await page.inputValue('#ta'), '', 'the composer is emptied');
      assert.equal(await page.isVisible('#att'), false, 'the attachments are dropped');
      assert.ok(await page.isVisible('#send.stop'));
      assert.equal(await page.getAttribute('#send', 'title'), 'Detener');

      const reply = '#msgs .msg.a[data-i="1"]';
      await page.waitForSelector(`${reply} details.thinkbox[open] .shimmer`);
      assert.match(await page.textContent(`${reply} summary`), /^Pensando… [01] s$/);
      assert.equal(await page.textContent(`${reply} .tb`), 'Veamos');
      app.ollama.release();
      await page.waitForSelector(`${reply} .caret`);
      await until(async () => (await page.textContent(reply)).includes('**Ho'));
      assert.ok(!(await page.$(`${reply} details[open]`)), 'the box closes once the answer starts');
      app.ollama.release();
      await turnDone(page);

      assert.ok(!(await page.$(`${reply} .caret`)));
      assert.equal(await page.innerHTML(`${reply} p`), '<b>Hola</b> y <code class="i">x*y*</code>');
      assert.match(await page.textContent(`${reply} summary`), /^Pensó durante \d+ s$/);
      assert.deepEqual(
          await texts(page, `${reply} .meta > *`),
          ['20 tok/s', '40 tokens', 'GPU', 'Copiar', 'Repetir']);
      assert.ok(!(await page.$('#send.stop')));
      assert.equal(await page.getAttribute('#send', 'title'), 'Enviar (Enter)');

      const id = await page.evaluate(() => S.sess.id);
      const stored =
          await waitForStored(app, `sesiones/${id}.json`, (s) => s.messages.length === 2);
      assert.equal(stored.title, 'Hola');
      assert.equal(stored.model, 'qwen3-vl:8b');
      assert.deepEqual(stored.ctx, {prompt: 30, eval: 40});
      assert.deepEqual(stored.messages[0], {
        role: 'user',
        content: 'Hola',
        images: ['QUJD'],
        files: [{name: 'notas.txt', text: 'uno\ndos'}]
      });
      const r = stored.messages[1];
      assert.deepEqual([r.role, r.model, r.content, r.thinking, r.thinkDone, r.stats], [
        'assistant', 'qwen3-vl:8b', '**Hola** y `x*y*`', 'Veamos', true,
        {tps: 20, tokens: 40, where: 'GPU'}
      ]);
      assert.equal(typeof r.thinkMs, 'number');
      const index = await waitForStored(app, 'indice.json', (x) => x.length === 1);
      assert.deepEqual(index, [{id, title: 'Hola', model: 'qwen3-vl:8b', updated: stored.updated}]);

      // A second turn carries the reply back and sends images only when present.
      await say(page, 'Y ahora?');
      assert.deepEqual(chats(app)[1].body.messages.slice(1), [
        {
          role: 'user',
          content: 'Hola\n\nArchivo «notas.txt»:\n```\nuno\ndos\n```',
          images: ['QUJD']
        },
        {role: 'assistant', content: '**Hola** y `x*y*`'},
        {role: 'user', content: 'Y ahora?'},
      ]);
      assert.deepEqual(
          await texts(page, '[data-retry]'), ['Repetir'], '"Repetir" moved to the last reply');
      assert.ok(await page.$('.msg.a[data-i="3"] [data-retry]'));
      assert.deepEqual(app.errors, []);
    });
  });

  test('a closing record without a duration gives 0 tok/s', async () => {
    await withModel('llama3.2', {}, async (app) => {
      for (const done of [{eval_count: 7}, {eval_count: 7, eval_duration: 0}]) {
        app.ollama.chatScripts.push([{content: 'Sí'}, {done}]);
        await say(app.page, 'hola');
        assert.deepEqual((await lastReply(app.page)).stats, {tps: 0, tokens: 7, where: 'GPU'});
      }
    });
  });

  test('titles: one line of 52 characters, the file name, or "Imagen"', async () => {
    await withModel('qwen3-vl:8b', {}, async (app) => {
      const long =
          'Necesito ayuda con\n\n  una función   que ordene\tlistas de números enteros grandes';
      const emoji = `${'a'.repeat(51)}😀 y más`;  // the emoji straddles the 52nd unit
      const cases = [
        [long, {}, long.replace(/\s+/g, ' ').slice(0, 52)],
        [emoji, {}, `${'a'.repeat(51)}😀`],
        ['', {files: [{name: 'informe final.md', text: 'x'}]}, 'informe final.md'],
        ['', {images: [{name: 'foto.jpg', b64: 'QUJD'}]}, 'Imagen'],
      ];
      for (const [text, attach, title] of cases) {
        await app.page.evaluate((a) => {
          startNew();
          S.attach = {images: [], files: [], ...a};
        }, attach);
        await say(app.page, text);
        assert.equal(await app.page.evaluate(() => S.sess.title), title);
      }
      assert.equal(cases[0][2].length, 52);
      // Stored whole: half a surrogate pair would have made the save invalid JSON.
      const stored = await app.page.evaluate(() => call('store_read', {rel: INDEX_REL}));
      assert.ok(stored.some((s) => s.title === cases[1][2]), JSON.stringify(stored));
    });
  });
});

describe('thinking', () => {
  // [model, think setting, alwaysThinks, `think` sent (undefined: left out)]
  const cases = [
    ['qwen3:8b', 0, {}, false],
    ['qwen3:8b', 1, {}, true],
    ['qwen3:8b', 3, {}, true],
    ['qwen3:8b', 0, {'qwen3:8b': true}, true],
    ['gpt-oss:20b', 0, {}, 'low'],
    ['gpt-oss:20b', 1, {}, 'low'],
    ['gpt-oss:20b', 2, {}, 'medium'],
    ['gpt-oss:20b', 3, {}, 'high'],
    ['llama3.2', 3, {}, undefined],
  ];
  test('the think field per level and model', async () => {
    await withModel('llama3.2', {}, async (app) => {
      for (const [name, think, alwaysThinks, sent] of cases) {
        await app.page.evaluate(([name, think, alwaysThinks]) => {
          S.current = name;
          Object.assign(S.set, {think, alwaysThinks});
        }, [name, think, alwaysThinks]);
        await say(app.page, 'hola');
        const body = chats(app).at(-1).body;
        assert.equal(body.model, MODELS.find((m) => m.name.startsWith(name)).name);
        assert.equal(body.think, sent, `${name} at level ${think}`);
        assert.equal('think' in body, sent !== undefined);
      }
    });
  });

  test(
      'a budget that runs out: cancel on the 1025th chunk, then a request to conclude',
      async () => {
        await withModel('qwen3:8b', {think: 1}, async (app) => {
          const {page} = app;
          const cancelled = trackCancels(app);
          const chunks = Array.from({length: 1025}, (_, i) => `p${String(i).padStart(4, '0')}. `);
          app.ollama.chatScripts.push([
            ...chunks.map((thinking) => ({thinking})), {hold: true}, {thinking: 'tarde'},
            {content: 'tarde'}, DONE
          ]);
          // The model still thinks a little when told not to: that must not
          // mark it as a model that always thinks.
          app.ollama.chatScripts.push([{thinking: ' y listo'}, {content: 'Respuesta final'}, DONE]);
          await toasts(page);  // only the toasts from here on
          await type(page, '¿Cuánto es 2+2?');
          await cancelled();
          app.ollama.release();
          await turnDone(page);

          const [first, second] = chats(app);
          assert.equal(first.body.think, true);
          const thought = chunks.join('');
          assert.ok(thought.length > 6000);
          assert.deepEqual(second.body, {
            ...first.body,
            think: false,
            messages: [
              {
                role: 'system',
                content: `${SYSTEM}\n\nYa razonaste esto sobre la última pregunta:\n${
                             thought.slice(-6000)}\n` +
                    'Ahora da directamente la respuesta final, sin volver a razonar.',
              },
              {role: 'user', content: '¿Cuánto es 2+2?'},
            ],
          });
          const r = await lastReply(page);
          assert.deepEqual(
              [r.content, r.thinking, r.thinkCut, r.stopped, r.error],
              ['Respuesta final', thought + ' y listo', true, undefined, undefined]);
          assert.match(
              await page.textContent('.msg.a summary'),
              /^Pensó durante \d+ s · se le pidió concluir$/);
          assert.deepEqual(await page.evaluate(() => S.set.alwaysThinks), {});
          assert.ok(!(await toasts(page)).some(([t]) => t.includes('siempre razona')));
        });
      });

  test('a model that thinks although told not to is learned once', async () => {
    await withModel('qwen3:8b', {think: 0}, async (app) => {
      const {page} = app;
      await toasts(page);  // only the toasts from here on
      for (let i = 0; i < 2; i++) {
        app.ollama.chatScripts.push([{thinking: 'hmm'}, {content: 'ok'}, DONE]);
        await say(page, 'hola');
      }
      assert.deepEqual(chats(app).map((c) => c.body.think), [false, true]);
      assert.deepEqual(
          (await toasts(page)).map(([t]) => t).filter((t) => t.includes('siempre')),
          ['qwen3:8b siempre razona. Usa Bajo para respuestas rápidas.']);
      const stored = await waitForStored(
          app, 'ajustes.json', (s) => s.alwaysThinks && s.alwaysThinks['qwen3:8b']);
      assert.deepEqual(stored.alwaysThinks, {'qwen3:8b': true});
      assert.equal(await page.getAttribute('#thinkSeg [data-l="0"]', 'disabled'), '');
    });
  });
});

describe('stopping and failures', () => {
  for (const how of ['Escape', 'the stop button']) {
    test(
        `stopping with ${how} keeps the text, shows "Detenido" and leaves the context`,
        async () => {
          await withModel('llama3.2', {}, async (app) => {
            const {page} = app;
            const cancelled = trackCancels(app);
            app.ollama.chatScripts.push(
                [{content: 'Parte uno'}, {hold: true}, {content: ' tarde'}, DONE]);
            await page.evaluate(() => {
              S.sess.ctx = {prompt: 5, eval: 6};
            });
            await type(page, 'Cuéntame algo');
            await until(async () => (await page.textContent('#msgs')).includes('Parte uno'));
            if (how === 'Escape')
              await page.keyboard.press('Escape');
            else
              await page.click('#send');
            await cancelled();
            app.ollama.release();
            await turnDone(page);
            const r = await lastReply(page);
            assert.deepEqual(
                [r.content, r.stopped, r.error, r.stats],
                ['Parte uno', true, undefined, {tps: 0, tokens: 3, where: '—'}]);
            assert.deepEqual(await page.evaluate(() => S.sess.ctx), {prompt: 5, eval: 6});
            assert.deepEqual(
                await texts(page, '.msg.a .meta > *'),
                ['0 tok/s', '3 tokens', '—', 'Detenido', 'Copiar', 'Repetir']);
            assert.ok(app.bridge.calls.includes('cancel'));
          });
        });
  }

  // [what the server does, the error shown (a RegExp when the wording is the client's)]
  const failures = [
    [
      'an error record', [{content: 'Algo'}, {error: 'se acabó la memoria'}, {content: ' más'}],
      'No pude terminar: se acabó la memoria'
    ],
    // The hold lets the first record reach the page before the socket dies.
    [
      'a dropped connection', [{content: 'Algo'}, {hold: true}, {drop: true}],
      /^No pude terminar: ./
    ],
    [
      'a model gone', [{status: 404, body: {error: 'model \'llama3.2\' not found'}}],
      'El modelo llama3.2 ya no está instalado.'
    ],
    [
      '"not found" in capitals', [{error: 'MODEL llama3.2 was NOT FOUND'}],
      'El modelo llama3.2 ya no está instalado.'
    ],
  ];
  test('failures end the turn with their message and keep what was typed', async () => {
    await withModel('llama3.2', {}, async (app) => {
      const {page} = app;
      for (const [what, script, shown] of failures) {
        await page.evaluate(() => startNew());
        app.ollama.chatScripts.push(script);
        await type(page, `Pregunta: ${what}`);
        if (script.some((step) => step.hold)) {
          await until(() => page.evaluate(() => S.sess.messages.at(-1).content === 'Algo'));
          app.ollama.release();
        }
        await turnDone(page);
        const r = await lastReply(page);
        if (typeof shown === 'string')
          assert.equal(r.error, shown, what);
        else
          assert.match(r.error, shown, what);
        assert.equal(await page.textContent('.msg.a .errmsg'), r.error);
        assert.ok(!r.stopped, what);
        const arrived = script.map((step) => step.content || '').join('');
        assert.equal(r.content, arrived, `${what}: what arrived stays`);
        const id = await page.evaluate(() => S.sess.id);
        const stored = await waitForStored(app, `sesiones/${id}.json`);
        assert.equal(stored.messages[0].content, `Pregunta: ${what}`, what);
        assert.equal(stored.messages[1].error, r.error);
      }
    });
  });

  test('without a model, or while one loads, nothing is sent and the text stays', async () => {
    await withModel('llama3.2', {}, async (app) => {
      const {page} = app;
      for (const [setup, text] of [
               [
                 () => {
                   S.current = '';
                 },
               'Elige un modelo arriba'
               ],
               [
                 () => {
                   S.switching = true;
                 },
                'Espera a que termine de cargar'
               ],
      ]) {
        await page.evaluate(setup);
        await type(page, 'no se pierde');
        assert.equal(await toastText(page), text);
        assert.equal(await page.inputValue('#ta'), 'no se pierde');
        assert.equal(await page.evaluate(() => S.sess.messages.length), 0);
        await page.evaluate(() => {
          S.current = 'llama3.2';
          S.switching = false;
        });
      }
      assert.equal(chats(app).length, 0);
    });
  });
});

describe('"Repetir"', () => {
  test('asks the last question again, also right after the context was cleared', async () => {
    await withModel('llama3.2', {}, async (app) => {
      const {page} = app;
      await say(page, 'Primera');
      await say(page, 'Segunda');
      assert.equal((await page.$$('[data-retry]')).length, 1);
      // As clearing leaves it: the model no longer gets anything before here.
      await page.evaluate(() => {
        S.sess.cut = S.sess.messages.length;
        S.sess.summary = '';
        renderMsgs();
      });
      app.ollama.chatScripts.push([{content: 'Otra vez'}, DONE]);
      await page.click('[data-retry]');
      await turnDone(page);
      assert.deepEqual(chats(app).at(-1).body.messages, [
        {role: 'system', content: SYSTEM},
        {role: 'user', content: 'Segunda'},
      ]);
      const s = await page.evaluate(() => S.sess);
      assert.deepEqual(
          s.messages.map((m) => m.content), ['Primera', 'Hola mundo', 'Segunda', 'Otra vez']);
      assert.equal(s.cut, 2);
    });
  });
});

describe('links in the conversation', () => {
  test('no click on a link navigates the page; external ones go to open_url', async () => {
    await withModel('llama3.2', {}, async (app) => {
      const {page} = app;
      const opened = [];
      const forward = app.bridge.onEvent;
      app.bridge.onEvent = (event, payload) => {
        if (event === 'opened') opened.push(payload.target);
        forward(event, payload);
      };
      const calls = () => app.bridge.calls.filter((c) => c === 'open_url').length;
      app.ollama.chatScripts.push([
        {content: 'Mira [aquí](https://example.com/a?b=1&c=2) o [allá](http://example.com/x).'},
        DONE
      ]);
      await say(page, 'enlaces');
      const url = page.url();
      await page.click('a:text("aquí")');
      await until(() => opened.length === 1);
      assert.deepEqual(opened, ['https://example.com/a?b=1&c=2']);
      await page.click('a:text("allá")');
      await until(() => calls() === 2);
      // A link the renderer did not make (no data-ext) is cancelled too.
      await page.evaluate(() => {
        document.querySelector('.msg.a p')
            .insertAdjacentHTML('beforeend', '<a id="raw" href="https://example.org/">x</a>');
      });
      await page.click('#raw');
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
      assert.equal(page.url(), url);
      assert.equal(calls(), 2);
      assert.deepEqual(opened, ['https://example.com/a?b=1&c=2'], 'the host opens https only');
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('live rendering', () => {
  test(
      'rendering the growing reply piece by piece gives the same markup as a whole render',
      async () => {
        await withModel('llama3.2', {}, async (app) => {
          const mismatch = await app.page.evaluate(() => {
            const doc = [
              '# Título',   '',          'Un párrafo con **negrita**',
              'que sigue.', '',          '```js',
              'let a = 1;', '',          'let b = 2;',
              '```',        '',          '| a | b |',
              '|---|---|',  '| 1 | 2 |', '',
              '- uno',      '  sigue',   '- dos',
              '',           '> cita',    '',
              '```html',    '<p>x</p>',  '```',
              '',           '```',       ...Array.from({length: 16}, (_, i) => `l${i}`),
              '```',        '',          '1. a',
              '2. b',       '',          'fin',
            ].join('\n');
            const hook = blockHook(7);
            const msg = {content: ''};
            for (let k = 0; k <= doc.length; k += 3) {
              msg.content = doc.slice(0, k);
              const whole = MD.render(msg.content, {block: hook}).html;
              if (renderLive(msg, hook) !== whole) return k;
            }
            return null;
          });
          assert.equal(mismatch, null);
        });
      });
});
