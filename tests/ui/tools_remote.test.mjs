// Remote tool servers in the page: the reference server over Streamable
// HTTP on a loopback port, added by a pasted block and by the form with a
// bearer header. The header's value goes to the keyring (the bridge's
// memory store) and on to the server, never to the settings file or the
// page, which shows only its name; it can be forgotten on its own, follows
// the server's name and goes with the server.
import assert from 'node:assert/strict';
import {readFile} from 'node:fs/promises';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, screenshot, startedUp, until, waitForStored, withApp} from './lib/page.mjs';
import {startMarkupServer, startRemoteEverything} from './lib/remote_servers.mjs';
import {answer, asks, card, chats, lastTool, MODELS, serverConnected, tc, turnDone, type} from './lib/tools_page.mjs';

const SECRET = 'secreto';
const USER_REFUSED = 'No pongas usuario ni contraseña en la dirección: escríbelos como ' +
    'encabezado (Authorization)';
const HTTPS_ONLY =
    'Error: La dirección del servidor debe empezar por https:// (http:// solo vale para este equipo)';

let browser;
let remote;
let markup;
before(async () => {
  [browser, remote, markup] =
      await Promise.all([launchBrowser(), startRemoteEverything(), startMarkupServer()]);
});
after(async () => {
  await browser.close();
  await Promise.all([remote.close(), markup.close()]);
});

// Opens the app on the "Herramientas" pane, with further stored settings
// and a script run in the page before its own.
function openApp(fn, {settings: more = {}, init} = {}) {
  const settings = {lastModel: 'qwen3:8b', ...more};
  return withApp({browser, models: MODELS, loaded: ['qwen3:8b'], settings, init}, async (app) => {
    await startedUp(app.page);
    await app.page.evaluate(() => openSettings('herr'));
    await fn(app);
  });
}

const headerNames = (app, name) => app.bridge.call('mcp_headers_names', {name});

// Nothing the page holds or draws, nor the stored settings, carries the value.
async function secretKept(app) {
  const {page} = app;
  const shown = await page.evaluate(
      () => [document.documentElement.outerHTML,
             ...[...document.querySelectorAll('input, textarea')].map((e) => e.value),
             JSON.stringify(S.set),
             JSON.stringify(S.mcp),
  ].join('\n'));
  assert.ok(!shown.includes(SECRET), 'the page holds the header value');
  const file = await readFile(app.dataFile('ajustes.json'), 'utf8');
  assert.ok(!file.includes(SECRET), 'the settings file holds the header value');
}

async function removeServer(page, i) {
  await page.click(`[data-tdel="${i}"]`);
  await page.click('#askYes');
}

