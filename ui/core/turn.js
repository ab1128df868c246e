// The chat turn. Pressing Enter calls `send`: a driver is chosen (the local
// model's below; the working-folder agent's and the cloud's wrap `send` to
// choose theirs), `beginTurn` takes the message and appends the reply as
// `S.turn`, the driver's loop streams into it, and `endTurn` does the one
// ending: statistics, context, storing, repainting, refreshing. `stop`
// asks the running turn to stop, whatever drives it.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const GPT_OSS_THINK = ['low', 'low', 'medium', 'high'];
const CONCLUDE_KEEP = 6000;  // thinking characters handed back with "conclude"
const TITLE_MAX = 52;

// ── The history sent ────────────────────────────────────────────────────

// Seam: a user's message as the model gets it. Wrapped by ext/documents.js
// (documents whole, with page markers).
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

// Runs one stream command (`stream`, `cloud_stream`, `whisper_get`…) and
// settles once with {id, error}: error is null on success, a text (possibly
// empty) otherwise. `args.id` names the stream (one is made when absent);
// the subscription is in place before the stream starts, so no payload can
// be missed. Every stream of the page goes through here.
async function listenStream(cmd, args, onData) {
  const id = args.id || uid();
  let settle;
  const outcome = new Promise((resolve) => {
    settle = resolve;
  });
  let settled = false;
  let unlisten = () => {};
  const finish = (error) => {
    if (settled) return;
    settled = true;
    unlisten();
    // A failure of known kind comes as a String object carrying the kind;
    // it is kept as it came, so the reply can say it in a sentence.
    const text = error instanceof String ? error : String(error);
    settle({id, error: error === null || error === undefined ? null : text});
  };
  unlisten = await window.bridge.listen('stream', (p) => {
    if (settled || !p || p.id !== id) return;
    if (p.data !== null && p.data !== undefined) onData(p.data);
    if (p.done) finish(p.error);
  });
  call(cmd, {...args, id}).catch((e) => finish(errText(e)));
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

// ── The local model's loop ──────────────────────────────────────────────

// A record of the local model's reply stream.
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
      call('cancel', {id: t.stream}).catch(() => {});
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
  repaintSoon(t);
}

function streamChat(t, messages, think) {
  return turnStream(
      t, 'stream', {host: S.set.host, path: '/api/chat', body: chatBody(t.m, messages, think)},
      (d) => onRecord(t, d));
}

// The local loop: one request, and when thinking ran out of its budget
// before any answer, a second that asks the model to conclude.
async function localLoop(t) {
  const {think, budget} = thinkParams(t.m);
  Object.assign(t, {budget, chunks: 0, hit: false});
  let r = await streamChat(t, buildMessages(S.sess), think);
  if (t.hit && !t.msg.content && !t.stopAsked) {
    t.msg.thinkCut = true;
    t.closing = null;
    const asked = {...S.sess, messages: S.sess.messages.slice(0, t.i)};
    r = await streamChat(t, buildMessages(asked, concludeText(t.msg.thinking)), false);
  }
  if (r.error !== null) t.error = r.error;
  learnAlwaysThinks(t.m, think, t.msg);
}

function failureText(m, error) {
  if (/model[\s\S]*not found/i.test(error)) return `El modelo ${m.name} ya no está instalado.`;
  return replyFailure(error) || `No pude terminar: ${error}`;
}

// Statistics of a closing record of the model server; a record without a
// duration gives 0 tok/s.
function closingStats(c, where) {
  const tokens = c.eval_count || 0;
  const secs = (c.eval_duration || 0) / 1e9;
  return {tps: secs > 0 ? Math.round(tokens / secs) : 0, tokens, where};
}

function localWhere(m) {
  const l = loadedInfo(m.name);
  return l && spills(l) ? 'GPU + RAM' : 'GPU';
}

// A local reply that ended without its closing record was stopped; its
// size is estimated from what arrived.
function settleLocal(t) {
  const msg = t.msg;
  if (t.error !== null)
    msg.error = failureText(t.m, t.error);
  else if (!t.closing)
    msg.stopped = true;
  if (t.closing) {
    msg.stats = closingStats(t.closing, localWhere(t.m));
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

// A driver: how a kind of turn takes its message (false: no turn), its
// empty reply, its loop, how its reply is settled (error, stop, statistics,
// context) and what it refreshes once stored.
const LOCAL_TURN = {
  take: (retry) => !refused() && (retry ? takeRetry() : takeComposed()),
  reply: (m) => ({role: 'assistant', model: m.name, content: '', thinking: ''}),
  loop: localLoop,
  settle: settleLocal,
  ended() { refreshModels(); },
  after: compactIfFull,
};

// ── Taking the message ──────────────────────────────────────────────────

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
    files: files.map((f) => ({...f})),
  });
  if (s.title === NEW_SESSION_TITLE) s.title = titleFrom(text, files);
  $('#ta').value = '';
  autoGrow();
  S.attach = {images: [], files: []};
  renderAttach();
  return true;
}

