// The cloud providers and the rules that choose among them: the provider
// table, the runtime state `C`, the cloud settings and their repair, the
// chain, each provider's model, failure classes, blocking and the daily
// count.
'use strict';

// ── Provider table ──────────────────────────────────────────────────────

const PROV = {
  groq: {
    name: 'Groq',
    color: '#f55036',
    base: 'https://api.groq.com/openai/v1',
    prefer: ['openai/gpt-oss-120b', 'llama-3.3-70b-versatile'],
    quota: '≈ 1.000 pedidos al día',
    page: 'https://console.groq.com/keys',
    prefix: 'gsk_',
  },
  google: {
    name: 'Google AI Studio',
    color: '#4285f4',
    base: 'https://generativelanguage.googleapis.com/v1beta/openai',
    prefer: [/flash-lite/],
    quota: 'Gemini Flash-Lite · ≈ 500 al día',
    page: 'https://aistudio.google.com/apikey',
    prefix: 'AIza',
    train: true,
    vision: true,
  },
  nvidia: {
    name: 'NVIDIA',
    color: '#76b900',
    base: 'https://integrate.api.nvidia.com/v1',
    prefer: ['meta/llama-3.3-70b-instruct', /qwen3.*instruct/, /deepseek-v3/],
    quota: 'Más de 100 modelos · ≈ 40 por minuto',
    page: 'https://build.nvidia.com/settings/api-keys',
    prefix: 'nvapi-',
  },
  github: {
    name: 'GitHub Models',
    color: '#24292f',
    base: 'https://models.github.ai/inference',
    models: 'https://models.github.ai/catalog/models',
    prefer: ['openai/gpt-4.1-mini', 'openai/gpt-4o-mini'],
    quota: 'Modelos GPT · 150 al día · hasta 8.000 tokens',
    page: 'https://github.com/settings/personal-access-tokens/new',
    prefix: 'github_pat_',
    vision: true,
    maxCtx: 8000,
  },
  openrouter: {
    name: 'OpenRouter',
    color: '#6366f1',
    base: 'https://openrouter.ai/api/v1',
    prefer: ['openai/gpt-oss-120b:free', /deepseek.*:free/, /llama-3.3-70b.*:free/, /:free$/],
    quota: 'Modelos «:free» · 50 al día',
    page: 'https://openrouter.ai/settings/keys',
    prefix: 'sk-or-',
  },
  cloudflare: {
    name: 'Cloudflare',
    color: '#f38020',
    base: '',
    prefer: ['@cf/meta/llama-3.3-70b-instruct-fp8-fast'],
    quota: 'Cupo gratis diario pequeño',
    page: 'https://dash.cloudflare.com/profile/api-tokens',
    prefix: '',
    fixed: true,
    account: true,
  },
  mistral: {
    name: 'Mistral',
    color: '#fa520f',
    base: 'https://api.mistral.ai/v1',
    prefer: ['mistral-small-latest'],
    quota: 'Plan Experiment gratis',
    page: 'https://console.mistral.ai/api-keys',
    prefix: '',
    fixed: true,
    train: true,
  },
  ollama: {
    name: 'Ollama Cloud',
    color: '#111',
    base: 'https://ollama.com/v1',
    prefer: ['gpt-oss:120b'],
    quota: 'Cupo pequeño al mes · un pedido a la vez',
    page: 'https://ollama.com/settings/keys',
    prefix: '',
  },
};

const CLOUD_FAIL_REASON = {
  key: 'llave no válida',
  quota: 'sin cupo',
  down: 'servicio caído',
  other: 'error'
};
// Model ids with one of these words are previews, speech, image or live
// variants: a chat turn prefers any other match.
const CLOUD_MODEL_SKIP = ['preview', 'exp', 'tts', 'image', 'audio', 'live'];
const CF_ACCOUNT_RE = /^[0-9a-f]{32}$/i;
const BLOCK_MS = 60000;
const BLOCK_KEY_MS = 86400000;
const BLOCK_QUOTA_MAX_MS = 3600000;

