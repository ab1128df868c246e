// Interface logic of the page: state, settings, models and memory fit,
// composer. Every function that the extension script (fase2.js) may wrap is a
// global function declaration, and the core always calls it by that name at
// the time of the call, never through a reference kept earlier.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const TEMP_LIMIT = 83;
const THINK_BUDGET = [0, 1024, 3072, 8192];
const CTX_STEPS = [4096, 8192, 16384, 32768, 65536, 131072];
const GB = 1024 ** 3;
const MB = 1048576;
const COMMUNITY_URL = '';
const SUPPORT_URL = '';

const CTX_CAP = 131072;  // context assumed when the server tells none
const CTX_FLOOR = 2048;  // fitting never halves the context below this
const IMG_SIDE = 1344;   // longer side of an attached image, in pixels
const IMG_MAX_BYTES = 20 * MB;
const IMG_PER_PICK = 4;
const TEXT_MAX_BYTES = 200 * 1024;
const TOAST_MS = 3200;
const UNLOAD_WAIT_MS = 15000;

const DEFAULTS = {
  host: 'http://127.0.0.1:11434',
  keepAlive: '30m',
  poll: true,
  theme: 'auto',
  numCtx: 8192,
  temperature: 0.7,
  numPredict: -1,
  think: 2,
  protect: true,
  autoCompact: true,
  system: 'Responde siempre en español, claro y breve. Si escribes código, explícalo en una línea.',
  lastModel: '',
  alwaysThinks: {},
};

// ── State ───────────────────────────────────────────────────────────────

const S = {
  set: structuredClone(DEFAULTS),
  models: [],
  info: {},
  loaded: [],
  hw: null,
  limits: null,
  current: '',
  switching: false,
  index: [],
  sess: null,
  streamId: null,
  lastPoll: 0,
  art: {list: [], sel: 0, view: 'v'},
  attach: {images: [], files: []},
};

// ── Utilities ───────────────────────────────────────────────────────────

const $ = (sel) => document.querySelector(sel);
const $$ = (sel) => [...document.querySelectorAll(sel)];
const esc = (text) => MD.esc(text);

function fmt(n) { return (Number(n) || 0).toLocaleString('es-CO'); }

// One decimal with a decimal comma, as sizes and seconds are shown.
function dec1(n) { return n.toFixed(1).replace('.', ','); }

function gbTxt(bytes) {
  const b = Number(bytes) || 0;
  return b < GB ? `${Math.round(b / MB)} MB` : `${dec1(b / GB)} GB`;
}

function uid() { return Date.now().toString(36) + Math.random().toString(36).slice(2, 7); }

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// The bridge rejects with the error text itself; anything else is reduced
// to its message so that toasts always read as plain text.
function errText(e) {
  if (typeof e === 'string') return e;
  return (e && e.message) || String(e);
}

function call(cmd, args = {}) { return window.bridge.invoke(cmd, args); }

let toastTimer = 0;
function toast(text, kind = 'ok') {
  const dot = kind === 'ok' ? 'dot ok' : kind === 'warn' ? 'dot load' : 'dot bad';
  $('#toastTxt').textContent = text;
  $('#toastDot').className = dot;
  $('#toast').classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => $('#toast').classList.remove('show'), TOAST_MS);
}

function api(method, path, body) {
  return call('api', {host: S.set.host, method, path, body: body === undefined ? null : body});
}

function ask(title, text, yes = 'Aceptar') {
  $('#askT').textContent = title;
  $('#askP').textContent = text;
  $('#askYes').textContent = yes;
  $('#ask').classList.add('show');
  return new Promise((resolve) => {
    const answer = (value) => () => {
      $('#askYes').onclick = null;
      $('#askNo').onclick = null;
      $('#ask').classList.remove('show');
      resolve(value);
    };
    $('#askYes').onclick = answer(true);
    $('#askNo').onclick = answer(false);
  });
}

function saveSettings() {
  return call('store_write', {rel: 'ajustes.json', value: S.set}).catch(() => {});
}

