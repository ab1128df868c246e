// A reading: when the conversation and its documents do not fit the model's
// context, the turn reads them by parts. Each part goes to the model with the
// question and the latest notes, and the model writes a short note with the
// pages it draws on; then the question is answered from the notes. The reply
// shows how far the reading is, and once done what it read and the pages the
// answer cites. Stop ends the reading and keeps the notes taken. Each part is
// one request: to the local model, or through the cloud's chain, where each
// request fails over on its own.
'use strict';

const READ_ANSWER_SHARE = 0.2;   // of the context, kept for each answer
const READ_NOTES_SHARE = 0.15;   // of the context, for the notes a part carries
const READ_NOTE_MAX = 1200;      // characters of one note kept
const READ_MIN_PART = 256;       // tokens a part needs for a reading to make sense
const READ_CITES_SHOWN = 12;
const READ_BLOCK_HEAD = 16;      // tokens of a block's heading and marker, at most
const READ_ASK_MARGIN = 16;      // tokens of the notes' heading and line breaks
const READ_UNKNOWN_CTX = 8192;   // tokens planned for a provider of unknown context
const READ_DEFAULT_ASK = 'Resume el documento: de qué trata y sus puntos principales.';
const READ_NOTHING = /^\W*nada\W*$/i;
const READ_SVG =
    '<svg viewBox="0 0 16 16"><path d="M9 1.8H4.3a1.5 1.5 0 0 0-1.5 1.5v9.4a1.5 1.5 0 0 0 1.5 1.5h7.4a1.5 1.5 0 0 0 1.5-1.5V6z"/><path d="M5.5 8.2h5M5.5 10.6h5M5.5 5.8h2"/></svg>';

// ── Sizes ───────────────────────────────────────────────────────────────

const readTokens = (text) => Math.ceil(String(text).length / CHARS_PER_TOKEN);
const listTokens = (list) => list.reduce((n, m) => n + readTokens(m.content), 0);

// The context the reading plans with, in tokens. Through the cloud, the
// smallest of the chain's providers, with the share its messages are cut to.
// A provider the table gives no limit is taken as READ_UNKNOWN_CTX: free
// tiers refuse a request past their limit whole (Groq's, by tokens a
// minute, near 8.000), so a document sent whole on a guess is lost.
function readingCtx(m) {
  if (!m.cloud) return fitCtx(m);
  const limits = cloudIds().map((id) => (PROV[id] && PROV[id].maxCtx) || READ_UNKNOWN_CTX);
  return Math.floor(Math.min(m.ctxMax, ...limits) * CLOUD_TRIM_SHARE);
}

function readRooms(ctx) {
  return {answer: Math.round(ctx * READ_ANSWER_SHARE), notes: Math.round(ctx * READ_NOTES_SHARE)};
}

// The files of the messages the model would be sent.
function sessionFiles(sess) {
  return sess.messages.slice(sess.cut || 0)
      .filter((m) => m.role === 'user')
      .flatMap((m) => m.files || []);
}

// The session as it would be sent: with the composer's message, or for a
// retry without the reply that will be asked again.
function sessionToSend(retry) {
  const s = S.sess;
  const msgs = s.messages;
  if (retry) return {...s, messages: msgs.at(-1)?.role === 'assistant' ? msgs.slice(0, -1) : msgs};
  const composed = {role: 'user', content: $('#ta').value.trim(), files: S.attach.files};
  return {...s, messages: [...msgs, composed]};
}

function needsReading(retry) {
  const m = curModel();
  if (!m || !S.sess) return false;
  const sess = sessionToSend(retry);
  if (!sessionFiles(sess).length) return false;
  const ctx = readingCtx(m);
  return listTokens(buildMessages(sess)) + readRooms(ctx).answer > ctx;
}

// ── Parts ───────────────────────────────────────────────────────────────

// Every page (or section) of the files, in order; a text file is one piece.
function readUnits(files) {
  return files.flatMap((f) => {
    if (!isDocument(f)) return [{f, n: 0, text: String(f.text || '')}];
    return f.pages.map((text, k) => ({f, n: k + 1, text}));
  });
}

function unitLabel(u) { return u.n ? pageMark(u.f, u.n) : ''; }