// Runtime state of the cloud, empty at every start.
const C = {
  keys: [],
  models: {},
  inUse: '',
  blocked: {},
  why: {},
  lastWhy: ''
};

function provIds() { return Object.keys(PROV); }

// ── Settings and their repair ───────────────────────────────────────────

// A stored order keeps its own ids (unknown ones too, once each) and gets
// every provider it lacks appended in table order.
function repairOrder(stored) {
  const order = Array.isArray(stored) ? stored : provIds();
  const out = [];
  for (const id of order)
    if (typeof id === 'string' && !out.includes(id)) out.push(id);
  for (const id of provIds())
    if (!out.includes(id)) out.push(id);
  return out;
}

// The cloud settings, repaired once as they are read: whatever is missing
// or of the wrong type takes its default.
extend('repairSettings', (prev) => function() {
  const set = prev();
  if (!isPlainMap(set.cloud)) set.cloud = {};
  const c = set.cloud;
  c.order = repairOrder(c.order);
  for (const key of ['enabled', 'model', 'usage'])
    if (!isPlainMap(c[key])) c[key] = {};
  if (typeof c.cfAccount !== 'string') c.cfAccount = '';
  if (typeof c.toLocal !== 'boolean') c.toLocal = true;
  return set;
});

// ── Target, keys and chain ──────────────────────────────────────────────

const CLOUD_PREFIX = 'cloud:';

// The target of a model choice "cloud:<target>" (a provider id or "auto"),
// '' for a local model.
function cloudTargetOf(choice) {
  const c = String(choice || '');
  return c.startsWith(CLOUD_PREFIX) ? c.slice(CLOUD_PREFIX.length) : '';
}

function isCloud() { return cloudTargetOf(S.current) !== ''; }

function cloudTarget() { return cloudTargetOf(S.current); }

// The provider's base address; Cloudflare's names the account (`account`:
// the stored one unless given).
function provBase(id, account = S.set.cloud.cfAccount) {
  if (id !== 'cloudflare') return PROV[id].base;
  return `https://api.cloudflare.com/client/v4/accounts/${encodeURIComponent(account)}/ai/v1`;
}

async function refreshKeys() {
  let keys = [];
  try {
    const got = await call('key_has', {providers: provIds()});
    keys = Array.isArray(got) ? got : [];
  } catch {
    // No answer counts as no keys: the chain is empty.
  }
  C.keys = keys;
  const c = S.set.cloud;
  for (const id of keys)
    if (c.enabled[id] === undefined) c.enabled[id] = true;
}

// A provider that needs an account id cannot be reached without a valid one.
function provReady(id) {
  if (!PROV[id]) return false;
  return !PROV[id].account || CF_ACCOUNT_RE.test(S.set.cloud.cfAccount);
}

function chain() {
  const c = S.set.cloud;
  return c.order.filter((id) => c.enabled[id] !== false && C.keys.includes(id) && provReady(id));
}

// The providers a turn tries, in order: the chain, or the one chosen.
function cloudIds() {
  const t = cloudTarget();
  return t === 'auto' ? chain() : [t];
}

// ── Models ──────────────────────────────────────────────────────────────

function provModel(id) {
  const stored = S.set.cloud.model[id];
  if (typeof stored === 'string' && stored) return stored;
  const first = PROV[id] && PROV[id].prefer[0];
  return typeof first === 'string' ? first : '';
}