function hidePops() { $$('.pop').forEach((p) => p.classList.remove('show')); }

function togglePop(pop, e) {
  e.stopPropagation();
  const wasOpen = pop.classList.contains('show');
  hidePops();
  if (!wasOpen) pop.classList.add('show');
}

// ── Theme ───────────────────────────────────────────────────────────────

const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');

function applyTheme() {
  const t = S.set.theme;
  const dark = t === 'dark' || (t === 'auto' && darkQuery.matches);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
  $$('#themeSeg [data-t]').forEach((b) => b.classList.toggle('on', b.dataset.t === t));
}

// ── Settings sheet: fields ──────────────────────────────────────────────

function openSettings(pane = 'general') {
  hidePops();
  $('#scrim').classList.add('show');
  showPane(pane);
}

function closeSettings() { $('#scrim').classList.remove('show'); }

function showPane(name) {
  $$('#snav [data-p], .pane[data-p]')
      .forEach((el) => el.classList.toggle('on', el.dataset.p === name));
  if (name === 'rend') {
    renderHw();
    renderModels();
  }
}

function showCtxStep(i) {
  $('#ctxR').value = i;
  $('#ctxV').textContent = fmt(CTX_STEPS[i]);
}

function showTemperature() {
  $('#tR').value = Math.round(S.set.temperature * 10);
  $('#tV').textContent = dec1(S.set.temperature);
}

function fillSettings() {
  $$('[data-set]').forEach((el) => {
    const value = String(S.set[el.dataset.set] ?? '');
    el.value = value;
    // A list whose setting matches none of its options shows blank.
    if (el.tagName === 'SELECT' && el.value !== value) el.selectedIndex = -1;
  });
  $$('[data-sw]').forEach((el) => el.classList.toggle('off', !S.set[el.dataset.sw]));
  showCtxStep(Math.max(0, CTX_STEPS.indexOf(S.set.numCtx)));
  showTemperature();
  setProtUI();
  applyTheme();
}

function setProtUI() {
  const on = S.set.protect;
  $('#protSw').classList.toggle('off', !on);
  $('#hero').classList.toggle('off', !on);
  $('#heroT').textContent = on ? 'Protección activa' : 'Protección desactivada';
  $('#heroS').textContent = on ? 'Recomendado. Los límites se ajustan solos a tu equipo.' :
                                 'Sin límites. Tu equipo puede congelarse o sufrir daños.';
  $('#heroMark').innerHTML =
      on ? '<path d="M5.6 8.1l1.7 1.7 3.1-3.3"/>' : '<path d="M8 4.8v3.6M8 10.9v.1"/>';
  $('#limForm').classList.toggle('lockd', !on);
  const foot = $('#protFoot');
  const dot = foot.querySelector('.dot');
  if (dot) dot.className = on ? 'dot ok' : 'dot bad';
  const label = foot.querySelector('span:not(.dot)');
  if (label) label.textContent = on ? 'Protección activa' : 'Sin protección';
}

function normalHost(text) {
  const host = text.trim().replace(/\/$/, '');
  return host || DEFAULTS.host;
}

function onSettingChange(el) {
  const key = el.dataset.set;
  if (key === 'numPredict')
    S.set[key] = Number(el.value);
  else if (key === 'host')
    el.value = S.set[key] = normalHost(el.value);
  else
    S.set[key] = el.value;
  saveSettings();
  if (key === 'host') refreshModels(true);
}

function onCtxSlider() {
  const i = Number($('#ctxR').value);
  S.set.numCtx = CTX_STEPS[i];
  showCtxStep(i);
  if (S.sess && !S.sess.messages.length) S.sess.numCtx = S.set.numCtx;
  saveSettings();
  renderModels();
  renderCtx();
}

function onTempSlider() {
  S.set.temperature = Number($('#tR').value) / 10;
  showTemperature();
  saveSettings();
}

// ── Sessions ────────────────────────────────────────────────────────────