// Seam: a retry asks the last question again. After a compaction or a
// clearing the cut may lie past that question, which would then not be
// sent: the cut comes back to it. Wrapped by ext/versions.js (keeps the
// reply it takes out).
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

// ── The turn's life ─────────────────────────────────────────────────────

// The turn, kept in S.turn while it runs:
//   id         names the turn (what S.streamId reads)
//   driver, m  its driver and model; msg, i: the reply and its index
//   stream     the id of the stream now running, '' between streams
//   stopAsked  a stop was asked: the loop starts nothing further
//   approve    answers the write awaiting approval (agent), or null
//   error      the failure that ended the loop (text), or null
//   frame      the animation frame of the next live paint
// `notices` (texts shown above the reply) are carried in from a turn that
// handed over to this one.
// Seam: wrapped by ext/versions.js (a repeated reply keeps the one it
// replaces as a version).
function beginTurn(driver, notices) {
  const m = curModel();
  const s = S.sess;
  const msg = driver.reply(m);
  if (notices && notices.length) msg.notices = [...notices];
  if (!m.cloud) s.model = m.name;
  s.messages.push(msg);
  const t = {id: uid(), driver, m, msg, i: s.messages.length - 1, stream: '', stopAsked: false};
  Object.assign(t, {approve: null, error: null, frame: 0, thinkStart: 0, closing: null});
  S.turn = t;
  syncMsgs();
  setSending(true);
  if (!m.cloud) watchTemp(true);
  return t;
}

// One stream of the turn: its id is the turn's `stream` while it runs, so
// stop and the temperature guard cancel it. A stop asked before it starts
// keeps it from starting (it settles at once, without error).
async function turnStream(t, cmd, args, onData) {
  if (t.stopAsked) return {id: '', error: null};
  t.stream = uid();
  const r = await listenStream(cmd, {...args, id: t.stream}, onData);
  t.stream = '';
  return r;
}

function paintLive(t) {
  t.frame = 0;
  const el = replyEl(t.i);
  if (!el) return;
  paintReply(el, t.msg, t.i);
  scrollEnd();
}

function repaintSoon(t) {
  if (!t.frame) t.frame = requestAnimationFrame(() => paintLive(t));
}

// The one ending of every turn.
async function endTurn(t) {
  if (t.frame) cancelAnimationFrame(t.frame);
  t.frame = 0;
  if (S.turn === t) S.turn = null;
  setSending(false);
  watchTemp(false);
  t.driver.settle(t);
  keepFailureDetail(t.msg);
  collectArtifacts();
  repaintMsg(t.i);
  renderCtx();
  scrollEnd();
  t.driver.ended(t);
  await saveSession();
  if (t.driver.after) await t.driver.after(t);
}

// A turn whose driver hands over (the cloud, when every provider failed,
// to the local model) leaves without a reply: the next turn asks again,
// carrying the notices.
function dropTurn(t) {
  if (t.frame) cancelAnimationFrame(t.frame);
  if (S.turn === t) S.turn = null;
  setSending(false);
  watchTemp(false);
  const at = S.sess.messages.indexOf(t.msg);
  if (at >= 0) S.sess.messages.splice(at, 1);
  syncMsgs();
}

async function runTurn(driver, retry, notices) {
  if (!driver.take(retry)) return;
  const t = beginTurn(driver, notices);
  try {
    await driver.loop(t);
  } catch (e) {
    t.error = errText(e);
  }
  if (t.handOver) {
    dropTurn(t);
    return send(true, t.handOver);
  }
  await endTurn(t);
}

// Seam. Wrapped by (innermost first): ext/agent.js (a folder session with a
// model that calls tools takes the agent's driver), ext/cloud_view.js (the
// cloud chosen takes the cloud's driver), ext/doc_reading.js (documents that
// do not fit take the reading's driver). `notices`: texts the reply shows
// above itself, carried from a turn that handed over.
function send(retry, notices) {
  if (S.turn) return stop();
  return runTurn(LOCAL_TURN, retry, notices);
}

// Seam (no wrappers): asks the running turn to stop. The stream running is
// cancelled, a write awaiting approval is refused, and the loop starts
// nothing further.
function stop() {
  const t = S.turn;
  if (!t) return;
  t.stopAsked = true;
  if (t.approve) t.approve(false);
  if (t.stream) call('cancel', {id: t.stream}).catch(() => {});
}

function setSending(on) {
  const b = $('#send');
  b.classList.toggle('stop', on);
  b.title = on ? 'Detener' : 'Enviar (Enter)';
}
