// Attached documents through the real bridge: chips read by the native side,
// documents sent whole with page markers, and the reading by parts of those
// that do not fit (its requests, progress, stop, storage, the cloud chain).
import assert from 'node:assert/strict';
import {mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {FakeProviders} from './lib/fake_provider.mjs';
import {launchBrowser, startedUp, texts, toastText, toasts, waitForStored, withApp} from './lib/page.mjs';
import {makePdf, numberedPages} from './lib/pdf.mjs';

const GiB = 1024 ** 3;
const LOCAL = model('llama3.2:latest', {size: GiB});
const CHARS_PER_TOKEN = 3.5;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

function withLocal(options, fn) {
  return withApp({
    browser,
    models: [LOCAL],
    loaded: [LOCAL.name],
    ...options,
    settings: {lastModel: 'llama3.2', ...(options.settings || {})},
  }, async (app) => {
    await startedUp(app.page);
    return fn(app);
  });
}

// The cloud target `target` over the chain `order`, each provider answered
// by the fake providers.
async function withCloud(target, order, keys, fn) {
  const fake = await new FakeProviders().start();
  try {
    await withApp({
      browser,
      routes: fake.routes(),
      keys,
      models: [LOCAL],
      settings: {lastModel: target, cloud: {order}},
    }, async (app) => {
      await startedUp(app.page);
      await app.page.waitForFunction((t) => S.current === t, target);
      await fn(app, fake);
    });
  } finally {
    await fake.close();
  }
}

// Drops files given as [name, Buffer] on the message box, as a person would.
function drop(page, files) {
  return page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const [name, b64] of list) {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      dt.items.add(new File([bytes], name));
    }
    document.getElementById('box').dispatchEvent(
        new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
  }, files.map(([name, buf]) => [name, buf.toString('base64')]));
}

const chipTexts = (page) => page.$$eval(
    '#att .achip', (els) => els.map((e) => [...e.children].map((c) => c.textContent).join('|')));

async function chipsReady(page, n) {
  await page.waitForFunction(
      (n) => document.querySelectorAll('#att .achip').length === n &&
          !document.querySelector('#att .achip.reading'),
      n);
  return chipTexts(page);
}

async function sendAndWait(page, text) {
  await page.fill('#ta', text);
  await page.press('#ta', 'Enter');
  await page.waitForFunction(() => !S.turn && S.sess.messages.at(-1)?.role === 'assistant');
  return page.evaluate(() => structuredClone(S.sess.messages.at(-1)));
}

const chats = (app) => app.ollama.requests.filter((r) => r.path === '/api/chat' && r.body.stream);
const tokensOf = (messages) =>
    messages.reduce((n, m) => n + Math.ceil(m.content.length / CHARS_PER_TOKEN), 0);
const markers = (text) => [...text.matchAll(/\[p\. (\d+)\]/g)].map((m) => Number(m[1]));

