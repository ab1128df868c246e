// Models and memory fit: the computer's budget, the model records, the fit
// of each model, loading and unloading.
'use strict';

// ── Computer and memory budget ──────────────────────────────────────────

function budgetFor(h) {
  const vram = h.gpu ? h.gpu.vram_total_mb * MB : 0;
  const ram = h.ram_total_mb * MB;
  const gpuBudget = Math.max(0, vram - 2 * GB);
  const ramBudget = Math.min(8 * GB, 0.3 * ram);
  return {gpuBudget, ramBudget, max: gpuBudget + ramBudget, threads: Math.max(1, h.cores - 2)};
}

async function measure() {
  const before = JSON.stringify(S.limits);
  try {
    S.hw = await call('sys_info');
    S.limits = budgetFor(S.hw);
  } catch {
    // The probe always answers; should it not, the last reading stands.
  }
  renderHw();
  renderVram();
  // Fit follows the budget: models listed before the first measurement get
  // theirs now; an unchanged budget leaves the picker alone. Before the first
  // list the picker is not drawn at all (an empty one would offer the first
  // model of a computer that has several).
  if (S.lastPoll && JSON.stringify(S.limits) !== before) renderModels();
}

// ── Model records ───────────────────────────────────────────────────────

const displayName = (full) => String(full).replace(/:latest$/, '');
const hasCap = (m, cap) => !!m && Array.isArray(m.caps) && m.caps.includes(cap);
const isChat = (m) => hasCap(m, 'completion');
const canThink = (m) => hasCap(m, 'thinking');
const canSee = (m) => hasCap(m, 'vision');
const spills = (l) => l.size_vram < l.size;

// Seam: the chosen model's record. Wrapped by ext/cloud_view.js (the
// cloud's stand-in record).
function curModel() { return S.models.find((m) => m.name === S.current); }

function loadedInfo(name) { return S.loaded.find((l) => displayName(l.name) === name); }

function sessCtx() { return (S.sess && S.sess.numCtx) || S.set.numCtx; }

function keepAlive() { return S.set.keepAlive === '-1' ? -1 : S.set.keepAlive; }

// Picks from model_info the value of the first key, in reply order, that
// ends with the suffix.
function infoValue(info, suffix, fallback) {
  const key = Object.keys(info).find((k) => k.endsWith(suffix));
  return key === undefined ? fallback : info[key];
}

// Bytes of key-value cache per token: two bytes per cached value. Lists
// (per-layer values) or other non-numbers make the cost unknown, so 0.
function kvBytes(info) {
  const layers = infoValue(info, '.block_count', 0);
  const heads = infoValue(info, '.attention.head_count', 1);
  const kvHeads =
      infoValue(info, '.attention.head_count_kv', infoValue(info, '.attention.head_count', 0));
  const emb = infoValue(info, '.embedding_length', 0);
  const kLen = infoValue(info, '.attention.key_length', emb / heads);
  const vLen = infoValue(info, '.attention.value_length', emb / heads);
  const parts = [layers, kvHeads, kLen, vLen];
  if (!parts.every((v) => typeof v === 'number')) return 0;
  const kv = layers * kvHeads * (kLen + vLen) * 2;
  return Number.isFinite(kv) ? kv : 0;
}

async function showModel(full, digest) {
  if (S.info[digest]) return S.info[digest];
  const reply = await api('POST', '/api/show', {model: full});
  const info = (reply && reply.model_info) || {};
  let caps = Array.isArray(reply && reply.capabilities) ? reply.capabilities : ['completion'];
  // Instruct versions of thinking families answer without thinking.
  if (/instruct/i.test(full)) caps = caps.filter((c) => c !== 'thinking');
  const details = (reply && reply.details) || {};
  const result = {
    caps,
    ctxMax: infoValue(info, '.context_length', 0),
    kv: kvBytes(info),
    family: details.family || '',
    params: details.parameter_size || '',
  };
  S.info[digest] = result;
  return result;
}

// Details of a model that could not be asked about: for this refresh only
// a chat model of unknown context and cache cost.
const unknownDetails = () => ({caps: ['completion'], ctxMax: 0, kv: 0, family: '', params: ''});

// Questions about model files not answered yet, per digest: refreshes that
// overlap share one question instead of asking the same file again.
const detailQuestions = new Map();

function detailsOf(full, digest) {
  if (!detailQuestions.has(digest)) {
    const question = showModel(full, digest).finally(() => detailQuestions.delete(digest));
    detailQuestions.set(digest, question);
  }
  return detailQuestions.get(digest).catch(unknownDetails);
}

// A record shown before its details answered, mapped to the promise that
// fills it in: whoever needs the details (a load) waits for that.
const recordReady = new WeakMap();

// What a model file not yet described shows meanwhile: the details its
// name had in the list so far (a model pulled again keeps them until the
// new ones answer), else a chat model waiting for its details.
function provisionalDetails(full) {
  const prev = S.models.find((m) => m.full === full && !m.pending);
  if (!prev) return {...unknownDetails(), pending: true};
  const {caps, ctxMax, kv, family, params} = prev;
  return {caps, ctxMax, kv, family, params};
}

