// Long conversations drawn lazily: opened, a conversation shows the
// messages in view and fills the rest as they near the view; scrolled
// through (or jumped into with showMsg) it is the same markup as the whole
// conversation rendered at once, without moving what is in view. A turn
// draws only what it changes, and the links of messages drawn late work.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, startedUp, toasts, waitForStored} from './lib/page.mjs';
import {calls, DONE, withRecorded} from './lib/recorded.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const PAGE = '```html\n<!doctype html>\n<html><body><h1>Hola</h1></body></html>\n```';
const LONG_CODE =
    '```py\n' + Array.from({length: 16}, (_, k) => `x${k} = ${k}`).join('\n') + '\n```';
// Replies of every kind the conversation draws, in turn.
const REPLIES = [
  (i) => (
      {content: `Texto ${i} con **negrita**, \`código\` y [un enlace](https://example.com/${i}).`}),
  (i) => ({content: `Lista ${i}:\n\n- uno\n- dos\n  sigue\n1. tres`}),
  (i) => ({content: `Código ${i}:\n\n\`\`\`js\nconst a = ${i};\n\`\`\`\n\nFin.`}),
  (i) => ({content: `| a | b |\n|---|---|\n| ${i} | **${i * 2}** |`}),
  (i) => ({content: `Una página ${i}:\n\n${PAGE}`}),
  (i) => ({content: `Código largo ${i}:\n\n${LONG_CODE}`}),
  (i) => ({content: `Pensado ${i}.`, thinking: `Pienso en ${i}…\nY sigo.`, thinkMs: 2300 + i}),
  (i) => ({content: `Cortado ${i}`, stopped: true}),
];

function conversation(id, pairs, {cut = 0, summary = ''} = {}) {
  const messages = [];
  for (let i = 0; i < pairs; i++) {
    const files = i % 9 === 4 ? [{name: `notas-${i}.txt`, text: 'hola'}] : [];
    messages.push({role: 'user', content: `Pregunta ${i}\nen dos líneas`, images: [], files});
    messages.push({
      role: 'assistant',
      model: 'llama3.2',
      thinking: '',
      ...REPLIES[i % REPLIES.length](i),
      stats: {tps: 20 + i, tokens: 100 + i, where: 'GPU'},
    });
  }
  const now = Date.now();
  return {
    id,
    title: `Larga ${id}`,
    model: 'llama3.2',
    created: now,
    updated: now,
    numCtx: 8192,
    messages,
    cut,
    summary,
    ctx: {prompt: 10, eval: 10},
  };
}

// Stores the conversations, reloads and opens the first with a click.
async function openStored(app, docs) {
  for (const d of docs)
    await app.bridge.call('store_write', {rel: `sesiones/${d.id}.json`, value: d});
  const index = docs.map(({id, title, model, updated}) => ({id, title, model, updated}));
  await app.bridge.call('store_write', {rel: 'indice.json', value: index});
  await app.page.reload();
  await startedUp(app.page);
  await toasts(app.page);
  await open(app.page, docs[0].id);
}

async function open(page, id) {
  await page.click(`#sessions [data-s="${id}"]`);
  await page.waitForFunction(
      (id) => S.sess.id === id && !document.querySelector('#msgs .empty'), id);
  await frames(page);
}

const frames = (page) => page.evaluate(
    () => new Promise(
        (r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))));

// In the page: how the region stands against the whole conversation
// rendered at once from the message renderers themselves. Every drawn
// element must be the whole rendering's element at its place; places count
// as not drawn.
function standing() {
  const s = S.sess;
  const whole = document.createElement('template');
  whole.innerHTML =
      s.messages
          .map(
              (m, i) => (s.cut && i === s.cut ? sumLine(s) : '') +
                  (m.role === 'user' ?
                       `<div class="msg u">${renderUser(m)}</div>` :
                       `<div class="msg a" data-i="${i}">${renderAssistant(m, i, false)}</div>`))
          .join('');
  const want = [...whole.content.children].map((el) => el.outerHTML);
  const have = [...document.getElementById('msgs').children];
  const wrong = [];
  let places = 0;
  have.forEach((el, k) => {
    if (el.classList.contains('mplace'))
      places++;
    else if (el.outerHTML !== want[k])
      wrong.push(k);
  });
  const c = document.getElementById('chat');
  const box = c.getBoundingClientRect();
  const placesInView = have.filter((el) => el.classList.contains('mplace'))
                           .filter((el) => {
                             const r = el.getBoundingClientRect();
                             return r.bottom > box.top && r.top < box.bottom;
                           })
                           .length;
  return {count: have.length === want.length, wrong, places, placesInView};
}

