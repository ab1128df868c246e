// The model list, the memory fit, loading and the offline state, against a
// fake Ollama through a real bridge.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {llamaInfo, model} from './lib/fake_ollama.mjs';
import {
  launchBrowser,
  startedUp,
  texts,
  toastText,
  useComputer,
  waitForStored,
  withApp,
  WORKED_COMPUTER,
} from './lib/page.mjs';

const GiB = 1024 ** 3;
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// Small models fit any computer, so only their ability tags show.
const SHELF = [
  model('nomic-embed-text:latest', {size: GiB / 4, caps: ['embedding'], params: '137M'}),
  model('qwen2.5-coder:7b', {size: 1.5 * GiB, caps: ['completion', 'tools'], params: '7.6B'}),
  model('llama3.2:latest', {
    size: GiB,
    digest: 'sha256:' +
        'a'.repeat(64),
    caps: ['completion', 'tools'],
    params: '3.2B'
  }),
  model('llama3.2:3b-instruct-q4', {
    size: GiB,
    digest: 'sha256:' +
        'a'.repeat(64),
    caps: ['completion', 'tools']
  }),
  model('Qwen3-INSTRUCT:4b', {size: 1.2 * GiB, caps: ['completion', 'thinking'], params: '4B'}),
  model('qwen3:8b', {size: 1.3 * GiB, caps: ['completion', 'thinking', 'tools'], params: '8.2B'}),
  model('llava:7b', {
    size: 1.4 * GiB,
    caps: ['completion', 'vision'],
    params: '7B',
    info: {...llamaInfo(), 'llama.attention.head_count_kv': [8, 8]}
  }),
];

// Picker rows as [name, tags, classes, title].
function pickerRows(page) {
  return page.$$eval(
      '#mlist .mrow',
      (rows) => rows.map(
          (r) =>
              [r.dataset.m,
               [...r.querySelectorAll('.tag')].map((t) => t.textContent).join('|'),
               ['cur', 'dis'].filter((c) => r.classList.contains(c)).join(' '),
               r.title,
  ]));
}