function newSession() {
  const now = Date.now();
  return {
    id: uid(),
    title: 'Nueva sesión',
    model: S.current,
    created: now,
    updated: now,
    numCtx: S.set.numCtx,
    messages: [],
    cut: 0,
    summary: '',
    ctx: {prompt: 0, eval: 0},
  };
}

async function loadIndex() {
  try {
    const list = await call('store_read', {rel: 'indice.json'});
    S.index = Array.isArray(list) ? list : [];
  } catch {
    S.index = [];
  }
  renderSessions();
}

// The session list, the conversation, the artifacts, the context meter and
// the turn itself belong to the parts of the page still to be written; these
// keep their names and call sites so that start-up already runs through them.
function renderSessions() {}
function renderMsgs() {}
function collectArtifacts() {}
function renderCtx() {}
function send() {}
function stop() {
  if (S.streamId) call('cancel', {id: S.streamId}).catch(() => {});
}
function startNew() {
  if (S.streamId) return;
  S.sess = newSession();
  renderSessions();
  collectArtifacts();
  renderMsgs();
  renderHeader();
  $('#ta').focus();
}

// ── Computer and memory budget ──────────────────────────────────────────

function budgetFor(h) {
  const vram = h.gpu ? h.gpu.vram_total_mb * MB : 0;
  const ram = h.ram_total_mb * MB;
  const gpuBudget = Math.max(0, vram - 2 * GB);
  const ramBudget = Math.min(8 * GB, 0.3 * ram);
  return {gpuBudget, ramBudget, max: gpuBudget + ramBudget, threads: Math.max(1, h.cores - 2)};
}

async function measure() {
  try {
    S.hw = await call('sys_info');
    S.limits = budgetFor(S.hw);
  } catch {
    // The probe always answers; should it not, the last reading stands.
  }
  renderHw();
  renderVram();
}

// ── Model records ───────────────────────────────────────────────────────

const displayName = (full) => String(full).replace(/:latest$/, '');
const hasCap = (m, cap) => !!m && Array.isArray(m.caps) && m.caps.includes(cap);
const isChat = (m) => hasCap(m, 'completion');
const canThink = (m) => hasCap(m, 'thinking');
const canSee = (m) => hasCap(m, 'vision');
const spills = (l) => l.size_vram < l.size;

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

async function modelRecords(tags) {
  // Shortest names first, so an alias always points at the shortest name.
  const list = [...((tags && tags.models) || [])].sort((a, b) => a.name.length - b.name.length);
  // Details are asked for all model files at once, each file once: asked one
  // after another, a first start with many models waits a round trip each.
  const asked = new Map();
  for (const t of list) {
    if (!asked.has(t.digest))
      asked.set(t.digest, showModel(t.name, t.digest).catch(unknownDetails));
  }
  const firstOfDigest = new Map();
  const records = [];
  for (const t of list) {
    const details = await asked.get(t.digest);
    const rec =
        {name: displayName(t.name), full: t.name, size: t.size, digest: t.digest, ...details};
    if (firstOfDigest.has(t.digest))
      rec.alias = firstOfDigest.get(t.digest);
    else
      firstOfDigest.set(t.digest, rec.name);
    records.push(rec);
  }
  return records.sort((a, b) => isChat(b) - isChat(a) || a.size - b.size);
}

async function refreshModels(force) {
  try {
    const [tags, ps] = await Promise.all([api('GET', '/api/tags'), api('GET', '/api/ps')]);
    S.loaded = (ps && ps.models) || [];
    const records = await modelRecords(tags);
    const before = S.models.map((m) => m.name);
    const after = records.map((m) => m.name);
    S.models = records;
    S.lastPoll = Date.now();
    if ((force || before.join('\n') !== after.join('\n')) && before.length) {
      after.filter((n) => !before.includes(n)).forEach((n) => toast(`${n} ya está disponible`));
    }
    $('#box').classList.remove('offline');
  } catch {
    $('#pSub').textContent = 'Ollama no responde';
    $('#pDot').className = 'dot bad';
    $('#box').classList.add('offline');
  }
  renderModels();
  renderHeader();
}

