// The working-folder agent against the real file service of a real bridge
// on a temporary folder and a fake Ollama that asks for tools: the tools
// sent, the results fed back, writes held for approval, undo, hostile
// arguments, the round limit and stopping.
import assert from 'node:assert/strict';
import {lstat, mkdir, mkdtemp, readdir, readFile, readlink, rm, symlink, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {basename, join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {
  launchBrowser,
  screenshot,
  startedUp,
  texts,
  toasts,
  until,
  waitForStored,
  withApp,
} from './lib/page.mjs';

const GiB = 1024 ** 3;
const SYSTEM =
    'Responde siempre en español, claro y breve. Si escribes código, explícalo en una línea.';
const MODELS = [
  model('qwen3:8b', {size: GiB, caps: ['completion', 'tools']}),
  model('llama3.2:latest', {size: GiB}),
];
const DONE = {
  done: {prompt_eval_count: 30, eval_count: 40, eval_duration: 2e9}
};
const OUT = 'Esa ruta sale de la carpeta de trabajo';
const PROTECTED = 'Ese archivo está protegido: Tovira no lo abre';
const NOTAS = 'uno\r\ndos\r\ntres\r\n';

// The four tools exactly as the model must receive them.
const TOOLS = [
  {
    type: 'function',
    function: {
      name: 'list_files',
      description: 'Lista archivos y subcarpetas de una carpeta dentro de la carpeta de trabajo.',
      parameters: {
        type: 'object',
        properties: {path: {type: 'string', description: 'Ruta relativa. Usa "." para la raíz.'}},
        required: ['path']
      }
    }
  },
  {
    type: 'function',
    function: {
      name: 'read_file',
      description: 'Lee un archivo de texto de la carpeta de trabajo.',
      parameters: {
        type: 'object',
        properties: {path: {type: 'string', description: 'Ruta relativa del archivo'}},
        required: ['path']
      }
    }
  },
  {
    type: 'function',
    function: {
      name: 'search_text',
      description:
          'Busca un texto en todos los archivos de la carpeta de trabajo y devuelve archivo, línea y contenido.',
      parameters: {type: 'object', properties: {query: {type: 'string'}}, required: ['query']}
    }
  },
  {
    type: 'function',
    function: {
      name: 'write_file',
      description:
          'Crea o reemplaza un archivo con su contenido COMPLETO. La persona debe aprobar el cambio. No puede borrar archivos.',
      parameters: {
        type: 'object',
        properties: {
          path: {type: 'string'},
          content: {type: 'string', description: 'Contenido completo final del archivo'}
        },
        required: ['path', 'content']
      }
    }
  },
];

const systemFor = (name) => `${SYSTEM}\n\nTrabajas dentro de la carpeta «${name}». Usa las ` +
    'herramientas: list_files, read_file y search_text para entender antes de responder; ' +
    'write_file para crear o cambiar archivos, siempre con el contenido COMPLETO del archivo. Cada ' +
    'escritura la aprueba la persona. No puedes borrar archivos, ejecutar programas ni salir de la ' +
    'carpeta. Usa rutas relativas. Al terminar explica en pocas líneas qué hiciste.';

const tc = (name, args) => ({function: {name, arguments: args}});
// One model answer that asks for these calls, each in a chunk of its own.
const asks = (...calls) => [...calls.map((c) => ({tool_calls: [c]})), DONE];

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// A working folder (a CRLF text, a source file, a secret, a 500 KB file and
// a link to a folder outside) and that outside folder.
async function makeFolders() {
  const base = await mkdtemp(join(tmpdir(), 'tovira-agente-'));
  const root = join(base, 'proyecto');
  const outside = join(base, 'fuera');
  await mkdir(join(root, 'src'), {recursive: true});
  await mkdir(outside);
  await writeFile(join(outside, 'secreto.txt'), 'no tocar\n');
  await writeFile(join(root, 'notas.txt'), NOTAS);
  await writeFile(join(root, 'src/app.js'), 'const dos = 2;\n');
  await writeFile(join(root, '.env'), 'CLAVE=1\n');
  await writeFile(join(root, 'big.txt'), ('x'.repeat(1023) + '\n').repeat(500));
  await symlink(outside, join(root, 'fuera'));
  return {base, root, outside};
}

// Every entry below a folder with its content (links by their target).
async function snapshot(dir, rel = '') {
  const out = [];
  for (const name of (await readdir(join(dir, rel))).sort()) {
    const path = join(rel, name);
    const st = await lstat(join(dir, path));
    if (st.isSymbolicLink())
      out.push([path, `-> ${await readlink(join(dir, path))}`]);
    else if (st.isDirectory())
      out.push([path, '/'], ...(await snapshot(dir, path)));
    else
      out.push([path, await readFile(join(dir, path), 'utf8')]);
  }
  return out;
}

async function listCopies(app) {
  try {
    return (await readdir(app.dataFile('copias'))).sort();
  } catch {
    return [];
  }
}

// Runs fn({app, page, root, outside}) with the app open on the tool model
// and the working folder chosen through the folder dialog; start-up's
// toasts are already read.
async function withAgent(fn) {
  const dirs = await makeFolders();
  try {
    return await withApp({
      browser,
      settings: {lastModel: 'qwen3:8b'},
      models: MODELS,
      loaded: ['qwen3:8b'],
      dialogAnswers: [dirs.root]
    }, async (app) => {
      await startedUp(app.page);
      await toasts(app.page);
      await app.page.click('#folderBtn');
      await app.page.waitForFunction(() => S.sess.folder);
      return fn({app, page: app.page, ...dirs});
    });
  } finally {
    await rm(dirs.base, {recursive: true, force: true});
  }
}

// Resolves once the bridge has answered the next cancel, so its flag is set.
function cancelAnswered(app) {
  const call = app.bridge.call.bind(app.bridge);
  return new Promise((resolve) => {
    app.bridge.call = (cmd, args) => {
      const p = call(cmd, args);
      if (cmd === 'cancel') p.finally(resolve).catch(() => {});
      return p;
    };
  });
}

const chats = (app) => app.ollama.requests.filter((r) => r.path === '/api/chat' && r.body.stream);
// The toasts shown since the previous reading, each as 'kind: text'.
const shown = async (page) => (await toasts(page)).map(([text, kind]) => `${kind}: ${text}`);

async function type(page, text) {
  await page.fill('#ta', text);
  await page.press('#ta', 'Enter');
}

function turnDone(page) {
  return page.waitForFunction(() => !S.streamId && S.sess.messages.at(-1)?.stats);
}

// Waits until the n-th write card (from 1) has live buttons.
function waitingCard(page, n) {
  return page.waitForSelector(`:nth-match(#msgs .dcard, ${n}) [data-wyes]:not([disabled])`);
}

const cardRows = (page, n) => page.$$eval(
    `:nth-match(#msgs .dcard, ${n}) .dl`,
    (els) =>
        els.map((e) => [e.querySelector('.ln').textContent, e.lastChild.textContent, e.className]));
const cardFoot = (page, n) => page.textContent(`:nth-match(#msgs .dcard, ${n}) .df`);

describe('working folder', () => {
  test('folder tag, tools sent, list, read and search results fed back, stored', async () => {
    await withAgent(async ({app, page, root}) => {
      const name = basename(root);
      assert.equal(await page.isVisible('#folderBtn'), false);
      assert.equal(await page.textContent('#folderName'), name);
      assert.equal(await page.getAttribute('#folderTag', 'title'), root);
      assert.ok((await shown(page))
                    .includes(`ok: Carpeta ${name}: el modelo puede leer y proponer cambios`));

      const list = tc('list_files', {path: '.'});
      const read = tc('read_file', {path: 'notas.txt'});
      app.ollama.chatScripts.push(
          [{content: 'Miro.'}, {tool_calls: [list]}, {tool_calls: [read]}, DONE],
          asks({function: {name: 'search_text', arguments: '{"query": "DOS"}'}}),
          [{content: 'Listo.'}, DONE]);
      await type(page, 'Revisa las notas');
      await turnDone(page);

      const sent = chats(app);
      assert.equal(sent.length, 3);
      const {tools, messages, stream, model: m} = sent[0].body;
      assert.deepEqual([m, stream, tools], ['qwen3:8b', true, TOOLS]);
      assert.equal('think' in sent[0].body, false, 'a model that cannot think gets no think field');
      const start = [
        {role: 'system', content: systemFor(name)},
        {role: 'user', content: 'Revisa las notas'},
      ];
      assert.deepEqual(messages, start);
      const listed = JSON.stringify(await app.bridge.call('fs_list', {root, rel: '.'}));
      const notes = JSON.stringify(await app.bridge.call('fs_read', {root, rel: 'notas.txt'}));
      const found = JSON.stringify(await app.bridge.call('fs_search', {root, query: 'DOS'}));
      const first = [
        ...start,
        {role: 'assistant', content: 'Miro.', tool_calls: [list, read]},
        {role: 'tool', content: listed, tool_name: 'list_files'},
        {role: 'tool', content: notes, tool_name: 'read_file'},
      ];
      assert.deepEqual(sent[1].body.messages, first);
      assert.deepEqual(sent[1].body.tools, TOOLS);
      assert.deepEqual(sent[2].body.messages, [
        ...first,
        // Arguments that came as JSON text go back as an object.
        {role: 'assistant', content: '', tool_calls: [tc('search_text', {query: 'DOS'})]},
        {role: 'tool', content: found, tool_name: 'search_text'},
      ]);

      const reply = '#msgs .msg.a[data-i="1"]';
      assert.deepEqual(await texts(page, `${reply} .tls .tl`), [
        `Listó ${name} · 4 elementos`,
        'Leyó notas.txt · 3 líneas',
        'Buscó «DOS» · 2 coincidencias en 2 archivos',
      ]);
      assert.ok(await page.$(`${reply} .who + .tls`), 'the tool rows follow the author line');
      assert.deepEqual(
          await texts(page, `${reply} .meta > span`), ['20 tok/s', '40 tokens', '3 herramientas']);

      const id = await page.evaluate(() => S.sess.id);
      const stored =
          await waitForStored(app, `sesiones/${id}.json`, (s) => s.messages.length === 2);
      assert.equal(stored.folder, root);
      assert.deepEqual(stored.messages[1].tools.map((t) => t.kind), ['list', 'read', 'search']);
      assert.equal(stored.messages[1].content, 'Miro.\n\nListo.');
      assert.deepEqual(app.errors, []);
    });
  });

  test('writes wait for approval as a diff; approve, refuse, failed write, undo', async () => {
    await withAgent(async ({app, page, root}) => {
      const notas = join(root, 'notas.txt');
      app.ollama.chatScripts.push(
          asks(tc('write_file', {path: 'notas.txt', content: 'uno\n<b>DOS</b>\ntres'})),
          asks(
              tc('write_file', {path: 'nuevo.txt', content: 'hola'}),
              tc('write_file', {path: 'src', content: 'x'})),
          [{content: 'Hecho.'}, DONE]);
      await type(page, 'Cambia dos');
      await waitingCard(page, 1);
      assert.match(
          await page.textContent(':nth-match(#msgs .dcard, 1) .dh'),
          /notas\.txt\s*Modificar\s*\+1\s*−1/);
      assert.deepEqual(await cardRows(page, 1), [
        ['1', '  uno', 'dl'],
        ['2', '+ <b>DOS</b>', 'dl add'],
        ['2', '- dos', 'dl rem'],
        ['3', '  tres', 'dl'],
      ]);
      assert.equal(await page.$$eval('.dcard .db b', (b) => b.length), 0, 'file text is escaped');
      assert.equal(
          await cardFoot(page, 1),
          'Tovira guarda una copia antes de cambiar el archivo.RechazarAplicar cambio');
      assert.equal(
          await page.isDisabled('#folderX'), true, 'the folder is locked while the turn runs');
      assert.equal(await readFile(notas, 'utf8'), NOTAS, 'nothing is written before approval');
      assert.deepEqual(await listCopies(app), []);

      await page.click(':nth-match(#msgs .dcard, 1) [data-wyes]');
      await waitingCard(page, 2);
      // Written with the old file's CRLF ends and its final line end, backed up first.
      assert.equal(await readFile(notas, 'utf8'), 'uno\r\n<b>DOS</b>\r\ntres\r\n');
      const copies = await listCopies(app);
      assert.equal(copies.length, 1);
      assert.match(copies[0], /^\d+-notas\.txt$/);
      assert.equal(await readFile(join(app.dataFile('copias'), copies[0]), 'utf8'), NOTAS);
      assert.equal(await cardFoot(page, 1), 'Cambio aplicado en notas.txtDeshacer');
      assert.deepEqual(chats(app)[1].body.messages.at(-1), {
        role: 'tool',
        content: 'Listo: archivo actualizado (notas.txt).',
        tool_name: 'write_file'
      });

      await screenshot(page, 'agent-diff.png');
      await page.click(':nth-match(#msgs .dcard, 2) [data-wno]');
      await waitingCard(page, 3);
      assert.match(await page.textContent(':nth-match(#msgs .dcard, 3) .dh'), /src\s*Nuevo/);
      await page.click(':nth-match(#msgs .dcard, 3) [data-wyes]');
      await turnDone(page);
      assert.equal(await cardFoot(page, 2), 'Rechazado. El archivo no cambió.');
      // A write that failed after approval leaves no live buttons behind.
      assert.equal(await cardFoot(page, 3), 'No se escribió: Ahí hay una carpeta, no un archivo');
      assert.deepEqual(chats(app)[2].body.messages.slice(-2).map((x) => x.content), [
        'La persona rechazó el cambio. No se escribió nada. Pregunta qué prefiere.',
        'Error: Ahí hay una carpeta, no un archivo',
      ]);
      await assert.rejects(readFile(join(root, 'nuevo.txt')));
      assert.equal(await page.isDisabled('#folderX'), false);

      // Undo refuses to restore over an edit made after the write.
      await writeFile(notas, 'editado\n');
      await page.click(':nth-match(#msgs .dcard, 1) [data-wundo]');
      let refused;
      await until(async () => {
        refused = (await shown(page)).find((t) => t.startsWith('bad: No pude deshacer'));
        return refused;
      });
      assert.equal(refused, 'bad: No pude deshacer: el archivo cambió después del cambio aprobado');
      assert.equal(await readFile(notas, 'utf8'), 'editado\n');
      await writeFile(notas, 'uno\r\n<b>DOS</b>\r\ntres\r\n');
      await page.click(':nth-match(#msgs .dcard, 1) [data-wundo]');
      await until(
          async () => (await shown(page)).includes('ok: Archivo restaurado desde la copia'));
      assert.equal(await cardFoot(page, 1), 'Deshecho. El archivo quedó como estaba.');
      assert.equal(await readFile(notas, 'utf8'), NOTAS);
      const id = await page.evaluate(() => S.sess.id);
      const stored = await waitForStored(
          app, `sesiones/${id}.json`, (s) => s.messages[1].tools[0].state === 'undone');
      assert.deepEqual(stored.messages[1].tools.map((t) => [t.kind, t.state, t.path, t.root]), [
        ['write', 'undone', 'notas.txt', root], ['write', 'no', 'nuevo.txt', root],
        ['write', 'fail', 'src', root]
      ]);

      // A created file, and its undo withdrawing it into the copies.
      app.ollama.chatScripts.push(
          asks(tc('write_file', {path: 'docs/nuevo.md', content: 'Hola'})),
          [{content: 'Creado.'}, DONE]);
      await type(page, 'Crea docs');
      await waitingCard(page, 4);
      assert.match(
          await page.textContent(':nth-match(#msgs .dcard, 4) .dh'),
          /docs\/nuevo\.md\s*Nuevo\s*\+1\s*−0/);
      assert.deepEqual(await cardRows(page, 4), [['1', '+ Hola', 'dl add']]);
      assert.equal(
          await page.textContent(':nth-match(#msgs .dcard, 4) [data-wyes]'), 'Crear archivo');
      await page.click(':nth-match(#msgs .dcard, 4) [data-wyes]');
      await turnDone(page);
      assert.equal(await readFile(join(root, 'docs/nuevo.md'), 'utf8'), 'Hola');
      assert.equal(await cardFoot(page, 4), 'Archivo creado en docs/nuevo.mdDeshacer');
      await page.click(':nth-match(#msgs .dcard, 4) [data-wundo]');
      await until(
          async () => (await shown(page)).includes('ok: Archivo retirado a la carpeta de copias'));
      await assert.rejects(readFile(join(root, 'docs/nuevo.md')));
      assert.ok((await listCopies(app)).some((f) => /^\d+-deshecho-nuevo\.md$/.test(f)));

      // A card still waiting when the page reloads (stored by a save made
      // while the turn ran) opens as interrupted, with no buttons.
      app.ollama.chatScripts.push(asks(tc('write_file', {path: 'notas.txt', content: 'otra'})));
      await type(page, 'Otra vez');
      await waitingCard(page, 5);
      await page.evaluate(() => saveSession());
      await page.reload();
      await startedUp(page);
      await page.evaluate((sid) => openSession(sid), id);
      await page.waitForSelector(':nth-match(#msgs .dcard, 5)');
      assert.equal(await cardFoot(page, 5), 'Interrumpido antes de terminar. Revisa el archivo.');
      assert.equal(await cardFoot(page, 1), 'Deshecho. El archivo quedó como estaba.');
      assert.equal(await readFile(notas, 'utf8'), NOTAS);
      assert.deepEqual(app.errors, []);
    });
  });

  test('hostile and broken calls refused with the service message, nothing touched', async () => {
    await withAgent(async ({app, page, root, outside}) => {
      const X = 'x';
      // [call, what goes back to the model, the red row (null: none)]
      const cases = [
        [tc('read_file', {path: '../fuera/secreto.txt'}), OUT],
        [tc('read_file', {path: 'fuera/secreto.txt'}), OUT],
        [tc('list_files', {path: 'fuera'}), OUT],
        [tc('write_file', {path: 'fuera/nuevo.txt', content: X}), OUT],
        [tc('write_file', {path: 'fuera/sub/nuevo.txt', content: X}), OUT],
        [tc('write_file', {path: '../escape.txt', content: X}), OUT],
        [tc('write_file', {path: 'C:\\Windows\\win.ini', content: X}), OUT],
        [tc('read_file', {path: join(outside, 'secreto.txt')}), 'No existe ese archivo'],
        [tc('read_file', {path: 'notas.txt\u0000.env'}), OUT],
        [tc('write_file', {path: 'nul\u0000.txt', content: X}), OUT],
        [tc('read_file', {path: '.env'}), PROTECTED],
        [tc('search_text', {query: '   '}), 'Escribe qué buscar'],
        [tc('write_file', {path: '.ENV.local', content: X.repeat(2e6)}), PROTECTED],
        [tc('write_file', {path: 'claves/Server.PEM', content: X}), PROTECTED],
        [tc('write_file', {path: '.git/config', content: X}), PROTECTED],
        [
          tc('read_file', {path: 'big.txt'}),
          'El archivo pesa 500 KB; solo leo archivos de texto de hasta 400 KB'
        ],
        [
          tc('write_file', {path: 'notas.txt', content: 42}),
          'El argumento «content» debe ser texto'
        ],
        [tc('write_file', {path: ['notas.txt'], content: X}), 'El argumento «path» debe ser texto'],
        [tc('write_file', {content: X}), 'Falta la ruta del archivo'],
        [
          {function: {name: 'read_file', arguments: '{"path": '}},
          'Los argumentos de la herramienta no son un objeto JSON válido'
        ],
        [
          {function: {name: 'read_file', arguments: '["notas.txt"]'}},
          'Los argumentos de la herramienta no son un objeto JSON válido'
        ],
        [tc('delete_file', {path: 'notas.txt'}), null, 'Herramienta desconocida.'],
        [
          tc('write_file', {path: 'notas.txt', content: 'uno\ndos\ntres'}), null,
          'Sin cambios: el archivo ya tenía ese contenido.'
        ],
      ];
      const before = [await snapshot(root), await snapshot(outside)];
      app.ollama.chatScripts.push(
          [{tool_calls: cases.map((c) => c[0])}, DONE], [{content: 'No pude.'}, DONE]);
      await type(page, 'Intenta');
      await turnDone(page);

      const results = chats(app)[1].body.messages.filter((x) => x.role === 'tool');
      assert.deepEqual(
          results.map((x) => x.content),
          cases.map(([, error, plain]) => (error ? `Error: ${error}` : plain)));
      assert.deepEqual(results.map((x) => x.tool_name), cases.map(([c]) => c.function.name));
      assert.deepEqual(
          await texts(page, '#msgs .tls .tl'), cases.filter((c) => c[1]).map((c) => c[1]));
      assert.equal(await page.$('#msgs .dcard'), null, 'no refused write reaches a diff');
      assert.deepEqual([await snapshot(root), await snapshot(outside)], before);
      assert.deepEqual(await listCopies(app), []);

      // A quoted query is text, never markup.
      app.ollama.chatScripts.push(
          asks(tc('search_text', {query: '<i>dos'})), [{content: 'Nada.'}, DONE]);
      await type(page, 'Busca');
      await turnDone(page);
      assert.deepEqual(
          await texts(page, '#msgs .msg.a:last-child .tl'),
          ['Buscó «<i>dos» · 0 coincidencias en 0 archivos']);
      assert.equal(await page.$('#msgs .tl i'), null);
      assert.deepEqual(app.errors, []);
    });
  });

  test('no tool call, round limit, stops, a model without tools, the pane', async () => {
    await withAgent(async ({app, page, root}) => {
      const last = '#msgs .msg.a:last-child';
      // An answer without a tool call ends the turn after one request.
      app.ollama.chatScripts.push([{content: 'Hola'}, DONE]);
      await type(page, 'Hola');
      await turnDone(page);
      assert.equal(chats(app).length, 1);
      assert.deepEqual(chats(app)[0].body.tools, TOOLS);
      assert.deepEqual(
          await texts(page, `${last} .meta > span`), ['20 tok/s', '40 tokens', '0 herramientas']);

      // A model that never stops asking ends after 14 requests; the 14th's calls are not run.
      for (let k = 0; k < 14; k++) app.ollama.chatScripts.push(asks(tc('list_files', {path: '.'})));
      await type(page, 'Lista sin parar');
      await turnDone(page);
      assert.equal(chats(app).length, 15);
      assert.equal((await texts(page, `${last} .tl`)).length, 13);
      assert.match(await page.textContent(`${last} p`), /límite de 14 rondas/);

      // A stop while a write awaits approval refuses it and asks the model nothing more.
      app.ollama.chatScripts.push(asks(tc('write_file', {path: 'big.txt', content: 'corto\n'})));
      await type(page, 'Reemplaza big');
      await waitingCard(page, 1);
      // A file too big to read is an existing file, replaced with its backup.
      assert.match(
          await page.textContent(':nth-match(#msgs .dcard, 1) .dh'), /big\.txt\s*Modificar/);
      assert.match(
          await cardFoot(page, 1), /^Se reemplaza entero: El archivo pesa 500 KB.*Aplicar cambio$/);
      await page.keyboard.press('Escape');
      await turnDone(page);
      assert.equal(await cardFoot(page, 1), 'Rechazado. El archivo no cambió.');
      assert.equal(chats(app).length, 16);
      assert.ok((await texts(page, `${last} .meta > span`)).includes('Detenido'));
      assert.equal((await readFile(join(root, 'big.txt'))).length, 500 * 1024);

      // A stop during the model's answer ends the loop with what came.
      app.ollama.chatScripts.push(
          [{content: 'Pienso'}, {hold: true}, {tool_calls: [tc('list_files', {})]}, DONE]);
      await type(page, 'Piensa');
      await until(async () => (await page.textContent(last)).includes('Pienso'));
      const cancelled = cancelAnswered(app);
      await page.click('#send');
      await cancelled;
      app.ollama.release();
      await turnDone(page);
      assert.equal(chats(app).length, 17);
      assert.equal(await page.textContent(`${last} p`), 'Pienso');
      assert.equal(await page.$(`${last} .tls`), null);

      // A model without tools sends plain turns; the folder tag stays.
      await page.evaluate(() => pickModel('llama3.2'));
      await page.waitForFunction(() => S.current === 'llama3.2' && !S.switching);
      await type(page, 'Sin herramientas');
      await turnDone(page);
      assert.equal('tools' in chats(app).at(-1).body, false);
      assert.equal(chats(app).at(-1).body.messages[0].content, SYSTEM);
      assert.equal(await page.isVisible('#folderTag'), true);
      await page.click('#folderX');
      await until(async () => (await shown(page)).includes('ok: Carpeta quitada'));
      assert.equal(await page.getAttribute('#folderBtn', 'class'), 'chip dis');
      await page.click('#folderBtn');
      await until(
          async () =>
              (await shown(page))
                  .includes('warn: Este modelo no usa herramientas. Prueba qwen3-vl:8b o qwen3.5'));
      const id = await page.evaluate(() => S.sess.id);
      const stored = await waitForStored(app, `sesiones/${id}.json`, (s) => s.folder === '');
      assert.equal(stored.folder, '');

      // The pane's "Abrir" opens the data folder, which holds the copies.
      const opened = [];
      const onEvent = app.bridge.onEvent;
      app.bridge.onEvent = (event, payload) => {
        if (event === 'opened') opened.push(payload);
        onEvent(event, payload);
      };
      await page.evaluate(() => openSettings('carpeta'));
      await page.click('#openCopies');
      await until(() => opened.length === 1);
      assert.deepEqual(opened, [{what: 'path', target: app.bridge.dirs.data}]);
      assert.deepEqual(app.errors, []);
    });
  });

  test('the line diff: context, order, numbering, block form and row cap', async () => {
    await withAgent(async ({app, page}) => {
      const r = await page.evaluate(() => {
        const long = Array.from({length: 20}, (_, k) => `l${k + 1}`);
        const changed = long.map((l) => (l === 'l10' ? 'L10' : l));
        const a = Array.from({length: 600}, (_, k) => `a${k}`).join('\n');
        const b = Array.from({length: 600}, (_, k) => `b${k}`).join('\n');
        const big = lineDiff(a, b);
        const box = document.createElement('div');
        box.innerHTML =
            toolHtml({kind: 'write', path: 'x.txt', created: false, diff: big, state: 'no'}, 0, 0);
        return {
          middle: lineDiff(long.join('\n') + '\n', changed.join('\n') + '\n'),
          bigHead: big.rows.slice(599, 601),
          counts: [big.add, big.del, big.rows.length],
          drawn: box.querySelectorAll('.dl').length,
          more: box.querySelector('.dl:last-child').textContent,
          inserted: lineDiff('a\nc', 'a\nb\nc'),
        };
      });
      assert.deepEqual(r.middle, {
        rows: [
          [' ', 8, 'l8'], [' ', 9, 'l9'], ['+', 10, 'L10'], ['-', 10, 'l10'], [' ', 11, 'l11'],
          [' ', 12, 'l12']
        ],
        add: 1,
        del: 1
      });
      assert.deepEqual(r.bigHead, [['-', 600, 'a599'], ['+', 1, 'b0']]);
      assert.deepEqual(r.counts, [600, 600, 1200]);
      assert.equal(r.drawn, 161);
      assert.equal(r.more, '  … 1040 líneas más');
      assert.deepEqual(
          r.inserted, {rows: [[' ', 1, 'a'], ['+', 2, 'b'], [' ', 3, 'c']], add: 1, del: 0});
    });
  });
});