describe('a remote server', () => {
  test(
      'pasted with a header: connected, masked, a call approved on the card, removed with it',
      async () => {
        await openApp(async (app) => {
          const {page} = app;
          const block = {
            mcpServers: {x: {url: remote.url, headers: {Authorization: `Bearer ${SECRET}`}}}
          };
          await page.fill('#tsJson', JSON.stringify(block));
          await page.click('#tsPaste');
          await serverConnected(page);
          assert.equal(await page.textContent('#toolList .tshdr'), 'Authorization: ••••');
          assert.equal(await page.textContent('#toolList .tswhere'), remote.url);
          const stored = await waitForStored(app, 'ajustes.json', (s) => s.toolServers?.length);
          assert.deepEqual(stored.toolServers, [{name: 'x', url: remote.url, on: true}]);
          assert.deepEqual(await headerNames(app, 'x'), ['Authorization']);
          // The value reached the server from the keyring with every request.
          assert.ok(remote.authorizations.length >= 3);
          assert.ok(remote.authorizations.every((a) => a === `Bearer ${SECRET}`));
          await secretKept(app);
          await page.$eval('#toolList', (el) => el.scrollIntoView());
          await screenshot(page, 'tools-remote-pane.png');

          await page.evaluate(() => closeSettings());
          app.ollama.chatScripts.push(asks(tc('x__echo', {message: 'hola'})), answer('Dijo hola.'));
          await type(page, 'Di hola');
          await card(page);
          await page.click('#msgs .tcard [data-tyes]');
          await turnDone(page);
          assert.deepEqual(
              lastTool(chats(app)[1]), {role: 'tool', content: 'Echo: hola', tool_name: 'x__echo'});
          assert.match(
              await page.textContent('#msgs .msg.a:last-child .tcall'),
              /x · echo.*→ Echo: hola/);
          await secretKept(app);

          await page.evaluate(() => openSettings('herr'));
          await removeServer(page, 0);
          await until(
              async () => /Aún no hay servidores/.test(await page.textContent('#toolList')));
          await until(async () => !(await headerNames(app, 'x')).length);
          assert.deepEqual(app.errors, []);
        });
      });

  test('by the form: headers kept, forgotten on their own, following a new name', async () => {
    await openApp(async (app) => {
      const {page} = app;
      await page.click('#tsKind [data-k="url"]');
      await page.fill('#tsName', 'remoto');
      await page.fill('#tsUrl', remote.url);
      // Headers the keyring refuses: nothing is kept and the form stays as typed.
      await page.fill('#tsHead', 'Accept: text/html');
      await page.click('#tsSave');
      await until(async () => /«Accept» la pone Tovira/.test(await page.textContent('#tsMsg')));
      assert.equal(await page.inputValue('#tsHead'), 'Accept: text/html');
      assert.equal(await page.inputValue('#tsName'), 'remoto');
      assert.deepEqual(await page.evaluate(() => S.set.toolServers), []);

      await page.fill('#tsHead', `Authorization: Bearer ${SECRET}`);
      await page.click('#tsSave');
      await serverConnected(page);
      assert.equal(await page.inputValue('#tsHead'), '');
      assert.equal(await page.textContent('#toolList .tshdr'), 'Authorization: ••••');
      assert.deepEqual(await headerNames(app, 'remoto'), ['Authorization']);
      await secretKept(app);

      // Editing shows only the names; a new name without the headers typed
      // again would lose them, so it is refused and nothing changes.
      await page.click('[data-tedit="0"]');
      await page.waitForSelector('#tsHeadDel', {state: 'visible'});
      await page.$eval('#tsHeadDel', (el) => el.scrollIntoView({block: 'center'}));
      await screenshot(page, 'tools-remote-form.png');
      assert.match(await page.getAttribute('#tsHead', 'placeholder'), /llavero: Authorization\./);
      await page.fill('#tsName', 'otro');
      await page.click('#tsSave');
      assert.match(
          await page.textContent('#tsMsg'), /escribe otra vez los encabezados \(Authorization\)/);
      assert.deepEqual(
          (await page.evaluate(() => S.set.toolServers)).map((s) => s.name), ['remoto']);

      // Forgotten on their own: the server stays, the keyring and the pane lose them.
      await page.fill('#tsName', 'remoto');
      await page.click('#tsHeadDel');
      await until(async () => /^Borré del llavero/.test(await page.textContent('#tsMsg')));
      assert.deepEqual(await headerNames(app, 'remoto'), []);
      assert.equal(await page.isVisible('#tsHeadDel'), false);
      assert.equal(await page.$('#toolList .tshdr'), null);
      assert.equal(await page.textContent('#toolList b'), 'remoto');

      // Typed again under a new name: stored under it, gone from the old one.
      await page.fill('#tsName', 'otro');
      await page.fill('#tsHead', 'X-Clave: dos');
      await page.click('#tsSave');
      await serverConnected(page);
      assert.deepEqual(await headerNames(app, 'otro'), ['X-Clave']);
      assert.deepEqual(await headerNames(app, 'remoto'), []);
      assert.equal(await page.textContent('#toolList .tshdr'), 'X-Clave: ••••');

      // An address that is no longer one drops them too.
      await page.click('[data-tedit="0"]');
      await page.click('#tsKind [data-k="cmd"]');
      assert.equal(await page.isVisible('#tsHeadDel'), false);
      await page.fill('#tsCmd', 'true');
      await page.click('#tsSave');
      await until(async () => !(await headerNames(app, 'otro')).length);
      assert.deepEqual(app.errors, []);
    });
  });

  test('plain http to another computer and refused headers say why in Spanish', async () => {
    await openApp(async (app) => {
      const {page} = app;
      const far = 'http://herramientas.example.com/<b>mcp</b>';
      await page.fill('#tsJson', JSON.stringify({mcpServers: {lejos: {url: far}}}));
      await page.click('#tsPaste');
      await until(async () => (await page.textContent('#toolList .tsst')) === HTTPS_ONLY);
      assert.equal(await page.textContent('#toolList .tswhere'), far);
      assert.equal(await page.$('#toolList .tswhere b'), null);
      // A pasted header the keyring refuses leaves its server out and the block in the box.
      const refused =
          JSON.stringify({mcpServers: {mal: {url: remote.url, headers: {'Mal nombre': 'x'}}}});
      await page.fill('#tsJson', refused);
      await page.click('#tsPaste');
      await until(
          async () =>
              /^No pude guardar en el llavero los encabezados de «mal»: .*«Mal nombre» no es válido/
                  .test(await page.textContent('#tsJsonMsg')));
      assert.equal(await page.inputValue('#tsJson'), refused);
      assert.deepEqual(
          (await page.evaluate(() => S.set.toolServers)).map((s) => s.name), ['lejos']);
      // Beside it, a loopback address over http added by the form connects.
      await page.click('#tsKind [data-k="url"]');
      await page.fill('#tsName', 'cerca');
      await page.fill('#tsUrl', remote.url);
      await page.click('#tsSave');
      await serverConnected(page, 1);
      assert.equal(await page.textContent('#toolList .tsst'), HTTPS_ONLY);
      assert.deepEqual(app.errors, []);
    });
  });

  test('a user in the address is refused before saving, a token in its query masked', async () => {
    const withUser = remote.url.replace('://', `://yo:${SECRET}@`);
    const withToken = `${remote.url}?api_key=${SECRET}&v=2`;
    const masked = `${remote.url}?api_key=••••&v=••••`;
    const settings = {toolServers: [{name: 'consulta', url: withToken, on: true}]};
    // Only the settings file holds the stored token; nothing the page draws does.
    const drawn = (page) => page.evaluate(
        () => [document.documentElement.outerHTML,
               ...[...document.querySelectorAll('input, textarea')].map((e) => e.value),
    ].join('\n'));
    await openApp(async (app) => {
      const {page} = app;
      // Stored with a token in its query: it connects and shows masked,
      // in the list and in the form editing it, which keeps it as stored.
      await serverConnected(page);
      assert.equal(await page.textContent('#toolList .tswhere'), masked);
      assert.equal(await page.textContent('#tsFormTitle'), 'Añadir servidor');
      await page.click('[data-tedit="0"]');
      assert.deepEqual(
          [await page.textContent('#tsFormTitle'), await page.textContent('#tsSave')],
          ['Editar servidor', 'Guardar']);
      assert.equal(await page.inputValue('#tsUrl'), masked);
      assert.ok(!(await drawn(page)).includes(SECRET), 'the page shows the token');
      await page.$eval('#tsFormTitle', (el) => el.scrollIntoView({block: 'center'}));
      await screenshot(page, 'tools-remote-masked.png');
      // A masked value left in an address otherwise changed cannot be sent.
      await page.fill('#tsUrl', masked.replace('v=••••', 'v=3'));
      await page.click('#tsSave');
      await until(async () => /en lugar de •••• van sus valores/.test(
                      await page.textContent('#tsMsg')));
      await page.fill('#tsUrl', masked);
      await page.fill('#tsName', 'consulta2');
      await page.click('#tsSave');
      await until(async () => (await page.textContent('#toolList b')) === 'consulta2');
      await serverConnected(page);
      const stored = await waitForStored(
          app, 'ajustes.json', (st) => st.toolServers?.[0]?.name === 'consulta2');
      assert.equal(stored.toolServers[0].url, withToken);
      assert.equal(await page.textContent('#tsFormTitle'), 'Añadir servidor');

      // A user and password in the address: the form and the pasted block
      // refuse it before anything is kept, and the text stays as typed.
      await page.click('#tsKind [data-k="url"]');
      await page.fill('#tsName', 'usuario');
      await page.fill('#tsUrl', withUser);
      await page.click('#tsSave');
      await until(async () => (await page.textContent('#tsMsg')) === `${USER_REFUSED}.`);
      assert.equal(await page.inputValue('#tsUrl'), withUser);
      const block = JSON.stringify({mcpServers: {usuario: {url: withUser}}});
      await page.fill('#tsJson', block);
      await page.click('#tsPaste');
      await until(
          async () => (await page.textContent('#tsJsonMsg')) === `«usuario»: ${USER_REFUSED}.`);
      assert.equal(await page.inputValue('#tsJson'), block);
      assert.deepEqual(
          (await page.evaluate(() => S.set.toolServers)).map((x) => x.name), ['consulta2']);
      // The native side refuses it too, without repeating it.
      const refused = await app.bridge.call('mcp_start', {name: 'usuario', url: withUser})
                          .then(() => '', (e) => String(e));
      assert.ok(refused.includes(USER_REFUSED) && !refused.includes(SECRET), refused);
      assert.deepEqual(app.errors, []);
    }, {settings});
  });

  test('markup it sends stays text in the pane and the reply', async () => {
    const settings = {
      toolServers: [{name: 'marcado', url: markup.url, on: true}],
      toolRules: {marcado: {pintar: 'allow'}},
    };
    await openApp(async (app) => {
      const {page} = app;
      await serverConnected(page);
      assert.equal(
          await page.textContent('#toolList .tstool small'),
          'Devuelve <img src=x onerror="window.__pwned=1"><b>negrita</b>');
      await page.evaluate(() => closeSettings());
      app.ollama.chatScripts.push(
          asks(tc('marcado__pintar', {texto: '<i>ok</i>'})), answer('Hecho.'));
      await type(page, 'Pinta');
      await turnDone(page);
      assert.match(
          await page.textContent('#msgs .msg.a:last-child .tcall'),
          /marcado · pintar .*<i>ok<\/i>.*→ <img src=x onerror="window.__pwned=1"><b>negrita<\/b> <i>ok<\/i>/);
      assert.equal(
          await page.$$eval(
              '#toolList img, #toolList b:not(:first-child), #msgs img, #msgs i', (e) => e.length),
          0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(app.errors, []);
    }, {settings});
  });

  test('says connected only with its tools shown: a slow list, a reload', async () => {
    // The tool list answers late, and every state line drawn is noted.
    const init = () => {
      const invoke = window.bridge.invoke;
      window.bridge.invoke = async (name, args) => {
        if (name === 'mcp_tools') await new Promise((r) => setTimeout(r, 700));
        return invoke(name, args);
      };
      window.__lines = [];
      new MutationObserver(() => {
        const rows = document.querySelectorAll('#toolList .tstool').length;
        for (const el of document.querySelectorAll('#toolList .tsst'))
          window.__lines.push([el.textContent, rows]);
      }).observe(document, {childList: true, subtree: true});
    };
    const settings = {toolServers: [{name: 'remoto', url: remote.url, on: true}]};
    await openApp(async (app) => {
      const {page} = app;
      for (const again of [false, true]) {
        if (again) {
          // The bridge keeps the server running; the reloaded page reads its tools.
          await page.reload();
          await startedUp(page);
          await page.evaluate(() => openSettings('herr'));
        }
        await page.waitForFunction(() => document.querySelectorAll('#toolList .tstool').length);
        const lines = await page.evaluate(() => window.__lines);
        assert.ok(lines.some(([text]) => text === 'Iniciando…'));
        for (const [text, rows] of lines)
          if (text.startsWith('Conectado')) {
            assert.ok(rows > 0, `${text} with no tools shown`);
            assert.equal(text, `Conectado · ${rows} herramientas`);
          }
        assert.match(await page.textContent('#toolList .tsst'), /^Conectado · 1\d herramientas$/);
      }
      assert.deepEqual(app.errors, []);
    }, {settings, init});
  });
});
