// Tool servers in the page, against a real bridge running the reference
// server `@modelcontextprotocol/server-everything` (and a small server
// whose texts carry markup) over stdio, and a fake Ollama that asks for
// tool calls: the pane, the rules, the approval card, results handed back,
// stopping a long call, the per-conversation chip and models without tools.
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, screenshot, startedUp, texts, until, waitForStored, withApp} from './lib/page.mjs';
import {ROOT} from './lib/server.mjs';
import {answer, asks, card, chats, lastTool, MODELS, serverConnected, tc, toolNames, turnDone, type} from './lib/tools_page.mjs';

const EVERYTHING = join(ROOT, 'node_modules/@modelcontextprotocol/server-everything/dist/index.js');
const MARKUP_SERVER = join(ROOT, 'tests/ui/lib/mcp_markup_server.mjs');
const EVERYTHING_SERVER = {
  name: 'todo',
  command: 'node',
  args: [EVERYTHING, 'stdio'],
  env: {},
  on: true
};

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

function openApp(options, fn) {
  return withApp({browser, models: MODELS, loaded: ['qwen3:8b'], ...options}, async (app) => {
    await startedUp(app.page);
    await fn(app);
  });
}

describe('the pane', () => {
  test('a pasted block connects the server; bad JSON says why and keeps the text', async () => {
    await openApp({settings: {lastModel: 'qwen3:8b'}}, async (app) => {
      const {page} = app;
      await page.evaluate(() => openSettings('herr'));
      // Broken and misshapen blocks: a Spanish reason, the text left in the box.
      const bad = [
        ['{"mcpServers": {', /no es JSON válido/],
        ['{"servers": {}}', /Falta «mcpServers»/],
        ['{"mcpServers": {"x": {"args": []}}}', /«x» necesita «command»/],
        ['{"mcpServers": {"x": {"command": "node", "env": {"A": 1}}}}', /«env» de «x»/],
      ];
      for (const [text, why] of bad) {
        await page.fill('#tsJson', text);
        await page.click('#tsPaste');
        assert.match(await page.textContent('#tsJsonMsg'), why);
        assert.equal(await page.inputValue('#tsJson'), text);
      }
      assert.deepEqual(await page.evaluate(() => S.set.toolServers), []);

      const block = {
        mcpServers: {todo: {command: 'node', args: [EVERYTHING, 'stdio'], env: {X: '1'}}}
      };
      await page.fill('#tsJson', JSON.stringify(block));
      await page.click('#tsPaste');
      await serverConnected(page);
      assert.equal(await page.inputValue('#tsJson'), '');
      const rows = await page.$$eval(
          '#toolList .tstool',
          (els) => els.map(
              (e) =>
                  [e.querySelector('.mono').textContent, e.querySelector('small').textContent,
                   e.querySelector('select').value]));
      assert.ok(rows.some(
          (r) => r[0] === 'echo' && r[1] === 'Echoes back the input string' && r[2] === 'ask'));
      assert.equal(
          await page.textContent('#toolList .tsst'), `Conectado · ${rows.length} herramientas`);
      const stored = await waitForStored(app, 'ajustes.json', (s) => s.toolServers?.length === 1);
      assert.deepEqual(stored.toolServers, [{...EVERYTHING_SERVER, env: {X: '1'}}]);

      // Editing by the form: the arguments and environment come back to it.
      await page.click('[data-tedit="0"]');
      assert.equal(await page.inputValue('#tsArgs'), `${EVERYTHING}\nstdio`);
      assert.equal(await page.inputValue('#tsEnv'), 'X=1');
      await page.fill('#tsEnv', 'X=1\nmal');
      await page.click('#tsSave');
      assert.match(await page.textContent('#tsMsg'), /«mal» de el entorno/);
      await page.fill('#tsEnv', '');
      await page.click('#tsSave');
      await serverConnected(page);
      assert.deepEqual((await page.evaluate(() => S.set.toolServers))[0].env, {});

      // A server that cannot start shows why, with the last lines it printed.
      const broken = {command: 'sh', args: ['-c', 'echo "<b>sin llave</b>" >&2; exit 3']};
      await page.fill('#tsJson', JSON.stringify({mcpServers: {roto: broken}}));
      await page.click('#tsPaste');
      await page.waitForSelector('#toolList [data-tsrv="1"] .tsout');
      assert.match(
          await page.textContent('#toolList [data-tsrv="1"] .tsst'),
          /^Error: El servidor «roto» se cerró/);
      assert.equal(await page.textContent('#toolList .tsout'), '<b>sin llave</b>');
      await page.click('[data-tdel="1"]');
      await page.click('#askYes');

      // Off stops it; removing asks first and forgets it.
      await page.click('[data-ton="0"]');
      await until(async () => (await page.textContent('#toolList .tsst')) === 'Apagado');
      await page.click('[data-tdel="0"]');
      await page.click('#askYes');
      await until(async () => /Aún no hay servidores/.test(await page.textContent('#toolList')));
      const kept = await waitForStored(app, 'ajustes.json', (s) => !s.toolServers.length);
      assert.deepEqual(kept.toolServers, []);

      // The time a call may take: one of the choices, stored as seconds.
      assert.equal(await page.inputValue('#toolTimeout'), '60');
      await page.selectOption('#toolTimeout', '300');
      await waitForStored(app, 'ajustes.json', (s) => s.toolTimeout === 300);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('the turn', () => {
  test('approve, always (kept over a reload), never, refuse', async () => {
    const settings = {
      lastModel: 'qwen3:8b',
      toolServers: [EVERYTHING_SERVER],
      toolRules: {todo: {'get-sum': 'never'}},
    };
    await openApp({settings}, async (app) => {
      const {page} = app;
      // Approved on the card: the result goes to the model's next request.
      app.ollama.chatScripts.push(asks(tc('todo__echo', {message: 'hola'})), answer('Dijo hola.'));
      await type(page, 'Di hola');
      await card(page);
      assert.equal(await page.textContent('#msgs .tcard pre'), '{\n  "message": "hola"\n}');
      const offered = toolNames(chats(app)[0]);
      assert.ok(offered.includes('todo__echo'));
      assert.ok(!offered.includes('todo__get-sum'), 'a tool under «Nunca» is not offered');
      assert.ok(!offered.includes('list_files'), 'no folder: no folder tools');
      assert.ok(offered.every((n) => /^[a-zA-Z0-9_-]{1,64}$/.test(n)));
      await screenshot(page, 'tools-card.png');
      await page.click('#msgs .tcard [data-tyes]');
      await turnDone(page);
      assert.deepEqual(
          lastTool(chats(app)[1]), {role: 'tool', content: 'Echo: hola', tool_name: 'todo__echo'});
      assert.match(
          await page.textContent('#msgs .msg.a:last-child .tcall'),
          /todo · echo.*→ Echo: hola · \d+,\d s/);

      // "Permitir siempre" runs it and keeps the rule in the settings.
      app.ollama.chatScripts.push(asks(tc('todo__echo', {message: 'dos'})), answer('Listo.'));
      await type(page, 'Otra vez');
      await card(page);
      await page.click('#msgs .tcard [data-talways]');
      await turnDone(page);
      assert.equal(lastTool(chats(app)[3]).content, 'Echo: dos');
      await waitForStored(app, 'ajustes.json', (s) => s.toolRules?.todo?.echo === 'allow');

      // After a reload the rule holds: no card, the call just runs.
      await page.reload();
      await startedUp(page);
      app.ollama.chatScripts.push(asks(tc('todo__echo', {message: 'tres'})), answer('Listo.'));
      await type(page, 'Y otra');
      await turnDone(page);
      assert.equal(lastTool(chats(app)[5]).content, 'Echo: tres');
      assert.equal(await page.$('#msgs .tcard'), null);

      // Refused: nothing runs and the model is told so.
      app.ollama.chatScripts.push(asks(tc('todo__get-env', {})), answer('Vale.'));
      await type(page, 'Tu entorno');
      await card(page);
      await page.click('#msgs .tcard [data-tno]');
      await turnDone(page);
      assert.match(lastTool(chats(app)[7]).content, /^La persona rechazó usar esta herramienta/);
      assert.match(await page.textContent('#msgs .msg.a:last-child .tcall'), /get-env.*Rechazada/);
      assert.deepEqual(app.errors, []);
    });
  });

  test('a stop cancels a long call; isError and markup stay text', async () => {
    const settings = {
      lastModel: 'qwen3:8b',
      toolServers: [
        EVERYTHING_SERVER,
        {name: 'marcado <i>', command: 'node', args: [MARKUP_SERVER], env: {}, on: true},
      ],
      toolRules:
          {todo: {'trigger-long-running-operation': 'allow'}, 'marcado <i>': {pintar: 'allow'}},
    };
    await openApp({settings}, async (app) => {
      const {page} = app;
      app.ollama.chatScripts.push(
          asks(tc('todo__trigger-long-running-operation', {duration: 30, steps: 30})));
      await type(page, 'Algo largo');
      await page.waitForFunction(
          () => /Ejecutando… \d+\/30/.test(
              document.querySelector('#msgs .tcall')?.textContent || ''),
          null, {timeout: 20000});
      const started = Date.now();
      await page.click('#send');
      await turnDone(page);
      assert.ok(Date.now() - started < 10000, 'the call ended at the stop, not after 30 s');
      assert.match(await page.textContent('#msgs .msg.a:last-child .tcall'), /Detenida/);
      assert.equal(chats(app).length, 1, 'nothing more is asked after a stop');

      // Markup from a server (its description, its result) is shown as text,
      // and a result marked as an error goes back as one.
      const name = 'marcado_i__pintar';
      app.ollama.chatScripts.push(
          asks(tc(name, {texto: 'ok'}), tc(name, {texto: 'falla'})), answer('Hecho.'));
      await type(page, 'Pinta');
      await turnDone(page);
      const sent =
          chats(app)[2].body.messages.filter((m) => m.role === 'tool').map((m) => m.content);
      assert.deepEqual(sent, [
        '<img src=x onerror="window.__pwned=1"><b>negrita</b> ok',
        'Error: <img src=x onerror="window.__pwned=1"><b>negrita</b> falla',
      ]);
      const rows = await texts(page, '#msgs .msg.a:last-child .tcall');
      assert.match(
          rows[0],
          /marcado <i> · pintar .*→ <img src=x onerror="window.__pwned=1"><b>negrita<\/b> ok/);
      assert.equal(await page.$$eval('#msgs .msg.a:last-child .tcall.bad', (els) => els.length), 1);
      assert.ok(
          chats(app)[2].body.tools.some((t) => t.function.description.includes('<b>negrita</b>')));
      await page.evaluate(() => openSettings('herr'));
      await serverConnected(page, 1);
      assert.match(await page.textContent('#toolList'), /Devuelve <img src=x/);
      assert.equal(
          await page.$$eval(
              '#msgs img, #toolList img, #msgs b:has-text("negrita")', (e) => e.length),
          0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(app.errors, []);
    });
  });

  test('a call cut short by a reload shows as interrupted when reopened', async () => {
    const settings = {
      lastModel: 'qwen3:8b',
      toolServers: [EVERYTHING_SERVER],
      toolRules: {todo: {'trigger-long-running-operation': 'allow'}},
    };
    await openApp({settings}, async (app) => {
      const {page} = app;
      // A call running and a call awaiting its answer, each stored by a save
      // made while the turn runs (as a change of the conversation's
      // settings makes), then the page reloads under them.
      app.ollama.chatScripts.push(
          asks(tc('todo__trigger-long-running-operation', {duration: 30, steps: 30})),
          asks(tc('todo__echo', {message: 'hola'})));
      let id;
      for (const [ask, running] of [['Algo largo', '.tcall'], ['Di hola', '.tcard']]) {
        await type(page, ask);
        await page.waitForSelector(`#msgs .msg.a:last-child ${running}`, {timeout: 20000});
        id = await page.evaluate(() => saveSession().then(() => S.sess.id));
        await page.reload();
        await startedUp(page);
        await page.evaluate((sid) => openSession(sid), id);
      }
      await page.waitForFunction(() => document.querySelectorAll('#msgs .tcall').length === 2);
      const rows = await texts(page, '#msgs .tcall');
      assert.match(rows[0], /todo · trigger-long-running-operation .* Interrumpida$/);
      assert.match(rows[1], /todo · echo .* Interrumpida$/);
      assert.equal(await page.$('#msgs .tcard'), null, 'no approval card is left to answer');
      const stored = await app.readStored(`sesiones/${id}.json`);
      assert.deepEqual(
          stored.messages.map((m) => m.tools?.[0]?.state), [undefined, 'run', undefined, 'wait']);
      assert.deepEqual(app.errors, []);
    });
  });
});

describe('tool names', () => {
  test('fit the model\'s rules and never meet', async () => {
    await openApp({}, async ({page}) => {
      const names = await page.evaluate(() => {
        const used = new Set(['list_files']);
        const pairs = [
          ['a b', 'x'], ['a_b', 'x'], ['a-b', 'x'], ['ñandú', 'buscar.todo'], ['<b>', '</b>'],
          ['s'.repeat(80), 't'.repeat(80)], ['s'.repeat(80), 't'.repeat(81)], ['', '']
        ];
        return pairs.map(([server, tool]) => toolFnName(server, tool, used));
      });
      assert.deepEqual(
          names.slice(0, 5), ['a_b__x', 'a_b__x_2', 'a-b__x', 'nandu__buscar_todo', 'b__b']);
      assert.equal(names[5].length, 64);
      assert.equal(names[6], `${names[5].slice(0, 62)}_2`);
      assert.equal(names[7], 'servidor__herramienta');
      assert.equal(new Set(names).size, names.length);
      assert.ok(names.every((n) => /^[a-zA-Z0-9_-]{1,64}$/.test(n)));
    });
  });
});

describe('the chip', () => {
  test(
      'per conversation, kept with it; a model without tools sends none; image results',
      async () => {
        const settings = {
          lastModel: 'qwen3:8b',
          toolServers: [EVERYTHING_SERVER],
          toolRules: {todo: {'get-tiny-image': 'allow'}},
        };
        await openApp({settings}, async (app) => {
          const {page} = app;
          assert.equal(await page.isVisible('#toolsBtn'), true);
          await page.click('#toolsBtn');
          await until(async () => /^\d+ herramientas$/.test(await page.textContent('#toolsTxt')));
          await page.click('#toolsPop [data-tsess="todo"]');
          await until(async () => (await page.textContent('#toolsTxt')) === 'Sin herramientas');
          await page.keyboard.press('Escape');
          await type(page, 'Sin servidores');
          await turnDone(page);
          assert.equal('tools' in chats(app)[0].body, false);
          const id = await page.evaluate(() => S.sess.id);
          await waitForStored(app, `sesiones/${id}.json`, (s) => s.servers?.todo === false);

          // A new conversation follows the settings again.
          await page.click('#newBtn');
          await until(async () => /^\d+ herramientas$/.test(await page.textContent('#toolsTxt')));
          await type(page, 'Con servidores');
          await turnDone(page);
          assert.ok(toolNames(chats(app)[1]).includes('todo__echo'));

          // A model without the ability: the chip says so and no tools go.
          await page.evaluate(() => pickModel('llama3.2'));
          await page.waitForFunction(() => S.current === 'llama3.2' && !S.switching);
          assert.equal(await page.textContent('#toolsTxt'), 'Sin herramientas');
          assert.equal(
              await page.getAttribute('#toolsBtn', 'title'), 'Este modelo no usa herramientas');
          await type(page, 'Hola');
          await turnDone(page);
          assert.equal('tools' in chats(app)[2].body, false);

          // An image result: described to a model that does not see, handed to one that does.
          const image = asks(tc('todo__get-tiny-image', {}));
          for (const name of ['qwen3:8b', 'qwen3-vl:8b']) {
            await page.evaluate((n) => pickModel(n), name);
            await page.waitForFunction((n) => S.current === n && !S.switching, name);
            app.ollama.chatScripts.push(image, answer('Una imagen.'));
            await type(page, 'Una imagen');
            await turnDone(page);
          }
          const [blind, seeing] = [chats(app)[4], chats(app)[6]].map(lastTool);
          assert.match(
              blind.content,
              /^Here's the image you requested:\n\[Imagen image\/png: este modelo no ve imágenes\]/);
          assert.equal(blind.images, undefined);
          assert.match(seeing.content, /^Here's the image you requested:\n\[Imagen adjunta\]/);
          assert.equal(seeing.images.length, 1);
          assert.match(seeing.images[0], /^iVBORw0KGgo/);
          assert.deepEqual(app.errors, []);
        });
      });
});
