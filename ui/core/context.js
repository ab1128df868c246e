// The model's context: the meter in the header, compaction into a summary,
// clearing, and the temperature guard during a reply.
'use strict';

const RING_LEN = 47.1;  // the ring's dash length: its circumference
const TEMP_EVERY_MS = 5000;
const SUMMARY_ASK =
    'Resume esta conversación en español en menos de 250 palabras: decisiones, datos importantes y lo que falta. Solo el resumen.';

// ── Temperature guard ───────────────────────────────────────────────────

function watchTemp(on) {
  clearInterval(S.guard);
  S.guard = 0;
  if (on && S.set.protect) S.guard = setInterval(readTemp, TEMP_EVERY_MS);
}

async function readTemp() {
  let h;
  try {
    h = await call('sys_info');
  } catch {
    return;  // a failed reading is skipped; the next one comes in 5 s
  }
  S.hw = h;
  renderVram();
  const id = S.turn && S.turn.stream;
  if (!h.gpu || h.gpu.temp_c < TEMP_LIMIT || !id || S.guardCut === id) return;
  S.guardCut = id;
  call('cancel', {id}).catch(() => {});
  toast(`Detuve la respuesta: la tarjeta llegó a ${h.gpu.temp_c} °C. Espera a que baje.`, 'bad');
}

// ── Compaction and clearing ─────────────────────────────────────────────

// Stores the session and redraws what its context changes.
async function contextChanged(text) {
  const saved = saveSession();
  renderMsgs();
  renderCtx();
  toast(text);
  await saved;
}

// Seam: the transport of compaction, the summary's text for the messages
// (rejects on failure). Wrapped by ext/cloud_turn.js (the cloud's).
async function askSummary(m, messages) {
  const body = {model: m.full, messages, stream: false};
  if (canThink(m)) body.think = false;
  body.options = opts(m);
  body.keep_alive = keepAlive();
  const reply = await api('POST', '/api/chat', body);
  return String((reply && reply.message && reply.message.content) || '');
}

// Seam: the messages the summary is written from, the request last, for
// the model `m` that writes it. Wrapped by ext/doc_summary.js (documents
// that do not fit go as a mention and the notes a reading took).
function summaryMessages(sess, m) {
  return [...buildMessages(sess), {role: 'user', content: SUMMARY_ASK}];
}

// Seam: compaction, whichever model writes the summary (see askSummary and
// summaryMessages); `auto`: by itself, past the share CTX_FULL. Wrapped by
// ext/doc_summary.js (not by itself when only documents fill the context).
async function summarize(auto) {
  hidePops();
  if (S.compacting) return;
  const m = curModel();
  const sess = S.sess;
  if (!m || !sess || sess.messages.length < 2 || S.turn)
    return toast('Aún no hay nada que resumir', 'warn');
  toast(
      auto ? 'Contexto casi lleno: compactando la conversación…' : 'Compactando la conversación…',
      'warn');
  // The cut is the length when the request leaves: whatever is sent while
  // the summary is written stays in the history after it.
  const cut = sess.messages.length;
  if (cut <= (sess.cut || 0)) return toast('Aún no hay nada que compactar', 'warn');
  const messages = summaryMessages(sess, m);
  S.compacting = true;
  let text;
  try {
    text = await askSummary(m, messages);
  } catch (e) {
    return toast(`No pude compactar: ${errText(e)}`, 'bad');
  } finally {
    S.compacting = false;
  }
  sess.summary = ((sess.summary ? sess.summary + '\n' : '') + text).trim();
  sess.cut = cut;
  sess.ctx = {prompt: Math.round(sess.summary.length / CHARS_PER_TOKEN), eval: 0};
  await contextChanged('Listo. Sigues con el contexto casi libre.');
}

function clearCtx() {
  hidePops();
  const sess = S.sess;
  if (!sess || !sess.messages.length || S.turn || S.compacting) return;
  sess.summary = '';
  sess.cut = sess.messages.length;
  sess.ctx = {prompt: 0, eval: 0};
  return contextChanged('Contexto limpio. La conversación sigue a la vista.');
}

// ── Context meter ───────────────────────────────────────────────────────

// Seam: the estimated parts of the context in use, in tokens; `over`, when
// set, says why the next message does not fit (the ring shows full). Wrapped
// by ext/documents.js (attachments waiting in the composer count),
// ext/doc_reading.js (documents a reading left out count again, and those
// read by parts fill the ring).
function ctxParts(sess, max) {
  const ctx = (sess && sess.ctx) || {};
  const prompt = Number(ctx.prompt) || 0;
  const resp = Number(ctx.eval) || 0;
  const used = prompt + resp;
  const summary = (sess && sess.summary) || '';
  const sys = Math.round((String(S.set.system).length + summary.length) / CHARS_PER_TOKEN);
  return {
    used,
    sys: Math.min(sys, used),
    hist: Math.max(0, prompt - sys),
    resp,
    free: Math.max(0, max - used)
  };
}

// The meter's parts as ctxParts names them; the bar shows all but the free
// part.
const CTX_PARTS = [
  {key: 'sys', label: 'Instrucciones y resumen', color: '#8e8e93'},
  {key: 'hist', label: 'Historial y adjuntos', color: 'var(--acc)'},
  {key: 'resp', label: 'Última respuesta', color: '#5e5ce6'},
  {key: 'free', label: 'Libre', color: 'var(--line2)'},
];

function renderCtxParts(part, max) {
  const segment = (c) =>
      `<i style="width:${(part[c.key] / max) * 100}%;background:${c.color}"></i>`;
  $('#ctxBar').innerHTML = CTX_PARTS.slice(0, 3).map(segment).join('');
  const row = (c) => `<div><i style="background:${c.color}"></i><span>${
      c.label}</span><span class="mono">${fmt(part[c.key])}</span></div>`;
  $('#ctxRows').innerHTML = CTX_PARTS.map(row).join('');
}

function renderCtx() {
  const m = curModel();
  const max = (m ? fitCtx(m) : sessCtx()) || 1;
  const part = ctxParts(S.sess, max);
  const p = part.over ? 1 : Math.min(1, part.used / max);
  $('#ctxUsed').textContent = $('#ctxUsed2').textContent = fmt(part.used);
  $('#ctxMax').textContent = $('#ctxMax2').textContent = fmt(max);
  const arc = $('#ringArc');
  arc.setAttribute('stroke-dashoffset', String(RING_LEN * (1 - p)));
  arc.style.stroke = p > CTX_FULL ? 'var(--warn)' : '';
  renderCtxParts(part, max);
  $('#ctxBtn').title = part.over || 'Contexto usado';
  $('#ctxNote').textContent = part.over || (S.set.autoCompact ?
      'Al llegar al 85 % compacto la conversación sola para que sigas sin perder el hilo.' :
      'Compactar resume lo anterior. Limpiar hace que el modelo lo olvide; la conversación sigue a la vista.');
}

function bindContext() {
  on('#summarize', 'click', () => summarize(false));
  on('#clearCtx', 'click', () => clearCtx());
  on('#ctxBtn', 'click', (e) => togglePop($('#ctxpop'), e));
}