// Cuts a text into pieces of at most `max` characters, at a line break or a
// space near the end of each piece when there is one.
function cutText(text, max) {
  const out = [];
  let rest = text;
  while (rest.length > max) {
    let at = Math.max(rest.lastIndexOf('\n', max), rest.lastIndexOf(' ', max));
    if (at < max / 2) at = max;
    out.push(rest.slice(0, at));
    rest = rest.slice(at);
  }
  out.push(rest);
  return out;
}

function newPart() { return {text: '', tokens: 0, file: null, from: 0, to: 0, pages: []}; }

// Adds a block (a page or a piece of one) to a part, naming the file when
// the part changes files.
function addBlock(part, u, piece) {
  const head = part.file === u.f ? '' : `Documento «${u.f.name}»:\n`;
  const label = unitLabel(u);
  const block = `${part.text ? '\n\n' : ''}${head}${label ? label + '\n' : ''}${piece}`;
  part.text += block;
  part.tokens += readTokens(block);
  part.file = u.f;
  if (u.n && u.f.unit === 'page') {
    if (!part.from) part.from = u.n;
    part.to = u.n;
  }
}

// Packs the pages, in order, into parts of at most `budget` tokens; a page
// larger than that is cut into pieces that each fill a part.
function planParts(files, budget) {
  const parts = [];
  let part = newPart();
  for (const u of readUnits(files)) {
    // Room for the piece once the file's name and the page's marker are in.
    const pieceMax = Math.floor((budget - READ_BLOCK_HEAD - readTokens(u.f.name)) * CHARS_PER_TOKEN);
    for (const piece of cutText(u.text, pieceMax)) {
      const cost = readTokens(`\n\nDocumento «${u.f.name}»:\n${unitLabel(u)}\n${piece}`);
      if (part.text && part.tokens + cost > budget) {
        parts.push(part);
        part = newPart();
      }
      addBlock(part, u, piece);
    }
  }
  if (part.text) parts.push(part);
  return parts;
}

const pagedCount = (files) =>
    files.reduce((n, f) => n + (isDocument(f) && f.unit === 'page' ? f.pages.length : 0), 0);

// ── What the model is asked ─────────────────────────────────────────────

function readSystem() {
  return (S.set.system || '').trim() ||
      'Responde siempre en español, claro y breve.';
}

function partAsk(question, k, total, notes) {
  const before = notes.length ?
      `Notas de las partes anteriores:\n${notes.map(noteLine).join('\n')}\n\n` :
      '';
  return `Estás leyendo documentos por partes para responder una pregunta. Esta es la parte ${
             k} de ${total}.\n\n${before}Pregunta: ${question}\n\n` +
      'Escribe notas breves (menos de 120 palabras) con lo que esta parte aporta a la pregunta, ' +
      'citando la página de cada dato así: (p. 12). Si no aporta nada, responde solo «Nada».' +
      `\n\nParte ${k}:\n`;
}

function partRange(p) {
  if (!p.from) return '';
  return p.from === p.to ? `p. ${p.from}` : `p. ${p.from}–${p.to}`;
}

function noteLine(n) { return `- Parte ${n.k}${n.range ? ` (${n.range})` : ''}: ${n.text}`; }

// The latest notes that fit the notes' room, oldest first.
function carriedNotes(notes, room) {
  const out = [];
  let used = 0;
  for (let k = notes.length - 1; k >= 0; k--) {
    used += readTokens(noteLine(notes[k]));
    if (used > room) break;
    out.unshift(notes[k]);
  }
  return out;
}

function partMessages(r, part, k) {
  const ask = partAsk(r.question, k, r.parts.length, carriedNotes(r.useful(), r.rooms.notes));
  return [{role: 'system', content: readSystem()}, {role: 'user', content: ask + part.text}];
}

// The history before the question, without the documents' text, then the
// question with the notes. Notes that would not fit are shortened alike.
function finalMessages(t, r) {
  const sess = S.sess;
  const before = sess.messages.slice(0, t.i - 1).map((m) => (m.files ? {...m, files: []} : m));
  const head = buildMessages({...sess, messages: before});
  const notes = r.useful();
  const intro = 'Leíste los documentos enteros, por partes, y tomaste estas notas:\n';
  const outro = `\n\nCon estas notas responde la pregunta, citando las páginas así: (p. 12).\n\nPregunta: ${
      r.question}`;
  const room = r.ctx - r.rooms.answer - listTokens(head) - readTokens(intro + outro);
  const each = Math.max(80, Math.floor((room * CHARS_PER_TOKEN) / Math.max(1, notes.length)) - 40);
  const lines = notes.map((n) => noteLine({...n, text: n.text.slice(0, each)}));
  const text = notes.length ? lines.join('\n') : '(Ninguna parte aportó nada a la pregunta.)';
  return [...head, {role: 'user', content: intro + text + outro}];
}

