// One chat turn with a local model: the history sent, the stream, thinking
// and its budget, stopping, statistics and storing.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const GPT_OSS_THINK = ['low', 'low', 'medium', 'high'];
const CONCLUDE_KEEP = 6000;       // thinking characters handed back with "conclude"
const TITLE_MAX = 52;

// Set by stop() for the turn that is running: a stop that falls between the
// first request and the "conclude" one must keep the second from starting.
let stopAsked = false;

// ── The history sent ────────────────────────────────────────────────────

function userForModel(m) {
  const files =
      (m.files || []).map((f) => `\n\nArchivo «${f.name}»:\n\`\`\`\n${f.text}\n\`\`\``).join('');
  const out = {role: 'user', content: m.content + files};
  if (m.images && m.images.length) out.images = m.images;
  return out;
}

function buildMessages(sess, extra) {
  let system = S.set.system || '';
  if (sess.summary) system += `\n\nResumen de la conversación anterior:\n${sess.summary}`;
  if (extra) system += `\n\n${extra}`;
  const out = system.trim() ? [{role: 'system', content: system}] : [];
  for (const m of sess.messages.slice(sess.cut || 0)) {
    if (m.role === 'user')
      out.push(userForModel(m));
    else if (m.role === 'assistant' && m.content)
      out.push({role: 'assistant', content: m.content});
  }
  return out;
}

// ── Streaming ───────────────────────────────────────────────────────────

// Settles once with {id, error}: error is null on success, a text (possibly
// empty) otherwise. The subscription is in place before the stream starts,
// so no payload can be missed.
async function runStream(path, body, onData) {
  const id = uid();
  let settle;
  const outcome = new Promise((resolve) => {
    settle = resolve;
  });
  let unlisten = () => {};
  let settled = false;
  const finish = (error) => {
    if (settled) return;
    settled = true;
    unlisten();
    settle({id, error: error === undefined ? null : error});
  };
  unlisten = await window.bridge.listen('stream', (p) => {
    if (settled || !p || p.id !== id) return;
    if (p.data !== null && p.data !== undefined) onData(p.data);
    if (p.done) finish(p.error);
  });
  S.streamId = id;
  call('stream', {host: S.set.host, id, path, body}).catch((e) => finish(errText(e)));
  return outcome;
}

// ── Thinking ────────────────────────────────────────────────────────────

const isGptOss = (m) => /gpt-oss/i.test(m.full || m.name);

function thinkLevel(m) {
  if (!canThink(m)) return 0;
  const always = !!(S.set.alwaysThinks || {})[m.name];
  return S.set.think === 0 && always ? 1 : S.set.think;
}

// The `think` field (undefined: left out) and the budget in chunks (0: none).
function thinkParams(m) {
  if (!canThink(m)) return {think: undefined, budget: 0};
  const level = thinkLevel(m);
  if (isGptOss(m)) return {think: GPT_OSS_THINK[level], budget: 0};
  return {think: level > 0, budget: THINK_BUDGET[level]};
}

function chatBody(m, messages, think) {
  const body = {model: m.full, messages, stream: true, keep_alive: keepAlive(), options: opts(m)};
  if (think !== undefined) body.think = think;
  return body;
}

function concludeText(thinking) {
  return `Ya razonaste esto sobre la última pregunta:\n${thinking.slice(-CONCLUDE_KEEP)}\n` +
      'Ahora da directamente la respuesta final, sin volver a razonar.';
}

function learnAlwaysThinks(m, firstThink, msg) {
  if (firstThink !== false || !msg.thinking) return;
  S.set.alwaysThinks = S.set.alwaysThinks || {};
  if (S.set.alwaysThinks[m.name]) return;
  S.set.alwaysThinks[m.name] = true;
  saveSettings();
  toast(`${m.name} siempre razona. Usa Bajo para respuestas rápidas.`, 'warn');
}

// ── One turn's records and painting ─────────────────────────────────────

// t: the running turn: msg, i (its index), budget, chunks, hit, thinkStart,
// closing, frame.
function onRecord(t, d) {
  const part = d.message || {};
  const msg = t.msg;
  const now = Date.now();
  if (part.thinking) {
    if (!t.thinkStart) t.thinkStart = now;
    msg.thinking += part.thinking;
    t.chunks++;
    if (!msg.thinkDone) msg.thinkMs = now - t.thinkStart;
    if (t.budget && t.chunks > t.budget && !t.hit) {
      t.hit = true;
      call('cancel', {id: S.streamId}).catch(() => {});
    }
  }
  if (part.content) {
    if (msg.thinking && !msg.thinkDone) {
      msg.thinkDone = true;
      msg.thinkMs = now - t.thinkStart;
    }
    msg.content += part.content;
  }
  if (d.done) t.closing = d;
  if (!t.frame) t.frame = requestAnimationFrame(() => paintLive(t));
}

function paintLive(t) {
  t.frame = 0;
  const el = replyEl(t.i);
  if (!el) return;
  paintReply(el, t.msg, t.i);
  scrollEnd();
}

function streamTurn(t, messages, think) {
  return runStream('/api/chat', chatBody(t.m, messages, think), (d) => onRecord(t, d));
}

