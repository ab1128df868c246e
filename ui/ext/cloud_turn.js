// The cloud's turn driver: the providers of the order are tried in turn,
// each failure leaves a notice in the reply, and when all of them failed the
// conversation goes on with a model on this computer. Also the cloud's
// transport for compaction.
'use strict';

const CLOUD_NONE_LEFT =
    'Ningún proveedor tiene cupo ahora. Agrega otra llave en Proveedores o usa un modelo de tu equipo.';
const CLOUD_NONE_ANSWERED = 'Ningún proveedor respondió';
const CLOUD_IMAGE_CHARS = 2000;  // a message with images counts this much text
const CLOUD_TRIM_SHARE = 0.85;
const CLOUD_TPS_MIN_S = 0.2;

// ── Messages for a provider ─────────────────────────────────────────────

function oaMessages(sess, images) {
  return buildMessages(sess).map((m) => {
    if (!images || !m.images || !m.images.length) return {role: m.role, content: m.content};
    const parts = m.images.map(
        (b64) => ({type: 'image_url', image_url: {url: `data:image/jpeg;base64,${b64}`}}));
    return {role: m.role, content: [{type: 'text', text: m.content}, ...parts]};
  });
}

function cloudTokens(list) {
  const chars = list.reduce(
      (n, m) => n + (Array.isArray(m.content) ? CLOUD_IMAGE_CHARS : String(m.content).length), 0);
  return chars / CHARS_PER_TOKEN;
}

// Drops the oldest messages, never the system text, until the estimate
// fits; two messages always stay.
function trimFor(list, limit) {
  if (!limit) return list;
  const out = [...list];
  while (out.length > 2 && cloudTokens(out) > limit * CLOUD_TRIM_SHARE)
    out.splice(out[0].role === 'system' ? 1 : 0, 1);
  return out;
}

// ── One provider's attempt ──────────────────────────────────────────────

function cloudBody(id, model, messages) {
  const body = {model, messages, stream: true, temperature: S.set.temperature};
  if (S.set.numPredict > 0) body.max_tokens = S.set.numPredict;
  if (id !== 'cloudflare' && id !== 'github') body.stream_options = {include_usage: true};
  return body;
}

function onCloudData(t, a, d) {
  if (!d || typeof d !== 'object') return;
  if (d._h) {
    a.rate = d._h;
    return;
  }
  const choice = Array.isArray(d.choices) && d.choices[0];
  const part = (choice && (choice.delta || choice.message)) || {};
  const think = part.reasoning || part.reasoning_content;
  const now = Date.now();
  if (typeof think === 'string' && think) {
    if (!t.thinkStart) t.thinkStart = now;
    t.msg.thinking += think;
    if (!t.msg.content) t.msg.thinkMs = now - t.thinkStart;
  }
  if (typeof part.content === 'string' && part.content) {
    if (!t.firstAt) t.firstAt = now;
    t.msg.content += part.content;
  }
  if (d.usage && typeof d.usage === 'object') t.usage = d.usage;
  repaintSoon(t);
}

function startAttempt(t, id, model) {
  C.inUse = id;
  renderHeader();
  Object.assign(
      t.msg, {model: model.split('/').pop(), provider: PROV[id].name, content: '', thinking: ''});
  delete t.msg.thinkMs;
  t.thinkStart = 0;
  t.firstAt = 0;
  t.usage = null;
  paintLive(t);
}

function failedAlone(t, id, kind, error) {
  const name = PROV[id].name;
  t.msg.error = kind === 'quota' ?
      `${name} llegó a su límite. Elige «Cadena automática» para seguir con otro.` :
      withDetails(`${name}: `, error);
}

// Runs one provider; true when the turn is over (an answer, a stop, an
// error that ends it), false to go on with the next provider.
async function attemptCloud(t, id) {
  const p = PROV[id];
  const model = await resolveModel(id);
  if (t.stopAsked) return true;
  if (!model) {
    t.msg.notices.push(`${p.name} no tiene modelos disponibles.`);
    return false;
  }
  if (t.prev) {
    const why = C.why[t.prev] || C.lastWhy;
    t.msg.notices.push(`${PROV[t.prev].name} no respondió (${why}). Seguí con ${p.name}.`);
  }
  t.prev = id;
  startAttempt(t, id, model);
  // A reading hands its own messages for the request (t.cloudMessages).
  const asked = t.cloudMessages || oaMessages(S.sess, !!p.vision);
  const messages = trimFor(asked, p.maxCtx);
  const a = {rate: null};
  const url = provBase(id) + '/chat/completions';
  const r = await turnStream(
      t, 'cloud_stream', {provider: id, url, body: cloudBody(id, model, messages)},
      (d) => onCloudData(t, a, d));
  if (t.frame) cancelAnimationFrame(t.frame);
  t.frame = 0;
  countUse(id);
  if (r.error === null) return (t.ok = true);
  if (t.stopAsked) return true;
  const kind = classify(r.error);
  C.lastWhy = C.why[id] = CLOUD_FAIL_REASON[kind];
  if (kind === 'other' && t.msg.content) {
    t.msg.error = withDetails('Se cortó la respuesta: ', r.error);
    return true;
  }
  blockFor(id, kind, a.rate ? a.rate.reset : undefined);
  if (kind === 'key') toast(`La llave de ${p.name} no es válida. Revísala en Proveedores.`, 'bad');
  if (t.single) failedAlone(t, id, kind, r.error);
  return t.single;
}