// ── One request ─────────────────────────────────────────────────────────

function freshPart(t) {
  Object.assign(t.msg, {content: '', thinking: ''});
  delete t.msg.thinkMs;
  delete t.msg.thinkDone;
  Object.assign(t, {closing: null, thinkStart: 0, chunks: 0, budget: 0, hit: false});
}

// A part asks for a short note: no thinking where the model allows it.
function quickThink(m) {
  if (!canThink(m)) return undefined;
  return isGptOss(m) ? 'low' : false;
}

// The model's answer to one request, or null when the reading must end
// (stopped, or failed: then t.error says why).
async function askLocal(t, messages, final) {
  freshPart(t);
  const r = await streamChat(t, messages, final ? thinkParams(t.m).think : quickThink(t.m));
  if (r.error !== null) t.error = r.error;
  return r.error === null && t.closing ? t.msg.content : null;
}

// Through the cloud: the chain is tried again for each request, with the
// reading's messages in place of the session's.
async function askCloud(t, messages) {
  freshPart(t);
  Object.assign(t, {cloudMessages: messages, ok: false, tried: [], prev: ''});
  await tryProviders(t);
  if (t.ok) return t.msg.content;
  if (!t.stopAsked && !t.msg.error && !t.single) await fallBack(t);
  return null;
}

// ── The reading's loop ──────────────────────────────────────────────────

function readingOf(t) {
  const sess = S.sess;
  const files = sessionFiles({...sess, messages: sess.messages.slice(0, t.i)});
  const question = String(sess.messages[t.i - 1]?.content || '').trim() || READ_DEFAULT_ASK;
  const ctx = readingCtx(t.m);
  const rooms = readRooms(ctx);
  const fixed = readTokens(readSystem() + partAsk(question, 999, 999, [])) + READ_ASK_MARGIN;
  const budget = ctx - rooms.answer - rooms.notes - fixed;
  const notes = [];
  const useful = () => notes.filter((n) => !READ_NOTHING.test(n.text));
  return {files, question, ctx, rooms, budget, notes, useful, parts: []};
}

function noteOf(text, part, k) {
  const clean = String(text).trim();
  return {k, range: partRange(part), text: clean.slice(0, READ_NOTE_MAX)};
}

async function readParts(t, r, ask) {
  const state = t.msg.reading;
  for (let k = 1; k <= r.parts.length; k++) {
    if (t.stopAsked) return false;
    state.at = k;
    paintLive(t);
    const part = r.parts[k - 1];
    const text = await ask(t, partMessages(r, part, k), false);
    if (text === null) return false;
    r.notes.push(noteOf(text, part, k));
    state.read = k;
    state.notes = r.notes;
  }
  return true;
}

// What a reading that ended early keeps: the notes it took.
function keptNotes(r) {
  return r.useful().map((n) => `- **Parte ${n.k}${n.range ? `, ${n.range}` : ''}:** ${n.text}`)
      .join('\n');
}

async function readLoop(t, ask) {
  const r = readingOf(t);
  if (r.budget < READ_MIN_PART) {
    t.msg.error = 'La pregunta es demasiado larga para leer los documentos con este contexto.';
    return;
  }
  r.parts = planParts(r.files, r.budget);
  const state = {total: r.parts.length, read: 0, at: 0, pages: pagedCount(r.files), notes: []};
  // What the documents weigh: the answer's request leaves them out, the
  // next message carries them again (see docsLeftOut).
  state.tokens = r.files.reduce((n, f) => n + fileTokens(f), 0);
  t.msg.reading = state;
  const whole = await readParts(t, r, ask);
  if (whole && !t.stopAsked) {
    state.answering = true;
    paintLive(t);
    state.done = (await ask(t, finalMessages(t, r), true)) !== null;
    state.cites = citedPages(t.msg.content, state.pages);
  }
  state.answering = false;
  // An answer cut short stays as it came; without one, the notes are kept.
  if ((!whole || !t.msg.content) && !t.handOver) {
    t.msg.content = keptNotes(r);
    t.msg.thinking = '';
  }
}

