// The page's constants, its one state object `S` and the small helpers every
// other script uses (toasts, confirmations, command calls, formatting).
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const TEMP_LIMIT = 83;
// Share of the context past which it counts as nearly full: the ring warns
// and the conversation is compacted.
const CTX_FULL = 0.85;
const CHARS_PER_TOKEN = 3.5;  // token estimate where the server gave no count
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
const TOAST_ACTION_MS = 6000;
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
  turn: null,         // the running turn (turn.js: beginTurn … endTurn), or null
  guard: 0,           // the temperature guard's interval, 0 when idle
  guardCut: null,     // the stream the guard already cancelled (once per reply)
  compacting: false,  // a summary request is out; another one waits its turn
  lastPoll: 0,
  started: false,  // start-up has read everything and drawn the window
  art: {list: [], sel: 0, view: 'v'},
  attach: {images: [], files: []},
};

// Read-only views of the running turn for code that only asks whether a
// reply runs or was asked to stop. `streamId` is the turn's id while one
// runs and null otherwise; setting an id stands in a turn with nothing to
// run (it holds the page busy until set back to null).
Object.defineProperties(S, {
  streamId: {
    get: () => (S.turn ? S.turn.id : null),
    set: (id) => {
      S.turn = id ? {id, stand: true} : null;
    },
  },
  stopReq: {get: () => !!(S.turn && S.turn.stopAsked)},
});

// ── Seams ───────────────────────────────────────────────────────────────

// The core's functions that extensions extend: `extend('send', (prev) =>
// function(...) {...})` replaces the page-wide function with the one `wrap`
// returns, which calls `prev` (the function as it stood) where it wants.
// Each seam's chain is kept in SEAMS in the order the wraps were made (the
// last one runs first), named by the file that made it.
const SEAMS = {};

function extend(name, wrap) {
  const prev = window[name];
  if (typeof prev !== 'function') throw new Error(`No seam named ${name}`);
  const script = document.currentScript;
  const by = script ? script.getAttribute('src') : '?';
  window[name] = wrap(prev);
  (SEAMS[name] = SEAMS[name] || []).push(by);
}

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

// An object that is neither null nor an array: a JSON map.
const isPlainMap = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

function uid() { return Date.now().toString(36) + Math.random().toString(36).slice(2, 7); }

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// The bridge rejects with the error text itself; anything else is reduced
// to its message so that toasts always read as plain text.
// A failure's text as the person reads it: the sentence for a failure of
// known kind (ui/core/errors.js), else its own text.
function errText(e) {
  const sentence = failureSentence(e);
  if (sentence) return sentence;
  if (typeof e === 'string') return e;
  return (e && e.message) || String(e);
}

// A call that cannot even be sent (a page without its bridge) fails like any
// other: as a rejected promise, which every caller already handles.
function call(cmd, args = {}) {
  try {
    return window.bridge.invoke(cmd, args);
  } catch (e) {
    return Promise.reject(e);
  }
}

let toastTimer = 0;
// A toast may carry one action ({label, run}), a button that runs it and
// puts the toast away; such a toast stays longer, to give time to press it.
function toast(text, kind = 'ok', action = null) {
  const dot = kind === 'ok' ? 'dot ok' : kind === 'warn' ? 'dot load' : 'dot bad';
  $('#toastTxt').textContent = text;
  $('#toastDot').className = dot;
  $('#toast').classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(hideToast, action ? TOAST_ACTION_MS : TOAST_MS);
  toastDetails(text);
  toastAction(action);
}

function hideToast() { $('#toast').classList.remove('show'); }

function toastAction(action) {
  let btn = $('#toastAct');
  if (!btn) {
    btn = document.createElement('button');
    btn.id = 'toastAct';
    btn.className = 'lnk';
    $('#toast').append(btn);
  }
  btn.hidden = !action;
  btn.textContent = action ? action.label : '';
  btn.onclick = action ? () => {
    clearTimeout(toastTimer);
    hideToast();
    action.run();
  } : null;
  $('#toast').classList.toggle('withact', !!action);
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

const SETTINGS_FILE = 'ajustes.json';

function saveSettings() {
  return call('store_write', {rel: SETTINGS_FILE, value: S.set}).catch(() => {});
}

const askSettings = () => call('store_read', {rel: SETTINGS_FILE});

// Stored values win; stored keys this version does not know survive. Only a
// document replaces S.set: missing or unreadable, the defaults apply silently.
function applySettings(stored) {
  if (isPlainMap(stored)) S.set = {...structuredClone(DEFAULTS), ...stored};
}

// Seam: repairs S.set in place and returns it. Settings are repaired here,
// once as they are read, so readers take them as they are. Wrapped by
// (innermost first) ext/cloud.js (the cloud settings), ext/voice.js (the
// voice settings), ext/tools.js (the tool servers and their rules).
function repairSettings() { return S.set; }

// The app writes the stored settings into the page it serves (#ajustes, what
// reading the document would answer), so they are known before any call. A
// page served without them (the element empty) asks for them instead.
function settingsInPage() {
  const text = document.getElementById('ajustes')?.textContent.trim();
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The settings name the server the models come from, so start-up can ask for
// nothing else before they are known. When the page brings them they apply
// at once, and the models are asked for while the rest of the page loads;
// otherwise they are asked for as soon as this script runs. The first
// reading takes that answer; any later reading asks again.
const SETTINGS_IN_PAGE = settingsInPage();
const settingsKnown = SETTINGS_IN_PAGE !== undefined;
if (settingsKnown) applySettings(SETTINGS_IN_PAGE);
let settingsAsked = settingsKnown ? Promise.resolve(SETTINGS_IN_PAGE) : askSettings();
settingsAsked.catch(() => {});

// Seam: reads the stored settings into S.set, repaired. Wrapped by
// ext/cloud_view.js (keeps the stored last model for start-up).
async function readSettings() {
  const asked = settingsAsked || askSettings();
  settingsAsked = null;
  try {
    applySettings(await asked);
  } catch {
    // Unreadable: the defaults apply silently.
  }
  repairSettings();
}

function hidePops() { $$('.pop').forEach((p) => p.classList.remove('show')); }

function togglePop(pop, e) {
  e.stopPropagation();
  const wasOpen = pop.classList.contains('show');
  hidePops();
  if (!wasOpen) pop.classList.add('show');
}


// Adds an event listener to an element or a selector's first match.
function on(target, event, handler) {
  (typeof target === 'string' ? $(target) : target).addEventListener(event, handler);
}