describe('chips', () => {
  test(
      'a dropped PDF and text file become chips with pages and tokens, counted by the meter; ' +
          'a damaged PDF is refused with its reason and the batch goes on',
      async () => {
        await withLocal({}, async (app) => {
          const {page} = app;
          await toasts(page);
          const before = await page.textContent('#ctxUsed');
          await drop(page, [
            ['informe.pdf', makePdf(numberedPages(3))],
            ['roto.pdf', Buffer.from('%PDF-1.4 esto no sigue')],
            ['notas.md', Buffer.from('# Notas\nUna línea con acentos: canción.\n')],
            ['datos.bin', Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0, 0, 1, 2])],
          ]);
          assert.deepEqual(await chipsReady(page, 2), [
            'informe.pdf|3 págs. · 200 tokens|×',
            'notas.md|11 tokens|×',
          ]);
          // Refused by the native side with its reasons; a binary is never read as text.
          const shown = await toasts(page, 2);
          // Read side by side, the two may end in either order.
          assert.deepEqual(shown.map((t) => t[0].replace(/\. .*$/, '')).sort(), [
            'datos.bin: No sé leer este tipo de archivo',
            'roto.pdf: El PDF está dañado y no se puede leer',
          ]);
          assert.equal(before, '0');
          assert.equal(await page.textContent('#ctxUsed'), '211');
          // Kept as text only: pages for the PDF, the text for the note.
          const kept = await page.evaluate(() => S.attach.files);
          assert.deepEqual(Object.keys(kept[0]).sort(), ['format', 'name', 'pages', 'tokens', 'unit']);
          assert.equal(kept[1].text, '# Notas\nUna línea con acentos: canción.\n');
        });
      });

  test('"Documento" reads the file chosen in the system dialog, its progress on the chip', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'tovira-doc-'));
    try {
      const file = join(dir, 'largo.pdf');
      await writeFile(file, makePdf(numberedPages(2000, 1)));
      await withLocal({dialogAnswers: [file, null]}, async (app) => {
        const {page} = app;
        await page.evaluate(() => {
          window.chipsSeen = [];
          new MutationObserver(() => {
            const em = document.querySelector('#att .achip em');
            if (em) window.chipsSeen.push(em.textContent);
          }).observe(document.getElementById('att'), {childList: true, subtree: true});
        });
        await page.click('#docBtn');
        assert.deepEqual(await chipsReady(page, 1), ['largo.pdf|2.000 págs. · 23.112 tokens|×']);
        const seen = await page.evaluate(() => window.chipsSeen);
        assert.ok(seen.some((t) => /^Leyendo \d+ %$/.test(t)), seen.join(' / '));
        // A cancelled dialog leaves nothing more.
        await page.click('#docBtn');
        await page.waitForFunction(() => S.attach.files.length === 1 && !S.attach.files[0].reading);
      });
    } finally {
      await rm(dir, {recursive: true, force: true});
    }
  });

  test(
      'while a chip is read nothing is sent; a chip that leaves the strip (removed, or ' +
          '"Editar") has its reading cancelled and its answer dropped',
      async () => {
        for (const how of ['remove', 'edit']) {
          await withLocal({}, async (app) => {
            const {page} = app;
            if (how === 'edit') await sendAndWait(page, 'Hola');
            await toasts(page);
            await page.evaluate(() => {
              const real = window.bridge.invoke;
              window.calls = [];
              window.bridge.invoke = (name, args) => {
                if (name === 'doc_extract' || name === 'cancel') window.calls.push([name, args.id]);
                if (name !== 'doc_extract') return real(name, args);
                return new Promise((ok, no) => {
                  window.go = () => real(name, args).then(ok, no);
                });
              };
            });
            await drop(page, [['informe.pdf', makePdf(numberedPages(3))]]);
            await page.waitForSelector('#att .achip.reading');
            // Nothing is sent while a document is still being read.
            await page.fill('#ta', 'Resume');
            await page.press('#ta', 'Enter');
            assert.deepEqual(
                await toasts(page, 1), [['Espera a que termine de leer el documento', 'warn']]);
            assert.equal(chats(app).length, how === 'edit' ? 1 : 0);
            if (how === 'remove') {
              await page.click('#att [data-rmfile="0"]');
            } else {
              await page.click('[data-edit="0"]');
              await page.click('#askYes');
              await page.waitForFunction(() => document.querySelector('#ta').value === 'Hola');
            }
            const calls = await page.evaluate(() => window.calls);
            assert.deepEqual(calls.map((c) => c[0]), ['doc_extract', 'cancel'], how);
            assert.equal(calls[1][1], calls[0][1]);
            await page.evaluate(() => window.go());
            await page.waitForTimeout(200);
            assert.equal(await page.evaluate(() => S.attach.files.length), 0);
            assert.deepEqual(await toasts(page), how === 'edit' ? [[
              'Cambia tu mensaje y pulsa Enter para seguir desde aquí', 'ok'
            ]] : []);
          });
        }
      });
});