// ── Memory fit ──────────────────────────────────────────────────────────

function estimate(m, ctx) { return m.size + m.kv * ctx + 0.5 * GB; }

function fit(m, want) {
  let ctx = Math.min(want, m.ctxMax || CTX_CAP);
  const L = S.limits;
  if (!S.set.protect || !L) return {ctx, state: 'free', est: estimate(m, ctx)};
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

function opts(m) {
  const o = {num_ctx: fit(m, sessCtx()).ctx, temperature: S.set.temperature};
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

// ── Rendering: picker, model table, fit table ───────────────────────────

const CHECK_SVG = '<svg class="chk" viewBox="0 0 16 16"><path d="M3.5 8.5l3 3 6-7"/></svg>';

function pickerRow(m, want) {
  const chat = isChat(m);
  const f = chat ? fit(m, want) : null;
  const cur = m.name === S.current;
  const dis = !chat || f.state === 'block';
  const title = !dis ? '' :
      chat           ? 'No cabe en tu equipo con la protección activa' :
                       'No sirve para chatear';
  const tags = tagsFor(m).map((t) => tagHtml('', t)).join('') + (chat ? fitTag(f) : '');
  const on = !!loadedInfo(m.name);
  return `<button class="mrow${cur ? ' cur' : ''}${dis ? ' dis' : ''}" data-m="${esc(m.name)}"` +
      `${title ? ` title="${title}"` : ''}>${cur ? CHECK_SVG : '<span class="chk"></span>'}` +
      `<span class="mmain"><span class="mname">${esc(m.name)}</span>` +
      `<span class="mtags">${tags}</span></span>` +
      `<span class="mside"><span class="${on ? 'mon' : 'moff'}">${
             on ? 'Cargado' : 'Apagado'}</span>` +
      `<span class="msize mono">${gbTxt(m.size)}</span></span></button>`;
}

function modelTableRow(m) {
  const on = !!loadedInfo(m.name);
  const sub = m.alias ? `Mismo archivo que ${esc(m.alias)}` : tagsFor(m).map(esc).join(' · ');
  const use =
      isChat(m) ? `<a class="lnk" data-load="${esc(m.name)}">${on ? 'Apagar' : 'Usar'}</a>` : '';
  return `<div class="trow"><span class="dot${on ? ' ok' : ''}"></span>` +
      `<div class="tmain"><div class="mono">${esc(m.name)}</div><div class="tsub">${
             sub}</div></div>` +
      `<span class="tsize mono">${gbTxt(m.size)}</span>${use}` +
      `<a class="lnk bad" data-del="${esc(m.full)}">Eliminar</a></div>`;
}

const FIT_LABELS = {
  ok: ['okc', 'Corre bien'],
  free: ['blk', 'Sin límite'],
  adj: ['adj', 'Ajustado'],
  slow: ['adj', 'Más lento: parte en RAM'],
  adjslow: ['adj', 'Ajustado · parte en RAM'],
  block: ['blk', 'No cabe'],
};

function fitTableRow(m, want) {
  const f = fit(m, Math.min(m.ctxMax || want, Math.max(want, 8192)));
  const lowered = f.orig && f.ctx < f.orig;
  const note = lowered ?
      `<div class="tsub">Contexto bajado de ${fmt(f.orig)} a ${fmt(f.ctx)} para que quepa</div>` :
      '';
  const [cls, label] = FIT_LABELS[f.state];
  return `<div class="trow"><div class="tmain"><div class="mono">${esc(m.name)}</div>${
             note}</div>` +
      `<span class="tsize mono">${gbTxt(f.est)}</span>${tagHtml(cls, label)}</div>`;
}

function renderModels() {
  const want = sessCtx();
  const shown = S.models.filter((m) => !m.alias);
  $('#mlist').innerHTML = shown.length ?
      shown.map((m) => pickerRow(m, want)).join('') :
      '<div class="mempty">No encontré modelos. Descarga uno desde Configuración.</div>';
  $('#mtable').innerHTML = S.models.map(modelTableRow).join('');
  $('#fitTable').innerHTML = shown.filter(isChat).map((m) => fitTableRow(m, want)).join('');
}

// ── Rendering: header, hardware, video memory ───────────────────────────

function renderPickerStatus(m) {
  if (!m) {
    $('#pName').textContent = S.models.length ? 'Elige un modelo' : 'Sin modelos';
    if (!$('#box').classList.contains('offline')) {
      $('#pSub').textContent = '';
      $('#pDot').className = 'dot';
    }
    return;
  }
  if (S.switching) return;
  const l = loadedInfo(m.name);
  $('#pName').textContent = m.name;
  $('#pDot').className = l ? 'dot ok' : 'dot';
  $('#pSub').textContent = !l ? 'Apagado' : spills(l) ? 'Cargado · parte en RAM' : 'Cargado';
}

const ALWAYS_THINKS_TITLE = 'Este modelo siempre razona. Usa Bajo para respuestas rápidas.';

function renderThinkControl(m) {
  const thinks = canThink(m);
  const always = thinks && !!(S.set.alwaysThinks || {})[m.name];
  const think = $('#think');
  think.classList.toggle('off', !thinks);
  think.title = m && !thinks ? 'Este modelo no razona: responde directo' : '';
  const level = !thinks ? 0 : always && S.set.think === 0 ? 1 : S.set.think;
  $$('#thinkSeg [data-l]').forEach((b) => {
    const l = Number(b.dataset.l);
    b.disabled = !thinks || (always && l === 0);
    b.title = always && l === 0 ? ALWAYS_THINKS_TITLE : '';
    b.classList.toggle('on', l === level);
  });
}

function renderHeader() {
  const m = curModel();
  renderPickerStatus(m);
  renderThinkControl(m);
  $('#ta').placeholder = m ? `Escribe a ${m.name}…` : 'Elige un modelo arriba para empezar';
  $('#imgBtn').style.display = canSee(m) ? '' : 'none';
  renderCtx();
  renderVram();
}

const wholeGb = (mb) => Math.round(mb / 1024);

function renderHw() {
  const h = S.hw;
  const L = S.limits;
  if (!h || !L) return;
  const card = h.gpu ?
      `${h.gpu.name.replace(/^NVIDIA /i, '')} · ${wholeGb(h.gpu.vram_total_mb)} GB` :
      'No detectada';
  const pairs = [
    ['Tarjeta de video', card], ['Memoria RAM', `${wholeGb(h.ram_total_mb)} GB`],
    ['Procesador', `${h.cores} núcleos`]
  ];
  $('#hw').innerHTML = pairs
                           .map(
                               ([k, v]) => `<div class="hwi"><span class="k">${
                                   k}</span><span class="v">${esc(v)}</span></div>`)
                           .join('');
  $('#limMax').textContent = gbTxt(L.max);
  $('#limMaxS').textContent = `${gbTxt(L.gpuBudget)} en video + ${
      gbTxt(L.ramBudget)} en RAM; deja memoria libre para el sistema`;
  $('#limCores').textContent = `${L.threads} de ${h.cores}`;
}

function renderVram() {
  if (!S.hw) return;
  const g = S.hw.gpu;
  if (!g) {
    $('#vram').textContent = 'Sin GPU';
    return;
  }
  $('#vram').textContent = `${dec1(g.vram_used_mb / 1024)} / ${wholeGb(g.vram_total_mb)} GB`;
  const bar = $('#vrambar');
  bar.style.width = `${Math.min(100, (g.vram_used_mb / g.vram_total_mb) * 100 || 0)}%`;
  bar.style.background = S.loaded.some(spills) ? 'var(--warn)' : 'var(--acc)';
}

// ── Composer and attachments ────────────────────────────────────────────

function autoGrow() {
  const ta = $('#ta');
  ta.style.height = 'auto';
  ta.style.height = `${Math.min(220, Math.max(44, ta.scrollHeight))}px`;
}

async function readImage(file) {
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const k = Math.min(1, IMG_SIDE / Math.max(img.naturalWidth, img.naturalHeight));
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(img.naturalWidth * k);
    canvas.height = Math.round(img.naturalHeight * k);
    canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL('image/jpeg', 0.88).split(',')[1];
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function addImages(files) {
  if (!canSee(curModel())) {
    toast('Este modelo no ve imágenes. Usa uno con Visión.', 'warn');
    return;
  }
  for (const f of [...files].slice(0, IMG_PER_PICK)) {
    if (!f.type.startsWith('image/')) continue;
    if (f.size > IMG_MAX_BYTES) {
      toast(`${f.name} pesa más de 20 MB`, 'warn');
      continue;
    }
    try {
      S.attach.images.push({name: f.name, b64: await readImage(f)});
    } catch {
      // An image the web view cannot decode is skipped, like the refusals.
      toast(`No pude leer la imagen ${f.name}`, 'warn');
    }
  }
  renderAttach();
}

async function addFiles(files) {
  for (const f of [...files]) {
    if (f.type.startsWith('image/')) {
      await addImages([f]);
      continue;
    }
    if (f.size > TEXT_MAX_BYTES) {
      toast(`${f.name} es muy grande para el contexto (máx. 200 KB)`, 'warn');
      continue;
    }
    try {
      S.attach.files.push({name: f.name, text: await f.text()});
    } catch {
      toast(`No pude leer ${f.name}`, 'warn');
    }
  }
  renderAttach();
}

function renderAttach() {
  const {images, files} = S.attach;
  const x = (attr, i) => `<button class="ax" ${attr}="${i}" title="Quitar">×</button>`;
  $('#att').innerHTML =
      images
          .map(
              (im, i) => `<div class="achip img"><img src="data:image/jpeg;base64,${
                  esc(im.b64)}" alt="">${x('data-rmimg', i)}</div>`)
          .join('') +
      files
          .map(
              (f, i) =>
                  `<div class="achip"><span>${esc(f.name)}</span>${x('data-rmfile', i)}</div>`)
          .join('');
  $('#att').style.display = images.length || files.length ? '' : 'none';
}

function onAttachClick(e) {
  const b = e.target.closest('[data-rmimg], [data-rmfile]');
  if (!b) return;
  if (b.dataset.rmimg !== undefined)
    S.attach.images.splice(Number(b.dataset.rmimg), 1);
  else
    S.attach.files.splice(Number(b.dataset.rmfile), 1);
  renderAttach();
}

function onComposerKey(e) {
  // keyCode 229 marks keys that an input method is still composing.
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing || e.keyCode === 229) return;
  e.preventDefault();
  send();
}

function onComposerPaste(e) {
  const files = [...((e.clipboardData && e.clipboardData.files) || [])];
  if (!files.length) return;
  e.preventDefault();
  addFiles(files);
}

// ── Handlers ────────────────────────────────────────────────────────────

function on(target, event, handler) {
  (typeof target === 'string' ? $(target) : target).addEventListener(event, handler);
}

function bindModels() {
  on('#pickerBtn', 'click', (e) => {
    refreshModels();
    togglePop($('#models'), e);
  });
  on('#mlist', 'click', (e) => {
    const row = e.target.closest('[data-m]');
    if (row) pickModel(row.dataset.m);
  });
  on('#unloadAll', 'click', () => unloadAll());
  on('#thinkSeg', 'click', (e) => {
    const b = e.target.closest('[data-l]');
    if (!b || b.disabled) return;
    S.set.think = Number(b.dataset.l);
    saveSettings();
    renderHeader();
  });
}

function bindComposer() {
  on('#ta', 'input', () => autoGrow());
  on('#ta', 'keydown', onComposerKey);
  on('#ta', 'paste', onComposerPaste);
  on('#box', 'dragover', (e) => e.preventDefault());
  on('#box', 'drop', (e) => {
    e.preventDefault();
    addFiles([...e.dataTransfer.files]);
  });
  on('#imgBtn', 'click', () => $('#imgIn').click());
  on('#fileBtn', 'click', () => $('#fileIn').click());
  on('#imgIn', 'change', async (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    await addImages(files);
  });
  on('#fileIn', 'change', async (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    await addFiles(files);
  });
  on('#att', 'click', onAttachClick);
  on('#send', 'click', () => send());
  on('#newBtn', 'click', () => startNew());
}

function bindSettings() {
  $$('[data-open]').forEach((el) => on(el, 'click', (e) => {
                              e.stopPropagation();
                              openSettings(el.dataset.open);
                            }));
  on('#closeSettings', 'click', () => closeSettings());
  on('#scrim', 'click', (e) => {
    if (e.target === e.currentTarget) closeSettings();
  });
  on('#snav', 'click', (e) => {
    const b = e.target.closest('[data-p]');
    if (b) showPane(b.dataset.p);
  });
  // Lists apply at once; the address and the system text when they lose focus.
  $$('[data-set]').forEach((el) => on(el, 'change', () => onSettingChange(el)));
  $$('[data-sw]').forEach((el) => on(el, 'click', () => {
                            const key = el.dataset.sw;
                            S.set[key] = !S.set[key];
                            el.classList.toggle('off', !S.set[key]);
                            saveSettings();
                          }));
  on('#themeSeg', 'click', (e) => {
    const b = e.target.closest('[data-t]');
    if (!b) return;
    S.set.theme = b.dataset.t;
    applyTheme();
    saveSettings();
  });
  on('#ctxR', 'input', onCtxSlider);
  on('#tR', 'input', onTempSlider);
  on('#remeasure', 'click', async () => {
    await measure();
    renderModels();
    toast('Equipo medido de nuevo');
  });
}

function onGlobalKey(e) {
  if (e.ctrlKey && e.key.toLowerCase() === 'n') {
    e.preventDefault();
    startNew();
  } else if (e.ctrlKey && e.key === ',') {
    e.preventDefault();
    openSettings('general');
  } else if (e.key === 'Escape') {
    hidePops();
    closeSettings();
    $('#dlg').classList.remove('show');
    if (S.streamId) stop();
  }
}

function bindGlobal() {
  on(document, 'keydown', onGlobalKey);
  on(document, 'click', (e) => {
    if (!e.target.closest('.pop')) hidePops();
  });
  on(window, 'focus', () => refreshModels());
  darkQuery.addEventListener('change', () => applyTheme());
}

// ── Timers ──────────────────────────────────────────────────────────────

function startTimers() {
  setInterval(() => {
    if (S.set.poll && !S.streamId) refreshModels();
  }, 10000);
  setInterval(() => {
    if (!S.streamId) measure();
  }, 15000);
  setInterval(() => {
    if (S.lastPoll)
      $('#pollTxt').textContent =
          `Actualizado hace ${Math.round((Date.now() - S.lastPoll) / 1000)} s`;
  }, 1000);
}

// ── Start-up ────────────────────────────────────────────────────────────

async function readSettings() {
  try {
    const stored = await call('store_read', {rel: 'ajustes.json'});
    // Stored values win; stored keys this version does not know survive.
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
      S.set = {...structuredClone(DEFAULTS), ...stored};
    }
  } catch {
    // Missing or unreadable: the defaults apply silently.
  }
}

function startingModel() {
  const chat = S.models.filter(isChat);
  return chat.find((m) => m.name === S.set.lastModel) || chat.find((m) => loadedInfo(m.name));
}

async function init() {
  bindModels();
  bindComposer();
  bindSettings();
  bindGlobal();
  await readSettings();
  fillSettings();
  S.sess = newSession();
  await Promise.all([measure(), loadIndex()]);
  await refreshModels(true);
  const first = startingModel();
  if (first) {
    S.current = first.name;
    if (S.loaded.length > 1 || !loadedInfo(first.name)) pickModel(first.name, true);
  }
  renderHeader();
  collectArtifacts();
  renderMsgs();
  $('#win').classList.add('noart');
  renderAttach();
  startTimers();
  $('#ta').focus();
}

init();