describe('model list', () => {
  test('aliases, abilities, instruct names and embedding-only models', async () => {
    await withApp({browser, settings: {}, models: SHELF}, async (app) => {
      await startedUp(app.page);
      assert.deepEqual(await pickerRows(app.page), [
        ['llama3.2', 'Herramientas|3.2B', '', ''],
        ['Qwen3-INSTRUCT:4b', '4B', '', ''],
        ['qwen3:8b', 'Razona|Herramientas|8.2B', '', ''],
        ['llava:7b', 'Visión|7B', '', ''],
        ['qwen2.5-coder:7b', 'Código|Herramientas|7.6B', '', ''],
        ['nomic-embed-text', 'Solo embeddings', 'dis', 'No sirve para chatear'],
      ]);
      assert.equal(
          await app.page.innerHTML('#mtable'), '', 'the table waits for its pane to open');
      await app.page.evaluate(() => openSettings('modelos'));
      const table = await app.page.$$eval(
          '#mtable .trow',
          (rows) => rows.map(
              (r) =>
                  [r.querySelector('.tmain .mono').textContent,
                   r.querySelector('.tsub').textContent,
                   r.querySelector('[data-load]')?.textContent ?? null,
                   r.querySelector('[data-del]').dataset.del,
      ]));
      assert.deepEqual(table.find((r) => r[0] === 'llama3.2:3b-instruct-q4'), [
        'llama3.2:3b-instruct-q4', 'Mismo archivo que llama3.2', 'Usar', 'llama3.2:3b-instruct-q4'
      ]);
      assert.deepEqual(
          table.at(-1), ['nomic-embed-text', 'Solo embeddings', null, 'nomic-embed-text:latest']);
      const details = await app.page.evaluate(() => S.models.map((m) => [m.name, m.kv, m.ctxMax]));
      assert.deepEqual(details.find((d) => d[0] === 'qwen3:8b'), ['qwen3:8b', 131072, 131072]);
      assert.deepEqual(
          details.find((d) => d[0] === 'llava:7b'), ['llava:7b', 0, 131072],
          'a list value gives no kv');
      assert.equal(await app.page.textContent('#pName'), 'Elige un modelo');
      assert.ok(!(await app.page.$('#toast.show')), 'the first refresh announces nothing');
      const shows = app.ollama.requests.filter((r) => r.path === '/api/show').length;
      await app.page.evaluate(() => refreshModels());
      assert.equal(
          app.ollama.requests.filter((r) => r.path === '/api/show').length, shows,
          'details are asked once per model file');
      assert.deepEqual(app.errors, []);
    });
  });

  test('the picker shows the list before the details and fills its rows in place', async () => {
    const models = [
      model('grande:8b', {size: 3 * GiB, caps: ['completion', 'thinking']}),
      model('chico:1b', {size: GiB, info: llamaInfo({ctx: 4096}), params: '1B'}),
      model('medio:4b', {size: 2 * GiB, caps: ['completion', 'vision'], params: '4B'}),
    ];
    await withApp(
        {browser, settings: {}, models, loaded: ['medio:4b'], holdShow: true},
        async (app) => {
      // Picker rows as [name, busy, tags, loaded state, size].
      const rows = () => app.page.$$eval(
          '#mlist .mrow',
          (rs) => rs.map(
              (r) =>
                  [r.dataset.m, r.getAttribute('aria-busy') === 'true',
                   [...r.querySelectorAll('.tag')].map((t) => t.textContent).join('|'),
                   r.querySelector('.mside > span').textContent,
                   r.querySelector('.msize').textContent]));
      await app.page.waitForFunction(() => document.querySelectorAll('#mlist .mrow').length === 3);
      assert.deepEqual(await rows(), [
        ['chico:1b', true, '', 'Apagado', '1,0 GB'],
        ['medio:4b', true, '', 'Cargado', '2,0 GB'],
        ['grande:8b', true, '', 'Apagado', '3,0 GB'],
      ]);
      // A row chosen before its details answer loads with the model's own context.
      await app.page.click('#pickerBtn');
      await app.page.click('#mlist [data-m="chico:1b"]');
      app.ollama.releaseShow(['medio:4b']);
      await app.page.waitForFunction(
          () => !document.querySelector('#mlist [data-m="medio:4b"]').getAttribute('aria-busy'));
      assert.deepEqual(await rows(), [
        ['chico:1b', true, '', 'Apagado', '1,0 GB'],
        ['medio:4b', false, 'Visión|4B', 'Cargado', '2,0 GB'],
        ['grande:8b', true, '', 'Apagado', '3,0 GB'],
      ]);
      app.ollama.holdShow = false;
      app.ollama.releaseShow();
      await startedUp(app.page);
      assert.match(await toastText(app.page), /chico:1b listo en/);
      assert.deepEqual((await rows()).map((r) => r.slice(0, 3)), [
        ['chico:1b', false, '1B'],
        ['medio:4b', false, 'Visión|4B'],
        ['grande:8b', false, 'Razona|8B'],
      ]);
      const load = app.ollama.requests.find((r) => r.path === '/api/generate' && r.body.options);
      assert.equal(load.body.model, 'chico:1b');
      assert.equal(load.body.options.num_ctx, 4096);

      // A poll that finds nothing new leaves the list and the header as they
      // were drawn: rebuilding them would repaint an idle window.
      const drawn = () => app.page.evaluate(() => [
        document.querySelector('#mlist .mrow').__mark,
        document.getElementById('pName').firstChild.__mark,
      ]);
      await app.page.evaluate(() => {
        document.querySelector('#mlist .mrow').__mark = 'row';
        document.getElementById('pName').firstChild.__mark = 'name';
      });
      await app.page.evaluate(() => refreshModels(false, true));
      assert.deepEqual(await drawn(), ['row', 'name']);

      // A model installed later shows at once and is announced once.
      app.ollama.models.push(model('gemma3:1b', {size: GiB / 2}));
      app.ollama.holdShow = true;
      await app.page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await app.page.waitForFunction(() => document.querySelector('#mlist [data-m="gemma3:1b"]'));
      app.ollama.holdShow = false;
      app.ollama.releaseShow();
      assert.equal(await toastText(app.page), 'gemma3:1b ya está disponible');
      assert.equal(
          await app.page.evaluate(
              () => window.__shownToasts.shown.filter(([t]) => t.includes('ya está disponible'))
                        .length),
          1);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('memory fit', () => {
  test('budgets and the fit states of the worked example', async () => {
    const models =
        [model('grande:8b', {size: 5 * GiB}), model('enorme:70b', {size: 12 * GiB, params: '70B'})];
    await withApp({browser, settings: {numCtx: 131072}, models}, async (app) => {
      await startedUp(app.page);
      await useComputer(app.page, WORKED_COMPUTER);
      await app.page.evaluate(() => openSettings('rend'));
      assert.equal(await app.page.textContent('#limMax'), '10,8 GB');
      assert.match(await app.page.textContent('#limMaxS'), /^6,0 GB en video \+ 4,8 GB en RAM/);
      assert.equal(await app.page.textContent('#limCores'), '6 de 8');
      assert.deepEqual(
          await texts(app.page, '#hw .v'), ['GeForce RTX 4060 · 8 GB', '16 GB', '8 núcleos']);
      assert.deepEqual(await pickerRows(app.page), [
        ['grande:8b', '8B|Ajustado a 32.768 · parte en RAM', '', ''],
        [
          'enorme:70b', '70B|No cabe en tu equipo', 'dis',
          'No cabe en tu equipo con la protección activa'
        ],
      ]);
      assert.deepEqual(await texts(app.page, '#fitTable .trow > *'), [
        'grande:8bContexto bajado de 131.072 a 32.768 para que quepa',
        '9,5 GB',
        'Ajustado · parte en RAM',
        'enorme:70b',
        '12,8 GB',
        'No cabe',
      ]);
      assert.deepEqual(
          await app.page.evaluate(() => opts(S.models[0])),
          {num_ctx: 32768, temperature: 0.7, num_thread: 6});
      const cases = [
        // [size GB, kv bytes per token, ctxMax, wanted, limits {gpu, ram} GB] → [ctx, state]
        [5, 131072, 131072, 131072, null, [32768, 'adjslow']],
        [2, 131072, 131072, 8192, null, [8192, 'ok']],
        [5, 131072, 131072, 8192, null, [8192, 'slow']],
        [4, 262144, 131072, 131072, {gpu: 22, ram: 4.8}, [65536, 'adj']],
        [12, 131072, 131072, 8192, null, [2048, 'block']],
        [1, 131072, 4096, 131072, null, [4096, 'ok']],
        [1, 0, 0, 200000, null, [131072, 'ok']],
      ];
      for (const [size, kv, ctxMax, want, limits, expected] of cases) {
        const got = await app.page.evaluate(([m, want, limits]) => {
          const saved = S.limits;
          if (limits)
            S.limits = {
              gpuBudget: limits.gpu * GB,
              ramBudget: limits.ram * GB,
              max: (limits.gpu + limits.ram) * GB,
              threads: 1
            };
          const f = fit(m, want);
          S.limits = saved;
          return [f.ctx, f.state];
        }, [{size: size * GiB, kv, ctxMax}, want, limits]);
        assert.deepEqual(got, expected, `${size} GB, kv ${kv}, ctxMax ${ctxMax}, want ${want}`);
      }
      await app.page.evaluate(() => closeSettings());
      await app.page.click('#pickerBtn');
      await app.page.click('#mlist [data-m="enorme:70b"]');
      assert.equal(
          await toastText(app.page), 'enorme:70b no cabe en tu equipo con la protección activa');
      assert.ok(
          !app.ollama.requests.some((r) => r.path === '/api/generate'),
          'nothing unloaded or loaded');
    });
  });

  test('with protection off every model is free and unlimited', async () => {
    await withApp({
      browser,
      settings: {protect: false, numCtx: 131072},
      models: [model('grande:8b', {size: 5 * GiB})]
    }, async (app) => {
      await startedUp(app.page);
      await useComputer(app.page, WORKED_COMPUTER);
      assert.deepEqual(await texts(app.page, '#mlist .mrow .tag'), ['8B', 'Sin límite: riesgo']);
      await app.page.evaluate(() => openSettings('rend'));
      assert.deepEqual(await texts(app.page, '#fitTable .tag'), ['Sin límite']);
      await app.page.evaluate(() => closeSettings());
      await app.page.click('#pickerBtn');
      await app.page.click('#mlist [data-m="grande:8b"]');
      await app.page.waitForFunction(
          () => document.getElementById('pSub').textContent === 'Cargado');
      const load = app.ollama.requests.find((r) => r.path === '/api/generate');
      assert.deepEqual(
          load.body,
          {model: 'grande:8b', keep_alive: '30m', options: {num_ctx: 131072, temperature: 0.7}});
    });
  });

  test('the picker is drawn before the computer is measured and takes its fit after', async () => {
    await withApp({
      browser,
      settings: {},
      models: [model('enorme:70b', {size: 40 * GiB, params: '70B'})],
      // The probe answers only when the test lets it.
      init: () => {
        if (window !== window.top) return;
        const invoke = window.bridge.invoke;
        const measured = new Promise((resolve) => {
          window.__measure = resolve;
        });
        window.bridge.invoke = (name, args) =>
            name === 'sys_info' ? measured.then(() => invoke(name, args)) : invoke(name, args);
      },
    }, async (app) => {
      // The row is drawn, then filled in with its details (the size tag),
      // all while the measurement is still held.
      await app.page.waitForFunction(
          () => document.querySelector('#mlist [data-m="enorme:70b"] .tag')?.textContent === '70B');
      assert.deepEqual(await pickerRows(app.page), [['enorme:70b', '70B', '', '']]);
      await app.page.evaluate(() => window.__measure());
      await startedUp(app.page);
      assert.deepEqual(await pickerRows(app.page), [[
        'enorme:70b', '70B|No cabe en tu equipo', 'dis',
        'No cabe en tu equipo con la protección activa'
      ]]);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('loading', () => {
  test('choosing a model while another is loaded unloads it first and names both', async () => {
    await withApp(
        {browser, settings: {keepAlive: '-1'}, models: SHELF, loaded: ['llama3.2:latest']},
        async (app) => {
      await startedUp(app.page);
      assert.equal(
          await app.page.textContent('#pName'), 'llama3.2',
          'the loaded chat model is chosen at start-up');
      assert.equal(await app.page.textContent('#pSub'), 'Cargado');
      app.ollama.unloadDelayMs = 900;
      await app.page.click('#pickerBtn');
      await app.page.click('#mlist [data-m="qwen3:8b"]');
      assert.equal(await app.page.textContent('#pSub'), 'Cargando…');
      assert.match(await toastText(app.page), /^llama3\.2 apagado · qwen3:8b listo en \d+,\d s$/);
      const log = app.ollama.paths().filter(
          (p) => p.startsWith('POST /api/generate') || p === 'GET /api/ps');
      const unload = log.indexOf('POST /api/generate llama3.2:latest');
      const load = log.indexOf('POST /api/generate qwen3:8b');
      assert.ok(unload >= 0 && load > unload + 1, `unload, wait, then load: ${log.join(', ')}`);
      const body = app.ollama.requests
                       .find((r) => r.body?.model === 'qwen3:8b' && r.path === '/api/generate')
                       .body;
      assert.equal(body.keep_alive, -1);
      assert.deepEqual(app.ollama.loaded, ['qwen3:8b']);
      assert.equal(await app.page.textContent('#pSub'), 'Cargado');
      assert.equal(
          (await waitForStored(app, 'ajustes.json', (d) => d.lastModel)).lastModel, 'qwen3:8b');
    });
  });

  test('a failed load ends the loading state with the server error', async () => {
    await withApp({browser, settings: {}, models: SHELF}, async (app) => {
      await startedUp(app.page);
      app.ollama.failLoad = 'out of memory';
      await app.page.click('#pickerBtn');
      await app.page.click('#mlist [data-m="llava:7b"]');
      assert.equal(await toastText(app.page), 'No pude cargar llava:7b: out of memory');
      await app.page.waitForFunction(
          () => document.getElementById('pSub').textContent === 'Apagado');
      assert.equal(await app.page.evaluate(() => S.switching), false);
    });
  });
});

describe('thinking control', () => {
  // [current model, think setting, alwaysThinks]
  //   → [#think off, shown level, disabled levels, #think title, title of "No"]
  const ALWAYS = 'Este modelo siempre razona. Usa Bajo para respuestas rápidas.';
  const NO_THINK = 'Este modelo no razona: responde directo';
  const cases = [
    ['qwen3:8b', 2, {}, [false, '2', '', '', '']],
    ['qwen3:8b', 0, {'qwen3:8b': true}, [false, '1', '0', '', ALWAYS]],
    ['qwen3:8b', 3, {'qwen3:8b': true}, [false, '3', '0', '', ALWAYS]],
    ['llava:7b', 2, {}, [true, '0', '0123', NO_THINK, '']],
    ['Qwen3-INSTRUCT:4b', 2, {}, [true, '0', '0123', NO_THINK, '']],
    ['', 2, {}, [true, '0', '0123', '', '']],
  ];
  test('levels shown and refused per model', async () => {
    await withApp({browser, settings: {}, models: SHELF}, async (app) => {
      await startedUp(app.page);
      for (const [current, think, alwaysThinks, expected] of cases) {
        const got = await app.page.evaluate(([current, think, alwaysThinks]) => {
          Object.assign(S, {current});
          Object.assign(S.set, {think, alwaysThinks});
          renderHeader();
          const buttons = [...document.querySelectorAll('#thinkSeg [data-l]')];
          return [
            document.getElementById('think').classList.contains('off'),
            buttons.filter((b) => b.classList.contains('on')).map((b) => b.dataset.l).join(''),
            buttons.filter((b) => b.disabled).map((b) => b.dataset.l).join(''),
            document.getElementById('think').title, buttons[0].title
          ];
        }, [current, think, alwaysThinks]);
        assert.deepEqual(got, expected, `${current || 'no model'}, level ${think}`);
      }
      await app.page.evaluate(() => {
        S.current = 'qwen3:8b';
        S.set.think = 2;
        renderHeader();
      });
      await app.page.click('#thinkSeg [data-l="3"]');
      assert.equal((await waitForStored(app, 'ajustes.json', (d) => d.think === 3)).think, 3);
      assert.equal(await app.page.getAttribute('#thinkSeg .on', 'data-l'), '3');
    });
  });
});

describe('server offline', () => {
  test('Ollama down, then back', async () => {
    await withApp({browser, settings: {}, models: SHELF.slice(0, 3)}, async (app) => {
      const state = () => app.page.evaluate(
          () =>
              [document.getElementById('pName').textContent,
               document.getElementById('pSub').textContent,
               document.getElementById('pDot').className,
               document.getElementById('box').classList.contains('offline'),
               document.querySelectorAll('#mlist .mrow').length,
      ]);
      await startedUp(app.page);
      assert.deepEqual(await state(), ['Elige un modelo', '', 'dot', false, 3]);
      app.ollama.down = true;
      await app.page.evaluate(() => refreshModels());
      assert.deepEqual(
          await state(), ['Elige un modelo', 'Ollama no responde', 'dot bad', true, 3]);
      app.ollama.down = false;
      await app.page.evaluate(() => refreshModels());
      assert.deepEqual(await state(), ['Elige un modelo', '', 'dot', false, 3]);
    });
  });
});