function listedIds(reply) {
  const list = Array.isArray(reply)        ? reply :
      reply && Array.isArray(reply.data)   ? reply.data :
      reply && Array.isArray(reply.models) ? reply.models :
                                             [];
  return list
      .map((e) => {
        const v = e && (e.id ?? e.name);
        return typeof v === 'string' ? v.replace(/^models\//, '') : '';
      })
      .filter((v) => v);
}

// The first preference with any match, its matches highest first and the
// plain chat models before the rest; "" when nothing matches.
function preferredOf(id, ids) {
  for (const want of PROV[id].prefer) {
    const hits = ids.filter((m) => (typeof want === 'string' ? m === want : want.test(m)));
    if (!hits.length) continue;
    const sorted = [...new Set(hits)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).reverse();
    const plain = (m) => !CLOUD_MODEL_SKIP.some((w) => m.toLowerCase().includes(w));
    return sorted.find(plain) || sorted[0];
  }
  return '';
}

function modelListUrl(id) { return PROV[id].models || provBase(id) + '/models'; }

async function resolveModel(id) {
  if (!PROV[id]) return '';
  if (PROV[id].fixed) return provModel(id);
  if (C.models[id]) return C.models[id];
  let chosen;
  try {
    const ids = listedIds(await call('cloud_get', {provider: id, url: modelListUrl(id)}));
    // A model stored for the provider wins over the preferences.
    const stored = S.set.cloud.model[id];
    chosen = (typeof stored === 'string' && stored) || preferredOf(id, ids) || provModel(id) ||
        ids[0] || '';
  } catch {
    chosen = provModel(id);
  }
  if (chosen) C.models[id] = chosen;
  return chosen;
}

// ── Failures and blocking ───────────────────────────────────────────────

// The HTTP status a relay failure names ("HTTP 429: …", as the native
// provider message writes it), 0 when it names none. The one place the
// page reads a status out of a failure's text.
function httpStatus(text) {
  const m = /HTTP (\d+)/.exec(text);
  return m ? Number(m[1]) : 0;
}

function classify(text) {
  const t = String(text || '');
  const status = httpStatus(t);
  if (status === 401 || status === 403) return 'key';
  if (status === 429 || status === 402 || /quota|exhaust|limit/i.test(t)) return 'quota';
  if (status >= 500 || /conexión|timed out|connect/i.test(t)) return 'down';
  return 'other';
}

const RESET_UNIT_MS = {
  h: 3600000,
  m: 60000,
  s: 1000,
  ms: 1
};

// Milliseconds of a reset text: a bare number of seconds, or a sum of
// numbers with units ("300ms", "2m59.56s", "1h2m"); null when unreadable.
function resetMs(reset) {
  const t = String(reset ?? '').trim();
  if (/^\d+(\.\d+)?$/.test(t)) return Number(t) * 1000;
  if (!/^(\d+(\.\d+)?(ms|h|m|s))+$/.test(t)) return null;
  let ms = 0;
  for (const [, n, , unit] of t.matchAll(/(\d+(\.\d+)?)(ms|h|m|s)/g))
    ms += Number(n) * RESET_UNIT_MS[unit];
  return ms;
}

function untilLocalMidnight(now) {
  const d = new Date(now);
  d.setHours(24, 0, 0, 0);
  return d.getTime() - now;
}

function blockFor(id, kind, reset) {
  const now = Date.now();
  let ms = BLOCK_MS;
  const parsed = reset === undefined || reset === null ? null : resetMs(reset);
  if (parsed !== null) ms = Math.round(parsed) + 1000;
  if (kind === 'quota' && (parsed === null || ms < BLOCK_MS))
    ms = Math.max(ms, Math.min(untilLocalMidnight(now), BLOCK_QUOTA_MAX_MS));
  if (kind === 'key') ms = BLOCK_KEY_MS;
  C.blocked[id] = now + ms;
}

function blockedNow(id) { return (C.blocked[id] || 0) > Date.now(); }

// The local time a block ends, hours and minutes ("14:05").
function blockEnd(id) {
  return new Date(C.blocked[id] || 0)
      .toLocaleTimeString('es-CO', {hour: '2-digit', minute: '2-digit', hour12: false});
}

// ── Daily count ─────────────────────────────────────────────────────────

const utcDay = () => new Date().toISOString().slice(0, 10);

function useCount(id) {
  const u = S.set.cloud.usage[id];
  return isPlainMap(u) && u.day === utcDay() ? Number(u.n) || 0 : 0;
}

function countUse(id) { S.set.cloud.usage[id] = {day: utcDay(), n: useCount(id) + 1}; }