async function streamReply(t, think) {
  let r = await streamTurn(t, buildMessages(S.sess), think);
  if (t.hit && !t.msg.content && !stopAsked) {
    t.msg.thinkCut = true;
    t.closing = null;
    const asked = {...S.sess, messages: S.sess.messages.slice(0, t.i)};
    r = await streamTurn(t, buildMessages(asked, concludeText(t.msg.thinking)), false);
  }
  return r;
}

// ── Outcome ─────────────────────────────────────────────────────────────

function failureText(m, error) {
  return /model[\s\S]*not found/i.test(error) ? `El modelo ${m.name} ya no está instalado.` :
                                                `No pude terminar: ${error}`;
}

function closingStats(m, c) {
  const tokens = c.eval_count || 0;
  const secs = (c.eval_duration || 0) / 1e9;
  const l = loadedInfo(m.name);
  return {
    tps: secs > 0 ? Math.round(tokens / secs) : 0,
    tokens,
    where: l && spills(l) ? 'GPU + RAM' : 'GPU'
  };
}

function settleReply(t, r) {
  const msg = t.msg;
  if (r.error !== null)
    msg.error = failureText(t.m, r.error);
  else if (!t.closing)
    msg.stopped = true;
  if (t.closing) {
    msg.stats = closingStats(t.m, t.closing);
    S.sess.ctx = {prompt: t.closing.prompt_eval_count || 0, eval: t.closing.eval_count || 0};
  } else {
    const tokens = Math.round(t.chunks + msg.content.length / CHARS_PER_TOKEN);
    msg.stats = {tps: 0, tokens, where: '—'};
  }
}

async function compactIfFull(t) {
  const c = S.sess.ctx;
  const max = fitCtx(t.m);
  if (c.prompt + c.eval <= CTX_FULL * max || t.msg.error) return;
  if (S.set.autoCompact) {
    await summarize(true);
  } else {
    toast(
        'Llevas más del 85 % del contexto. Puedes compactar o limpiar desde el anillo de arriba.',
        'warn');
  }
}

async function finishTurn(t) {
  S.streamId = null;
  setSending(false);
  watchTemp(false);
  collectArtifacts();
  const el = replyEl(t.i);
  if (el) el.innerHTML = renderAssistant(t.msg, t.i, false);
  renderCtx();
  scrollEnd();
  await saveSession();
  refreshModels();
  await compactIfFull(t);
}

// ── One turn ────────────────────────────────────────────────────────────

function titleFrom(text, files) {
  const raw = text || (files[0] && files[0].name) || 'Imagen';
  // Cut by characters, not UTF-16 units: half an emoji cannot be stored.
  return [...raw.replace(/\s+/g, ' ')].slice(0, TITLE_MAX).join('');
}

// Takes the composer's message into the session; false when there is none.
function takeComposed() {
  const text = $('#ta').value.trim();
  const {images, files} = S.attach;
  if (!text && !images.length && !files.length) return false;
  const s = S.sess;
  s.messages.push({
    role: 'user',
    content: text,
    images: images.map((im) => im.b64),
    files: files.map((f) => ({name: f.name, text: f.text})),
  });
  if (s.title === 'Nueva sesión') s.title = titleFrom(text, files);
  $('#ta').value = '';
  autoGrow();
  S.attach = {images: [], files: []};
  renderAttach();
  return true;
}

// A retry asks the last question again. After a compaction or a clearing
// the cut may lie past that question, which would then not be sent: the cut
// comes back to it.
function takeRetry() {
  const s = S.sess;
  if (s.messages.length && s.messages[s.messages.length - 1].role === 'assistant') s.messages.pop();
  if (!s.messages.length) return false;
  s.cut = Math.min(s.cut || 0, s.messages.length - 1);
  return true;
}

function refused() {
  if (!curModel()) {
    toast('Elige un modelo arriba', 'warn');
    return true;
  }
  if (S.switching) {
    toast('Espera a que termine de cargar', 'warn');
    return true;
  }
  return false;
}

async function send(retry) {
  if (S.streamId) return stop();
  if (refused()) return;
  const m = curModel();
  if (!(retry ? takeRetry() : takeComposed())) return;
  const s = S.sess;
  s.model = m.name;
  const msg = {role: 'assistant', model: m.name, content: '', thinking: ''};
  s.messages.push(msg);
  renderMsgs();
  const {think, budget} = thinkParams(m);
  const t = {
    m,
    msg,
    i: s.messages.length - 1,
    budget,
    chunks: 0,
    hit: false,
    thinkStart: 0,
    closing: null,
    frame: 0
  };
  stopAsked = false;
  setSending(true);
  watchTemp(true);
  const r = await streamReply(t, think);
  if (t.frame) cancelAnimationFrame(t.frame);
  learnAlwaysThinks(m, think, msg);
  settleReply(t, r);
  await finishTurn(t);
}

function stop() {
  if (!S.streamId) return;
  stopAsked = true;
  call('cancel', {id: S.streamId}).catch(() => {});
}

function setSending(on) {
  const b = $('#send');
  b.classList.toggle('stop', on);
  b.title = on ? 'Detener' : 'Enviar (Enter)';
}