describe('whole documents', () => {
  test(
      'a document that fits goes whole with page markers; stored as its text, reopened and ' +
          'repeated the same',
      async () => {
        await withLocal({}, async (app) => {
          const {page} = app;
          await drop(page, [['informe.pdf', makePdf(numberedPages(3, 2))]]);
          await chipsReady(page, 1);
          assert.deepEqual(await texts(page, '#att .attnote'), []);
          await sendAndWait(page, '¿Qué dice?');
          const user = chats(app)[0].body.messages.at(-1).content;
          assert.equal(
              user,
              '¿Qué dice?\n\nArchivo «informe.pdf»:\n```\n' +
                  [1, 2, 3].map((p) => `[p. ${p}]\n${numberedPages(3, 2)[p - 1]}`).join('\n\n') +
                  '\n```');
          const id = await page.evaluate(() => S.sess.id);
          const stored = await waitForStored(app, `sesiones/${id}.json`);
          assert.deepEqual(
              stored.messages[0].files.map((f) => [f.name, f.pages.length, 'bytes' in f]),
              [['informe.pdf', 3, false]]);
          await page.click('#newBtn');
          await page.click(`#sessions [data-s="${id}"]`);
          await page.waitForFunction(() => S.sess.messages.length === 2);
          await page.click('[data-retry]');
          await page.waitForFunction(() => !S.turn && S.sess.messages.at(-1)?.stats);
          assert.equal(chats(app)[1].body.messages.at(-1).content, user);
        });
      });
});

// 60 pages of 8 lines (about 90 tokens each) at a 4,096 context: several parts.
const BIG = numberedPages(60, 8);
const SMALL_CTX = {settings: {numCtx: 4096}};

function partsOf(app) {
  return chats(app).filter((r) => /Esta es la parte \d+ de \d+/.test(r.body.messages.at(-1).content));
}