// The pages the answer cites, in the order it first cites them; none past
// the last page read (`pages`, when the documents have pages).
function citedPages(text, pages) {
  const seen = [];
  for (const m of String(text).matchAll(/\bp(?:ág(?:ina)?s?)?\.?\s*(\d{1,4})\b/gi)) {
    const n = Number(m[1]);
    if (n > 0 && (!pages || n <= pages) && !seen.includes(n)) seen.push(n);
  }
  return seen.slice(0, READ_CITES_SHOWN);
}

// ── The driver ──────────────────────────────────────────────────────────

// The reading on the driver of the model chosen: its taking, reply,
// settling and refreshing, with the reading's loop.
function readingDriver(base) {
  const ask = base === CLOUD_TURN ? askCloud : askLocal;
  return {
    ...base,
    async loop(t) {
      if (base === CLOUD_TURN)
        Object.assign(t, {order: cloudIds(), single: cloudTarget() !== 'auto', usage: null});
      await readLoop(t, ask);
    },
    settle(t) {
      base.settle(t);
      const state = t.msg.reading;
      if (state && !state.done) t.msg.stopped = t.error === null && !t.msg.error;
    },
  };
}

// ── The meter ───────────────────────────────────────────────────────────

const READ_RING_NOTE =
    'Los documentos no caben enteros en el contexto: el próximo mensaje los lee por partes.';

// The tokens of the documents that the last request left out: after a
// reading, the answer's request carried notes, yet the documents stay in
// the conversation and go with the next message.
function docsLeftOut(sess) {
  const last = sess && sess.messages.at(-1);
  if (!last || !last.reading || sess.messages.length - 1 < (sess.cut || 0)) return 0;
  const {tokens} = last.reading;
  return Number.isFinite(tokens) ? tokens :
                                   sessionFiles(sess).reduce((n, f) => n + fileTokens(f), 0);
}

// The meter tells what the next message carries: the documents a reading
// left out count again, and when they will be read by parts the ring is
// full and says so. Asked only after a reading, with files in the composer
// or past the context (documents sent whole to a larger one), so a
// conversation that fits costs nothing more.
extend('ctxParts', (prev) => function(sess, max) {
  const part = prev(sess, max);
  const left = sess === S.sess ? docsLeftOut(sess) : 0;
  if (!left && !S.attach.files.length && part.used <= max) return part;
  const used = part.used + left;
  const out = {...part, used, hist: part.hist + left, free: Math.max(0, max - used)};
  if (!docsPending() && needsReading(false)) out.over = READ_RING_NOTE;
  return out;
});

extend('send', (prev) => function(retry, notices) {
  if (S.turn) return prev(retry, notices);
  if (docsPending()) return toast('Espera a que termine de leer el documento', 'warn');
  if (!needsReading(retry)) return prev(retry, notices);
  return runTurn(readingDriver(isCloud() ? CLOUD_TURN : LOCAL_TURN), retry, notices);
});

// ── In the reply ────────────────────────────────────────────────────────

// The reading's line: its progress while it runs, what it read once done,
// or how far it went when it ended early.
function readLine(state, running) {
  const pages = state.pages ? `, ${fmt(state.pages)} páginas` : '';
  if (state.done || state.answering || state.read === state.total) {
    const cites = state.cites && state.cites.length ?
        ` · <span class="cites">Cita: ${state.cites.map((n) => `p. ${n}`).join(', ')}</span>` :
        '';
    const now = state.answering ? ' · Respondiendo con las notas…' : '';
    return `Leído entero: ${state.total} de ${state.total} partes${pages}${now}${cites}`;
  }
  if (running) return `Leyendo ${state.at} de ${state.total} partes…`;
  const last = state.notes.at(-1);
  const upTo = last && last.range ? ` (hasta la p. ${last.range.split(/[–\s]/).pop()})` : '';
  return `Lectura detenida: leí ${state.read} de ${state.total} partes${upTo}.`;
}

extend('replyRows', (prev) => function(msg, i) {
  const state = msg.reading;
  if (!state) return prev(msg, i);
  const running = !!S.turn && S.turn.msg === msg;
  return prev(msg, i) +
      `<div class="sysrow readrow">${READ_SVG}<span>${readLine(state, running)}</span></div>`;
});