let detailPaint = 0;

function fillRecord(rec, details) {
  Object.assign(rec, details);
  delete rec.pending;
  // Answers come in bursts: one repaint serves all that arrived together.
  if (S.models.includes(rec) && !detailPaint) {
    detailPaint = setTimeout(() => {
      detailPaint = 0;
      renderModels();
    }, 0);
  }
}

function sortRecords(records) {
  return records.sort((a, b) => isChat(b) - isChat(a) || a.size - b.size);
}

// Records in list order with what is known now, and those of them still
// waiting for their details.
function startRecords(list) {
  const firstOfDigest = new Map();
  const unknown = [];
  const records = list.map((t) => {
    const rec = {name: displayName(t.name), full: t.name, size: t.size, digest: t.digest};
    if (firstOfDigest.has(t.digest))
      rec.alias = firstOfDigest.get(t.digest);
    else
      firstOfDigest.set(t.digest, rec.name);
    const known = knownDetails(t.digest);
    if (known) return Object.assign(rec, known);
    unknown.push(rec);
    return Object.assign(rec, provisionalDetails(t.name));
  });
  return {records, unknown};
}

// Each record is filled in place as its answer comes. The questions go out
// once `when` resolves; a load waiting for a record waits for that too.
function askDetails(records, when) {
  return records.map((rec) => {
    const ready = when.then(() => detailsOf(rec.full, rec.digest)).then((d) => fillRecord(rec, d));
    recordReady.set(rec, ready);
    return ready;
  });
}

// Resolves once the page has painted what was just drawn, or after a short
// wait in a window that paints nothing (hidden or minimized).
function afterPaint() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, 100);
  });
}

async function modelRecords(tags) {
  // Shortest names first, so an alias always points at the shortest name.
  const list = [...((tags && tags.models) || [])].sort((a, b) => a.name.length - b.name.length);
  const {records, unknown} = startRecords(list);
  if (unknown.length) {
    // Details are asked for all model files at once, each file once: asked
    // one after another, a first start with many models waits a round trip
    // each. Sending sixty questions takes the page a frame's worth of work,
    // so they go out after the picker has painted what the list tells; rows
    // keep this order while the details fill them in.
    const answers = askDetails(unknown, afterPaint());
    S.models = sortRecords([...records]);
    renderModels();
    await Promise.all(answers);
  }
  saveModelCache(list);
  return sortRecords(records);
}

// The server's list and loaded models as the last refresh rendered them. A
// poll (`poll` true: the timer, the window regaining focus) that brings
// nothing new leaves the screen alone: rebuilding identical regions still
// repaints them, and an idle window would redraw itself every few seconds.
let shownModels = '';

// The list and the loaded models, asked together.
const askServer = () => Promise.all([api('GET', '/api/tags'), api('GET', '/api/ps')]);

// With the settings in the page the server is known while the rest of the
// page still loads: the first refresh's questions go out now, and it takes
// their answers unless the server changed in between.
let firstQuestions = settingsKnown ? {host: S.set.host, answers: askServer()} : null;
firstQuestions?.answers.catch(() => {});

function serverAnswers() {
  const early = firstQuestions;
  firstQuestions = null;
  return early && early.host === S.set.host ? early.answers : askServer();
}

// Settles once the first refresh has answered or failed: start-up steps
// that need the model list wait on it.
let modelsLoaded;
const modelsReady = new Promise((resolve) => {
  modelsLoaded = resolve;
});

// Seam: asks the server for its models and draws them. Wrapped by
// ext/ollama_setup.js (whether the server answered, and the local check
// when it did not).
async function refreshModels(force, poll = false) {
  try {
    const [[tags, ps]] = await Promise.all([serverAnswers(), modelCacheReady()]);
    S.loaded = (ps && ps.models) || [];
    const before = S.models.map((m) => m.name);
    const records = await modelRecords(tags);
    const after = records.map((m) => m.name);
    S.models = records;
    S.lastPoll = Date.now();
    if ((force || before.join('\n') !== after.join('\n')) && before.length) {
      after.filter((n) => !before.includes(n)).forEach((n) => toast(`${n} ya está disponible`));
    }
    $('#box').classList.remove('offline');
    // When a loaded model unloads is not shown, and may move on every poll.
    const shown = JSON.stringify([records, S.loaded], (k, v) => (k === 'expires_at' ? 0 : v));
    const nothingNew = shown === shownModels;
    shownModels = shown;
    if (poll && nothingNew) return modelsLoaded();
  } catch {
    shownModels = '';
    $('#pSub').textContent = 'Ollama no responde';
    $('#pDot').className = 'dot bad';
    $('#box').classList.add('offline');
  }
  modelsLoaded();
  renderModels();
  renderHeader();
}

// ── Memory fit ──────────────────────────────────────────────────────────

function estimate(m, ctx) { return m.size + m.kv * ctx + 0.5 * GB; }