describe('a reading', () => {
  test(
      'documents that do not fit are read by parts: exactly the pages, in order, each part ' +
          'within the budget; progress, then what was read and the pages cited',
      async () => {
        await withLocal(SMALL_CTX, async (app) => {
          const {page} = app;
          app.ollama.chatScripts.push(
              [{content: 'En p. 12 hay un dato.'}, {done: {eval_count: 5}}],
              [{hold: true}, {content: 'Nada'}, {done: {eval_count: 1}}]);
          await drop(page, [['informe.pdf', makePdf(BIG)]]);
          await chipsReady(page, 1);
          assert.deepEqual(
              await texts(page, '#att .attnote'),
              ['No caben enteros en el contexto del modelo: al enviar los leo por partes.']);
          await page.fill('#ta', '¿Qué datos hay?');
          await page.press('#ta', 'Enter');
          await page.waitForFunction(() => /Leyendo 2 de \d+ partes…/.test(
              document.querySelector('.readrow')?.textContent));
          const total = await page.evaluate(() => S.turn.msg.reading.total);
          for (let k = 3; k <= total; k++)
            app.ollama.chatScripts.push([{content: 'Nada'}, {done: {eval_count: 1}}]);
          app.ollama.chatScripts.push([{content: 'El dato está en (p. 12).'}, {done: {eval_count: 9}}]);
          app.ollama.release();
          await page.waitForFunction(() => !S.turn);
          const parts = partsOf(app);
          assert.ok(total >= 3, `parts: ${total}`);
          assert.equal(parts.length, total);
          const seen = parts.flatMap((r) => markers(r.body.messages.at(-1).content));
          assert.deepEqual(seen, Array.from({length: 60}, (_, k) => k + 1));
          parts.forEach((r, k) => {
            const asked = r.body.messages.at(-1).content;
            assert.match(asked, new RegExp(`Esta es la parte ${k + 1} de ${total}\\.`));
            assert.ok(tokensOf(r.body.messages) <= 4096 - 819, `part ${k + 1} too large`);
          });
          // The notes travel on; the answer comes from them, without the pages.
          assert.match(parts[1].body.messages.at(-1).content, /Parte 1 \(p\. 1–\d+\): En p\. 12/);
          const final = chats(app).at(-1).body.messages.at(-1).content;
          assert.match(final, /^Leíste los documentos enteros/);
          assert.equal(markers(final).length, 0);
          assert.deepEqual(
              await texts(page, '.readrow'),
              [`Leído entero: ${total} de ${total} partes, 60 páginas · Cita: p. 12`]);
          assert.equal(await page.evaluate(() => S.sess.messages.at(-1).content), 'El dato está en (p. 12).');
        });
      });

  test('parts: a page larger than a part is cut across parts; every part within its budget', async () => {
    await withLocal({}, async (app) => {
      const cases = await app.page.evaluate(() => {
        const line = (n) => `línea ${n} con algo de texto para llenar la página. `;
        const page = (lines, from = 0) => Array.from({length: lines}, (_, k) => line(from + k)).join('\n');
        const doc = {name: 'a.pdf', unit: 'page', pages: [page(3), page(400, 10), page(5), page(2)]};
        const text = {name: 'b.txt', text: page(120, 1000)};
        return [300, 1000].map((budget) => {
          const parts = planParts([doc, text], budget);
          // The pieces put together again, without the headings and markers.
          const body = parts.map((p) => p.text).join('\n\n')
                           .replace(/\n*(Documento «[^»]+»:\n)?(\[p\. \d+\]\n)?/g, '');
          const whole = [...doc.pages, text.text].join('').replace(/\n/g, '');
          return {
            budget,
            parts: parts.length,
            over: parts.filter((p) => p.tokens > budget).length,
            sameText: body.replace(/\n/g, '') === whole,
            pages: parts.map((p) => [p.from, p.to]),
          };
        });
      });
      for (const c of cases) {
        assert.equal(c.over, 0, `budget ${c.budget}`);
        assert.ok(c.sameText, `budget ${c.budget}: the pieces are the text, in order`);
        assert.ok(c.parts > 3, `budget ${c.budget}: ${c.parts} parts`);
        // Page 2 spans several parts; pages never go backwards.
        assert.ok(c.pages.filter(([a, b]) => a === 2 && b === 2).length >= 2, JSON.stringify(c.pages));
        const seen = c.pages.flat().filter((n) => n);
        assert.deepEqual(seen, [...seen].sort((a, b) => a - b));
      }
    });
  });

  test('stop mid-reading keeps the notes taken and says how much was read', async () => {
    await withLocal(SMALL_CTX, async (app) => {
      const {page} = app;
      app.ollama.chatScripts.push(
          [{content: 'Cifra de 40 en p. 3.'}, {done: {eval_count: 5}}],
          [{content: 'Parcial'}, {hold: true}, {done: {eval_count: 1}}]);
      await drop(page, [['informe.pdf', makePdf(BIG)]]);
      await chipsReady(page, 1);
      await page.fill('#ta', '¿Qué cifras hay?');
      await page.press('#ta', 'Enter');
      await page.waitForFunction(
          () => /Leyendo 2 de/.test(document.querySelector('.readrow')?.textContent) &&
              S.turn.msg.content === 'Parcial');
      await page.click('#send');
      // The relay notices the cancel at the stream's next record.
      await page.waitForFunction(() => S.turn.stopAsked);
      app.ollama.release();
      await page.waitForFunction(() => !S.turn);
      const reply = await page.evaluate(() => structuredClone(S.sess.messages.at(-1)));
      const first = reply.reading.notes[0].range;
      assert.equal(partsOf(app).length, 2);
      assert.equal(reply.stopped, true);
      assert.equal(reply.content, `- **Parte 1, ${first}:** Cifra de 40 en p. 3.`);
      const total = reply.reading.total;
      const upTo = first.split('–').pop();
      assert.deepEqual(
          await texts(page, '.readrow'),
          [`Lectura detenida: leí 1 de ${total} partes (hasta la p. ${upTo}).`]);
      // Stored: reopened, it reads the same.
      const id = await page.evaluate(() => S.sess.id);
      await waitForStored(app, `sesiones/${id}.json`, (s) => s.messages[1]?.reading);
      await page.click('#newBtn');
      await page.click(`#sessions [data-s="${id}"]`);
      await page.waitForFunction(() => S.sess.messages.length === 2);
      assert.deepEqual(
          await texts(page, '.readrow'),
          [`Lectura detenida: leí 1 de ${total} partes (hasta la p. ${upTo}).`]);
    });
  });

  test('through the cloud, each part is one request and fails over on its own', async () => {
    const keys = {github: 'k-github-0123456789', groq: 'k-groq-0123456789'};
    await withCloud('cloud:auto', ['github', 'groq'], keys, async (app, fake) => {
      const {page} = app;
      const chainNow = await page.evaluate(() => cloudIds());
      assert.equal(chainNow[0], 'github');
      fake.script('github', {text: ['Nota uno (p. 2).']}, {status: 500, message: 'caído'});
      await drop(page, [['informe.pdf', makePdf(numberedPages(120, 8))]]);
      await chipsReady(page, 1);
      const reply = await sendAndWait(page, 'Resume');
      const asked = fake.requests.filter((r) => r.path.endsWith('/chat/completions'));
      const parts = asked.filter((r) => /Esta es la parte/.test(r.body.messages.at(-1).content));
      const total = reply.reading.total;
      // Part 2 failed at GitHub and was asked again at Groq: total + 1 part requests.
      assert.equal(parts.length, total + 1);
      assert.deepEqual(
          parts.map((r) => r.provider).slice(0, 3), ['github', 'github', 'groq']);
      const firstTries = parts.filter((r, k) => k !== 1);
      assert.deepEqual(
          firstTries.flatMap((r) => markers(r.body.messages.at(-1).content)),
          Array.from({length: 120}, (_, k) => k + 1));
      assert.ok(reply.reading.done);
      assert.ok(reply.notices.some((n) => /Seguí con Groq/.test(n)), reply.notices.join());
    });
  });

  test('through a provider the table gives no context, the reading plans for 8,192 tokens', async () => {
    await withCloud('cloud:groq', ['groq'], {groq: 'k-groq-0123456789'}, async (app, fake) => {
      const {page} = app;
      // About 11,000 tokens: whole under the cloud's 131,072, not under 8,192.
      await drop(page, [['informe.pdf', makePdf(numberedPages(120, 8))]]);
      await chipsReady(page, 1);
      assert.equal((await texts(page, '#att .attnote')).length, 1);
      const reply = await sendAndWait(page, 'Resume');
      assert.ok(reply.reading.done);
      const asked = fake.requests.filter((r) => r.path.endsWith('/chat/completions'));
      assert.equal(asked.length, reply.reading.total + 1);
      const ctx = Math.floor(8192 * 0.85);
      for (const r of asked) assert.ok(tokensOf(r.body.messages) <= ctx, `${tokensOf(r.body.messages)} tokens`);
    });
  });
});

