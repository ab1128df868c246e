// Sessions: the open session's shape and the session index.
'use strict';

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

// Stores the open session and puts its entry first in the index. A session
// without messages is never written.
async function saveSession() {
  const s = S.sess;
  if (!s || !s.messages.length) return;
  s.updated = Date.now();
  try {
    await call('store_write', {rel: `sesiones/${s.id}.json`, value: s});
  } catch (e) {
    toast(`No pude guardar: ${errText(e)}`, 'bad');
  }
  const entry = {id: s.id, title: s.title, model: s.model, updated: s.updated};
  S.index = [entry, ...S.index.filter((x) => x.id !== s.id)];
  await call('store_write', {rel: 'indice.json', value: S.index}).catch(() => {});
  renderSessions();
}

// The session list and the artifacts belong to parts of the page still to
// be written; these keep their names and call sites so that start-up already
// runs through them.
function renderSessions() {}
function collectArtifacts() {}
function startNew() {
  if (S.streamId) return;
  S.sess = newSession();
  renderSessions();
  collectArtifacts();
  renderMsgs();
  renderHeader();
  $('#ta').focus();
}