// Scrolls by `step` views at a time to one end; at each step the first
// message drawn in view must not move while places fill around it.
async function scrollThrough(page, step) {
  for (let n = 0; n < 400; n++) {
    const before = await page.evaluate((step) => {
      const c = document.getElementById('chat');
      const end = step < 0 ? 0 : c.scrollHeight - c.clientHeight;
      if (Math.abs(c.scrollTop - end) < 1) return null;
      c.scrollTop += step * c.clientHeight;
      const top = c.getBoundingClientRect().top;
      const seen = [...document.querySelectorAll('#msgs > .msg')].find(
          (el) => el.getBoundingClientRect().top >= top);
      window.__seen = seen;
      return seen ? seen.getBoundingClientRect().top : -1;
    }, step);
    if (before === null) return;
    await frames(page);
    const now =
        await page.evaluate(() => (window.__seen ? window.__seen.getBoundingClientRect().top : -1));
    assert.ok(Math.abs(now - before) < 1, `what was in view moved from ${before} to ${now}`);
    const st = await page.evaluate(standing);
    assert.equal(st.placesInView, 0, 'a message in view is not drawn');
    assert.deepEqual(st.wrong, []);
  }
  throw new Error('never reached the end');
}

describe('a long conversation', () => {
  test(
      'drawn lazily and scrolled through, or jumped into, it is the whole conversation',
      async () => {
        await withRecorded({browser}, async (app) => {
          const {page} = app;
          const doc = conversation('mixta', 150, {cut: 180, summary: 'Lo hablado.'});
          await openStored(app, [doc, conversation('otra', 3)]);
          let st = await page.evaluate(standing);
          assert.ok(st.count && st.places > 200 && st.placesInView === 0, JSON.stringify(st));
          assert.deepEqual(st.wrong, []);
          await scrollThrough(page, -0.9);
          st = await page.evaluate(standing);
          assert.deepEqual([st.count, st.places, st.wrong], [true, 0, []]);
          assert.equal(
              await page.textContent('#msgs > .sumline'),
              'Lo anterior quedó compactado en un resumen');

          // Opened again (new message objects, nothing kept), then into the
          // middle and out to both ends.
          await open(page, 'otra');
          await open(page, 'mixta');
          const at = await page.evaluate(() => {
            const el = showMsg(101);
            const c = document.getElementById('chat');
            return [
              el === document.querySelector('#msgs .msg.a[data-i="101"]'),
              // A top a fraction of a pixel above the view rounds to -0.
              Math.round(el.getBoundingClientRect().top - c.getBoundingClientRect().top) + 0
            ];
          });
          assert.deepEqual(at, [true, 0]);
          await frames(page);
          st = await page.evaluate(standing);
          assert.ok(st.places > 100 && st.placesInView === 0, JSON.stringify(st));
          await scrollThrough(page, 0.9);
          await scrollThrough(page, -0.9);
          st = await page.evaluate(standing);
          assert.deepEqual([st.count, st.places, st.wrong], [true, 0, []]);
          assert.deepEqual(app.errors, []);
        });
      });

  test('a turn draws only the messages it changes, and "Repetir" only the reply', async () => {
    await withRecorded({browser}, async (app) => {
      const {page} = app;
      const doc = conversation('turnos', 150);
      await openStored(app, [doc]);
      // Forgotten context: the line comes before the next question.
      await page.evaluate(() => clearCtx());
      await frames(page);
      await page.evaluate(() => {
        window.__before = [...document.getElementById('msgs').children];
        window.__markup = __before.map((el) => el.outerHTML);
        window.__md = [];
        const render = MD.render;
        MD.render = (text, opts) => {
          __md.push(String(text));
          return render(text, opts);
        };
      });
      const reply = 'Respuesta nueva con `código`.\n\n```js\nconst b = 2;\n```';
      // The question is painted before anything is stored.
      const writes = () => calls(app, 'store_write').length;
      const stored = writes();
      app.ollama.chatScripts.push([{hold: true}, {content: reply}, DONE]);
      await page.fill('#ta', 'Una más');
      await page.press('#ta', 'Enter');
      await page.waitForSelector('#msgs > .msg.u:nth-last-child(2) >> text=Una más');
      assert.equal(writes(), stored);
      app.ollama.release();
      await page.waitForFunction(() => !S.turn && S.sess.messages.at(-1)?.stats);
      const turn = await page.evaluate(([reply, last]) => {
        const now = [...document.getElementById('msgs').children];
        // A place may be filled meanwhile: that is drawing it, not again.
        const drawn = (el) => !el.classList.contains('mplace');
        const changed = __before.map(
            (el, k) => !drawn(el)            ? '' :
                now[k] !== el                ? 'replaced' :
                el.outerHTML !== __markup[k] ? 'redrawn' :
                                               '');
        return {
          drawn: __before.filter(drawn).length > 10,
          added: now.slice(__before.length).map((el) => el.className),
          changed: changed.map((c, k) => c && `${k} ${c}`).filter(Boolean),
          // The reply that was last is drawn again without "Repetir".
          strangers: __md.filter((t) => !reply.includes(t) && t !== S.sess.messages[last].content)
                         .map((t) => t.slice(0, 40)),
        };
      }, [reply, doc.messages.length - 1]);
      // Only the reply that was last, losing "Repetir", is drawn again.
      assert.deepEqual(turn, {
        drawn: true,
        added: ['sumline', 'msg u', 'msg a'],
        changed: [`${doc.messages.length - 1} redrawn`],
        strangers: []
      });
      let st = await page.evaluate(standing);
      assert.deepEqual([st.count, st.wrong], [true, []]);

      await page.evaluate(() => {
        window.__before = [...document.getElementById('msgs').children];
        __md.length = 0;
      });
      app.ollama.chatScripts.push([{content: 'Otra vez.'}, DONE]);
      await page.hover('#msgs .msg.a:last-child');
      await page.click('#msgs [data-retry]');
      await page.waitForFunction(
          () => S.sess.messages.at(-1).content === 'Otra vez.' && S.sess.messages.at(-1).stats);
      const retry = await page.evaluate(() => {
        const now = [...document.getElementById('msgs').children];
        return {
          kept: __before.slice(0, -1).every((el, k) => now[k] === el),
          last: now.at(-1) !== __before.at(-1) && now.length === __before.length,
          strangers: __md.filter((t) => !'Otra vez.'.includes(t)).map((t) => t.slice(0, 40)),
        };
      });
      assert.deepEqual(retry, {kept: true, last: true, strangers: []});
      st = await page.evaluate(standing);
      assert.deepEqual([st.count, st.wrong], [true, []]);
      const last = await waitForStored(
          app, 'sesiones/turnos.json', (s) => s.messages.at(-1).content === 'Otra vez.');
      assert.equal(last.messages.length, doc.messages.length + 2);
      assert.deepEqual(app.errors, []);
    });
  });

  test('copying, artifact cards and "Editar" work on messages drawn late', async () => {
    const init = () => {
      window.__copied = [];
      Clipboard.prototype.writeText = (text) => {
        __copied.push(text);
        return Promise.resolve();
      };
    };
    await withRecorded({browser, init}, async (app) => {
      const {page} = app;
      const doc = conversation('enlaces', 120);
      await openStored(app, [doc]);
      // Pair 10 is a code block, pair 12 a page (an artifact); both far up.
      assert.equal(await page.$('#msgs .msg.a[data-i="21"]'), null, 'drawn before it was near');
      await page.evaluate(() => showMsg(20));
      await frames(page);
      await page.click('#msgs .msg.a[data-i="21"] [data-copy]');
      await page.hover('#msgs .msg.a[data-i="21"]');
      await page.click('#msgs .msg.a[data-i="21"] [data-copymsg]');
      await page.evaluate(() => showMsg(24));
      await page.click('#msgs .msg.a[data-i="25"] .artcard');
      const art = await page.evaluate(
          () => [S.art.list[S.art.sel].key, $('#win').classList.contains('noart')]);
      assert.deepEqual(art, ['25-0', false]);
      assert.deepEqual(
          await page.evaluate(() => __copied), ['const a = 10;', doc.messages[21].content]);

      await page.hover('#msgs [data-edit="24"]');
      await page.click('#msgs [data-edit="24"]');
      await page.click('#askYes');
      const stored =
          await waitForStored(app, 'sesiones/enlaces.json', (s) => s.messages.length === 24);
      assert.equal(stored.messages.at(-1).content, doc.messages[23].content);
      assert.equal(await page.inputValue('#ta'), 'Pregunta 12\nen dos líneas');
      const st = await page.evaluate(standing);
      assert.deepEqual([st.count, st.wrong, st.placesInView], [true, [], 0]);
      assert.deepEqual(app.errors, []);
    });
  });
});