// The one chosen provider is resting after a failure: the reply says why
// and until when, instead of staying empty.
function blockedAlone(t, id) {
  const until = blockEnd(id);
  const why = C.why[id] || CLOUD_FAIL_REASON.quota;
  t.msg.error = `${PROV[id].name} está en pausa (${why}) hasta las ${
      until}. Elige «Cadena automática» para seguir con otro.`;
}

async function tryProviders(t) {
  for (const id of t.order) {
    if (t.stopAsked) return;
    if (!PROV[id]) continue;
    if (blockedNow(id)) {
      if (t.single) blockedAlone(t, id);
      continue;
    }
    t.tried.push(id);
    if (await attemptCloud(t, id)) return;
  }
}

// ── Fall-back to this computer ──────────────────────────────────────────

function fallbackModel() {
  const c = S.set.cloud;
  if (!c.toLocal) return null;
  const chat = S.models.filter(isChat);
  return chat.find((m) => m.name === S.set.lastLocal) || chat[0] || null;
}

function fallbackReasons(tried) {
  if (!tried.length) return 'todos sin cupo por ahora';
  return tried.map((id) => `${PROV[id].name}: ${C.why[id] || 'sin respuesta'}`).join(', ');
}

// Makes a local model current and hands the turn over to it (t.handOver:
// the notice its reply carries); otherwise the reply says why not (no local
// model, or it could not become current).
async function fallBack(t) {
  const local = fallbackModel();
  if (!local) {
    t.msg.error = CLOUD_NONE_LEFT;
    return false;
  }
  toast(`La nube no respondió. Sigo con ${local.name} en tu equipo.`, 'warn');
  C.inUse = '';
  await pickModel(local.name, true);
  // A model that does not fit, or a load already running, leaves the cloud
  // chosen: sending again would come straight back here.
  if (S.current !== local.name || S.switching) {
    t.msg.error = `La nube no respondió y no pude cambiar a ${local.name} en tu equipo.`;
    renderHeader();
    return false;
  }
  t.handOver =
      [`La nube no respondió (${fallbackReasons(t.tried)}). Seguí con ${local.name} en tu equipo.`];
  return true;
}

// ── End of a cloud turn ─────────────────────────────────────────────────

function cloudStats(t) {
  const u = t.usage;
  const tokens =
      u ? Number(u.completion_tokens) || 0 : Math.round(t.msg.content.length / CHARS_PER_TOKEN);
  const secs = t.firstAt ? (Date.now() - t.firstAt) / 1000 : 0;
  t.msg
      .stats = {tps: secs > CLOUD_TPS_MIN_S ? Math.round(tokens / secs) : 0, tokens, where: 'Nube'};
  if (u)
    S.sess.ctx = {prompt: Number(u.prompt_tokens) || 0, eval: Number(u.completion_tokens) || 0};
}

function cloudSettle(t) {
  cloudStats(t);
  S.sess.model = t.msg.provider ? `Nube · ${t.msg.provider}` : 'Nube';
}

// The cloud's loop: the providers of the order in turn, then, when none
// answered, the fall-back to this computer.
async function cloudLoop(t) {
  Object.assign(t, {order: cloudIds(), single: cloudTarget() !== 'auto', tried: [], prev: ''});
  Object.assign(t, {ok: false, firstAt: 0, usage: null});
  await tryProviders(t);
  if (!t.ok && !t.msg.error && !t.stopAsked && !t.single) await fallBack(t);
}

const CLOUD_TURN = {
  take: (retry) => (retry ? takeRetry() : takeComposed()),
  reply: () => ({role: 'assistant', model: '', content: '', thinking: '', notices: []}),
  loop: cloudLoop,
  settle: cloudSettle,
  ended() {
    saveSettings();
    renderModels();
    renderHeader();
  },
};

// ── Compaction through the cloud ────────────────────────────────────────

function deltaText(d) {
  const choice = d && Array.isArray(d.choices) && d.choices[0];
  const c = choice && choice.delta && choice.delta.content;
  return typeof c === 'string' ? c : '';
}

// The cloud's transport for compaction: the first provider of the order
// that answers writes the summary.
async function cloudComplete(messages) {
  const plain = messages.map((m) => ({role: m.role, content: m.content}));
  try {
    for (const id of cloudIds()) {
      if (!PROV[id] || blockedNow(id)) continue;
      const model = await resolveModel(id);
      if (!model) continue;
      let text = '';
      const body = {model, messages: trimFor(plain, PROV[id].maxCtx), stream: true};
      const url = provBase(id) + '/chat/completions';
      const r = await listenStream(
          'cloud_stream', {provider: id, url, body}, (d) => (text += deltaText(d)));
      countUse(id);
      if (r.error === null) return text;
      blockFor(id, classify(r.error));
    }
  } finally {
    saveSettings();
  }
  throw new Error(CLOUD_NONE_ANSWERED);
}

// Compaction asks the cloud when the cloud is chosen.
extend('askSummary', (prev) => function(m, messages) {
  return m && m.cloud ? cloudComplete(messages) : prev(m, messages);
});