// Seam: how a model fits this computer with the wanted context. Wrapped by
// ext/cloud_view.js (a cloud model always fits).
function fit(m, want) { return fitWithin(m, want, S.set.protect ? S.limits : null); }

// The fit against the given limits (null: none, everything fits freely).
function fitWithin(m, want, L) {
  let ctx = Math.min(want, m.ctxMax || CTX_CAP);
  if (!L) return {ctx, state: 'free', est: estimate(m, ctx)};
  const orig = ctx;
  while (estimate(m, ctx) > L.max && ctx > CTX_FLOOR)
    ctx = Math.max(CTX_FLOOR, Math.floor(ctx / 2));
  const est = estimate(m, ctx);
  if (est > L.max) return {ctx, state: 'block', est};
  const reduced = ctx < orig;
  const state = est <= L.gpuBudget ? (reduced ? 'adj' : 'ok') : reduced ? 'adjslow' : 'slow';
  return {ctx, state, est, orig};
}

const tagHtml = (cls, text) => `<span class="tag${cls ? ' ' + cls : ''}">${esc(text)}</span>`;

function fitTag(f) {
  switch (f.state) {
    case 'free':
      return S.set.protect ? '' : tagHtml('blk', 'Sin límite: riesgo');
    case 'adj':
      return tagHtml('adj', `Contexto ajustado a ${fmt(f.ctx)}`);
    case 'slow':
      return tagHtml('adj', 'Más lento: parte en RAM');
    case 'adjslow':
      return tagHtml('adj', `Ajustado a ${fmt(f.ctx)} · parte en RAM`);
    case 'block':
      return tagHtml('blk', 'No cabe en tu equipo');
    default:
      return '';
  }
}

function tagsFor(m) {
  if (!isChat(m)) return ['Solo embeddings'];
  const tags = [];
  if (canThink(m)) tags.push('Razona');
  if (canSee(m)) tags.push('Visión');
  if (/code/i.test(m.name)) tags.push('Código');
  if (hasCap(m, 'tools')) tags.push('Herramientas');
  if (m.params) tags.push(m.params);
  return tags;
}

// The context this model gets in the open session, as the memory allows.
function fitCtx(m) { return fit(m, sessCtx()).ctx; }

function opts(m) {
  const o = {num_ctx: fitCtx(m), temperature: S.set.temperature};
  if (S.set.numPredict > 0) o.num_predict = S.set.numPredict;
  if (S.set.protect && S.limits) o.num_thread = S.limits.threads;
  return o;
}

// ── Loading and unloading ───────────────────────────────────────────────

function unloadModel(full) {
  return api('POST', '/api/generate', {model: full, keep_alive: 0}).catch(() => {});
}

async function waitUnloaded(names, limit = UNLOAD_WAIT_MS) {
  const end = Date.now() + limit;
  while (Date.now() < end) {
    let running = [];
    try {
      running = ((await api('GET', '/api/ps')) || {}).models || [];
    } catch {
      // An unanswering server counts as one with nothing loaded.
    }
    if (!running.some((r) => names.includes(r.name))) return true;
    await sleep(400);
  }
  return false;
}

function showLoading(name) {
  $('#pName').textContent = name;
  $('#pDot').className = 'dot load';
  $('#pSub').textContent = 'Cargando…';
}

async function pickModel(name, silent) {
  const m = S.models.find((x) => x.name === name);
  // A row shown before its details answered waits for them: the fit and
  // the options depend on them.
  if (m && m.pending) await recordReady.get(m);
  if (!m || !isChat(m) || S.switching) return;
  if (fit(m, sessCtx()).state === 'block') {
    toast(`${name} no cabe en tu equipo con la protección activa`, 'bad');
    return;
  }
  hidePops();
  S.current = name;
  S.set.lastModel = name;
  saveSettings();
  if (S.sess) S.sess.model = name;
  S.switching = true;
  showLoading(name);
  renderHeader();
  const started = performance.now();
  try {
    const others = S.loaded.map((l) => l.name).filter((n) => displayName(n) !== name);
    for (const full of others) await unloadModel(full);
    if (others.length) await waitUnloaded(others);
    await api('POST', '/api/generate', {model: m.full, keep_alive: keepAlive(), options: opts(m)});
    S.switching = false;
    await refreshModels();
    await measure();
    if (silent) return;
    const secs = dec1((performance.now() - started) / 1000);
    const off = others.map(displayName).join(', ');
    toast(
        others.length ? `${off} apagado · ${name} listo en ${secs} s` :
                        `${name} listo en ${secs} s`);
  } catch (e) {
    S.switching = false;
    toast(`No pude cargar ${name}: ${errText(e)}`, 'bad');
    refreshModels();
  }
}

async function unloadAll() {
  hidePops();
  const names = S.loaded.map((l) => l.name);
  for (const full of names) await unloadModel(full);
  await waitUnloaded(names);
  await refreshModels();
  await measure();
  toast('Todos los modelos apagados. Memoria libre.');
}
