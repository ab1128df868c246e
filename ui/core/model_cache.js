// The details of each model file kept across starts by digest
// (modelos-cache.json), read before the first refresh and written after each
// one, so a start with nothing new shows the picker complete without asking
// the server. A file pulled again has a new digest and is asked again.
'use strict';

const MODEL_CACHE_REL = 'modelos-cache.json';
const MODEL_CACHE_VERSION = 1;
let modelCacheRead = null;
// The document as this page last read or wrote it: null when there was none
// (or it could not be parsed), '' when what was read must be replaced.
let modelCacheText = null;

const isCount = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;

// The five detail fields when each has its proper type, else null: the
// stored file is outside data and never trusted as it stands.
function cleanDetails(d) {
  if (!d || typeof d !== 'object') return null;
  const {caps, ctxMax, kv, family, params} = d;
  const ok = Array.isArray(caps) && caps.every((c) => typeof c === 'string') && isCount(ctxMax) &&
      isCount(kv) && typeof family === 'string' && typeof params === 'string';
  return ok ? {caps: [...caps], ctxMax, kv, family, params} : null;
}

// One text per content whatever the order of the entries, for comparing.
function cacheText(entries) {
  const models = Object.fromEntries([...entries].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
  return JSON.stringify({version: MODEL_CACHE_VERSION, models});
}

// The well-formed entries of a stored document, or null when it is not ours.
function storedEntries(doc) {
  const ours = doc && typeof doc === 'object' && doc.version === MODEL_CACHE_VERSION &&
      doc.models && typeof doc.models === 'object' && !Array.isArray(doc.models);
  if (!ours) return null;
  const kept = new Map();
  for (const [digest, d] of Object.entries(doc.models)) {
    const clean = cleanDetails(d);
    if (clean) kept.set(digest, clean);
  }
  return kept;
}

// Stored details wait here until a listed model file has their digest: only
// digests the server names become keys of S.info.
const storedDetails = new Map();

async function readModelCache() {
  let doc = null;
  try {
    doc = await call('store_read', {rel: MODEL_CACHE_REL});
  } catch {
    // Unreadable counts as absent: the details are asked and stored afresh.
  }
  const kept = storedEntries(doc);
  if (!kept) {
    // A foreign document is replaced at the first refresh.
    modelCacheText = doc === null ? null : '';
    return;
  }
  const whole = kept.size === Object.keys(doc.models).length;
  modelCacheText = whole ? cacheText(kept) : '';
  kept.forEach((d, digest) => storedDetails.set(digest, d));
}

function modelCacheReady() {
  if (!modelCacheRead) modelCacheRead = readModelCache();
  return modelCacheRead;
}

// Read while the rest of the page loads: the first refresh waits for it.
modelCacheReady();

// The details known for a model file without asking: this page's, or the
// stored ones of an earlier start.
function knownDetails(digest) {
  if (!S.info[digest] && storedDetails.has(digest)) S.info[digest] = storedDetails.get(digest);
  return S.info[digest];
}

// Stores the details of the installed model files; files no longer
// installed drop out. Written only when the content changed.
function saveModelCache(list) {
  const kept = new Map();
  for (const t of list) {
    const clean = cleanDetails(S.info[t.digest]);
    if (clean) kept.set(t.digest, clean);
  }
  const text = cacheText(kept);
  if (text === modelCacheText || (modelCacheText === null && !kept.size)) return;
  modelCacheText = text;
  call('store_write', {rel: MODEL_CACHE_REL, value: JSON.parse(text)}).catch(() => {
    modelCacheText = '';
  });
}