const summaryAsks = (app) => app.ollama.requests.filter((r) => r.path === '/api/chat' && r.body.stream === false);

// A reading at a 4,096 context whose parts all answer the same note.
async function readBig(app, question) {
  const {page} = app;
  await drop(page, [['informe.pdf', makePdf(BIG)]]);
  await chipsReady(page, 1);
  for (let k = 0; k < 40; k++)
    app.ollama.chatScripts.push([{content: 'Hay 40 cifras (p. 7).'}, {done: {eval_count: 5}}]);
  const reply = await sendAndWait(page, question);
  app.ollama.chatScripts.length = 0;
  assert.ok(reply.reading.done);
  return reply;
}

describe('documents in the conversation', () => {
  test(
      'your message shows each file as a line with its pages and size, escaped, also reopened; ' +
          '"Editar" brings them back as chips and they go out the same',
      async () => {
        await withLocal({}, async (app) => {
          const {page} = app;
          await drop(page, [
            ['<b>informe</b>.pdf', makePdf(numberedPages(3))],
            ['notas.md', Buffer.from('# Notas\nUna línea con acentos: canción.\n')],
          ]);
          await chipsReady(page, 2);
          await sendAndWait(page, '¿Qué dice?');
          const lines = () => page.$$eval(
              '.msg.u .ufile', (els) => els.map((e) => [e.className, ...[...e.children].map((c) => c.textContent)].join('|')));
          const shown = ['ufile udoc|<b>informe</b>.pdf|3 págs. · 200 tokens', 'ufile udoc|notas.md|11 tokens'];
          assert.deepEqual(await lines(), shown);
          assert.equal(await page.$$eval('.msg.u .ufile b', (els) => els.length), 0);
          const id = await page.evaluate(() => S.sess.id);
          await waitForStored(app, `sesiones/${id}.json`);
          await page.click('#newBtn');
          await page.click(`#sessions [data-s="${id}"]`);
          await page.waitForFunction(() => S.sess.messages.length === 2);
          assert.deepEqual(await lines(), shown);
          page.on('dialog', (d) => d.accept());
          await page.click('[data-edit="0"]');
          await page.click('#askYes');
          assert.deepEqual(
              await chipsReady(page, 2),
              ['<b>informe</b>.pdf|3 págs. · 200 tokens|×', 'notas.md|11 tokens|×']);
          assert.equal(await page.inputValue('#ta'), '¿Qué dice?');
          await page.press('#ta', 'Enter');
          await page.waitForFunction(() => !S.turn && S.sess.messages.length === 2);
          const sent = chats(app).map((r) => r.body.messages.at(-1).content);
          assert.equal(sent.length, 2);
          assert.equal(sent[1], sent[0]);
          assert.deepEqual(markers(sent[1]), [1, 2, 3]);
        });
      });

  test(
      'after a reading the meter counts the documents the next message carries: the ring full ' +
          'with its reason while they are read by parts, plain once they fit whole, empty once cleared',
      async () => {
        await withLocal(SMALL_CTX, async (app) => {
          const {page} = app;
          await readBig(app, '¿Cuántas cifras hay?');
          const ring = () => page.evaluate(() => ({
            used: Number($('#ctxUsed').textContent.replace(/\./g, '')),
            max: $('#ctxMax').textContent,
            offset: Number($('#ringArc').getAttribute('stroke-dashoffset')),
            title: $('#ctxBtn').title,
            note: $('#ctxNote').textContent,
          }));
          const doc = await page.evaluate(() => S.sess.messages[0].files[0].tokens);
          const hint = 'Los documentos no caben enteros en el contexto: el próximo mensaje los lee por partes.';
          const read = await ring();
          assert.ok(read.used > doc, `${read.used} for a document of ${doc}`);
          assert.deepEqual({...read, used: 0}, {used: 0, max: '4.096', offset: 0, title: hint, note: hint});
          await page.evaluate(() => {
            S.set.numCtx = S.sess.numCtx = 32768;
            renderCtx();
          });
          const whole = await ring();
          assert.equal(whole.used, read.used);
          assert.equal(whole.max, '32.768');
          assert.ok(whole.offset > 0 && whole.title === 'Contexto usado' && whole.note !== hint, JSON.stringify(whole));
          await page.click('#ctxBtn');
          await page.click('#clearCtx');
          await page.waitForFunction(() => S.sess.cut === 2);
          assert.equal((await ring()).used, 0);
        });
      });

  test(
      'the Markdown export names each file under its message with its pages, not its text; ' +
          'the JSON export imported elsewhere keeps the documents whole',
      async () => {
        const dir = await mkdtemp(join(tmpdir(), 'tovira-doc-export-'));
        const [md, json] = [join(dir, 'a.md'), join(dir, 'a.json')];
        const pages = numberedPages(3);
        const lines = (page) => page.$$eval('.msg.u .ufile', (els) => els.map((e) => e.textContent));
        try {
          let shown;
          await withLocal({dialogAnswers: [md, json]}, async (app) => {
            const {page} = app;
            await drop(page, [
              ['informe.pdf', makePdf(pages)],
              ['notas.md', Buffer.from('# Notas\nUna línea con acentos: canción.\n')],
            ]);
            await chipsReady(page, 2);
            await sendAndWait(page, '¿Qué dice?');
            shown = await lines(page);
            const id = await page.evaluate(() => S.sess.id);
            await waitForStored(app, `sesiones/${id}.json`);
            await toasts(page);
            for (const item of ['[data-xmd]', '[data-xjson]']) {
              const row = page.locator(`#sessions [data-s="${id}"]`);
              await row.hover();
              await row.locator('[data-smore]').click();
              await page.click(`#rowMenu ${item}`);
              assert.equal(await toastText(page), 'Exportado');
            }
          });
          const text = await readFile(md, 'utf8');
          assert.ok(
              text.includes('**Tú**\n\n¿Qué dice?\n\nAdjuntos:\n- informe.pdf · 3 págs.\n- notas.md\n\n**'),
              text);
          assert.ok(!text.includes(pages[0].slice(0, 20)) && !text.includes('canción'), text);
          await withLocal({dialogAnswers: [json]}, async (app) => {
            const {page} = app;
            await page.evaluate(() => openSettings('datos'));
            await page.click('#importConv');
            await page.waitForFunction(() => S.index.length === 1);
            await page.evaluate(() => closeSettings());
            await page.click('#sessions .item');
            await page.waitForFunction(() => S.sess.messages.length === 2);
            assert.deepEqual(await lines(page), shown);
            await sendAndWait(page, '¿Y la segunda página?');
            const sent = chats(app).at(-1).body.messages.map((m) => m.content).join('\n');
            assert.deepEqual(markers(sent), [1, 2, 3]);
            assert.ok(sent.includes(pages[1]) && sent.includes('canción'));
          });
        } finally {
          await rm(dir, {recursive: true, force: true});
        }
      });

  test('"Repetir" on a reading reads every part again, never the documents whole', async () => {
    await withLocal(SMALL_CTX, async (app) => {
      const {page} = app;
      const first = await readBig(app, '¿Cuántas cifras hay?');
      const before = chats(app).length;
      await page.click('[data-retry]');
      await page.waitForFunction((n) => !S.turn && S.sess.messages.at(-1)?.reading?.done &&
          S.sess.messages.length === 2, before);
      const again = chats(app).slice(before);
      assert.equal(again.length, first.reading.total + 1);
      for (const r of again) assert.ok(tokensOf(r.body.messages) <= 4096 - 819);
      assert.deepEqual(
          again.slice(0, -1).flatMap((r) => markers(r.body.messages.at(-1).content)),
          Array.from({length: 60}, (_, k) => k + 1));
    });
  });

  test(
      '"Compactar" after a reading asks a summary that fits, naming the document with the ' +
          'notes; "Limpiar" forgets the document; the next question goes without it',
      async () => {
        for (const how of ['#summarize', '#clearCtx']) {
          await withLocal(SMALL_CTX, async (app) => {
            const {page} = app;
            await readBig(app, '¿Cuántas cifras hay?');
            await page.click('#ctxBtn');
            await page.click(how);
            await page.waitForFunction(() => S.sess.cut === 2);
            const asks = summaryAsks(app);
            if (how === '#summarize') {
              assert.equal(asks.length, 1);
              const msgs = asks[0].body.messages;
              assert.ok(tokensOf(msgs) <= 4096 - 819, `summary of ${tokensOf(msgs)} tokens`);
              const all = msgs.map((m) => m.content).join('\n');
              assert.deepEqual(markers(all), []);
              assert.match(all, /\[Documento adjunto «informe\.pdf»: 60 páginas, unos [\d.]+ tokens; no cabe entero en este pedido\.\]/);
              assert.match(all, /Notas de la lectura entera de los documentos:\n- Parte 1 \(p\. 1–\d+\): Hay 40 cifras \(p\. 7\)\./);
              assert.equal(await page.evaluate(() => S.sess.summary), 'Resumen.');
            } else {
              assert.equal(asks.length, 0);
            }
            const before = chats(app).length;
            await sendAndWait(page, '¿Y ahora?');
            const next = chats(app).slice(before);
            assert.equal(next.length, 1);
            assert.deepEqual(markers(next[0].body.messages.map((m) => m.content).join('\n')), []);
          });
        }
      });

  test(
      'past 85 % only because of a document sent whole, nothing is compacted by itself: the ' +
          'next question still has the document',
      async () => {
        await withLocal(SMALL_CTX, async (app) => {
          const {page} = app;
          await drop(page, [['informe.pdf', makePdf(numberedPages(30, 8))]]);
          await chipsReady(page, 1);
          const long = 'Una respuesta larga sobre el informe. '.repeat(40);
          app.ollama.chatScripts.push(
              [{content: long}, {done: {prompt_eval_count: 3300, eval_count: 420, eval_duration: 1e9}}]);
          await sendAndWait(page, '¿Qué dice?');
          assert.equal(partsOf(app).length, 0);
          assert.equal(markers(chats(app)[0].body.messages.at(-1).content).length, 30);
          app.ollama.chatScripts.push(
              [{content: 'Dice tres cosas.'}, {done: {prompt_eval_count: 3350, eval_count: 4}}]);
          await sendAndWait(page, '¿Y la página 3?');
          const next = chats(app).slice(1);
          assert.deepEqual(
              next.flatMap((r) => markers(r.body.messages.map((x) => x.content).join('\n'))),
              Array.from({length: 30}, (_, k) => k + 1));
          assert.equal(summaryAsks(app).length, 0);
          assert.equal(await page.evaluate(() => S.sess.cut || 0), 0);
          // At a smaller context the document no longer goes whole: the ring says so.
          const title = () => page.evaluate(() => $('#ctxBtn').title);
          assert.equal(await title(), 'Contexto usado');
          await page.evaluate(() => {
            S.set.numCtx = S.sess.numCtx = 2048;
            renderCtx();
          });
          assert.match(await title(), /el próximo mensaje los lee por partes/);
        });
      });

  test('through the cloud, "Compactar" after a reading fits the smallest context of the chain', async () => {
    const keys = {github: 'k-github-0123456789', groq: 'k-groq-0123456789'};
    await withCloud('cloud:auto', ['groq', 'github'], keys, async (app, fake) => {
      const {page} = app;
      await drop(page, [['informe.pdf', makePdf(numberedPages(120, 8))]]);
      await chipsReady(page, 1);
      const reply = await sendAndWait(page, 'Resume');
      assert.ok(reply.reading.done);
      await page.click('#ctxBtn');
      await page.click('#summarize');
      await page.waitForFunction(() => S.sess.cut === 2);
      const asked = fake.requests.filter((r) => r.path.endsWith('/chat/completions'));
      const summary = asked.at(-1).body.messages;
      assert.match(summary.at(-1).content, /^Resume esta conversación/);
      // GitHub's 8,000 tokens, of which the chain's messages take 85 %.
      const ctx = Math.floor(8000 * 0.85);
      assert.ok(tokensOf(summary) <= ctx - Math.round(ctx * 0.2), `${tokensOf(summary)} tokens`);
      assert.match(summary.map((m) => m.content).join('\n'), /«informe\.pdf»: 120 páginas/);
    });
  });

  test('a summary keeps whole the documents that fit, smallest first, and names the rest', async () => {
    await withLocal(SMALL_CTX, async (app) => {
      const got = await app.page.evaluate(() => {
        const page = (n) => `Pagina ${n} `.repeat(60);
        const doc = (name, n) => ({name, unit: 'page', tokens: n * 200, pages: Array.from({length: n}, (_, k) => page(k))});
        const files = [doc('grande.pdf', 20), doc('chico.pdf', 2), doc('mediano.pdf', 6)];
        const sess = {messages: [{role: 'user', content: 'Compara', files}, {role: 'assistant', content: 'Listo.'}]};
        const msgs = summaryMessages(sess, curModel());
        const text = msgs.map((m) => m.content).join('\n');
        return {
          tokens: msgs.reduce((n, m) => n + Math.ceil(m.content.length / 3.5), 0),
          whole: [...text.matchAll(/Archivo «([^»]+)»/g)].map((m) => m[1]),
          named: [...text.matchAll(/Documento adjunto «([^»]+)»: (\d+) páginas/g)].map((m) => `${m[1]} ${m[2]}`),
          last: msgs.at(-1).content,
        };
      });
      assert.ok(got.tokens <= 4096 - 819, `${got.tokens} tokens`);
      assert.deepEqual(got.whole, ['chico.pdf', 'mediano.pdf']);
      assert.deepEqual(got.named, ['grande.pdf 20']);
      assert.match(got.last, /^Resume esta conversación/);
    });
  });
});
