// Sessions: the open session, the stored documents and the session index
// (the list in the sidebar is session_list.js).
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const INDEX_REL = 'indice.json';
const SESS_DIR = 'sesiones';
const NO_TITLE = 'Sin título';
const NEW_SESSION_TITLE = 'Nueva sesión';

const sessRel = (id) => `${SESS_DIR}/${id}.json`;

// ── Documents ───────────────────────────────────────────────────────────

function newSession() {
  const now = Date.now();
  return {
    id: uid(),
    title: NEW_SESSION_TITLE,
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

// A stored document as the open session, or null when it is not one: the
// page renders every message, so a document without a list of message
// objects is unreadable rather than half shown. Fields the page relies on
// and the document lacks take their defaults; the id is the file's, so a
// later save goes back to the same document.
function asSession(doc, id) {
  if (!isPlainMap(doc) || !Array.isArray(doc.messages) || !doc.messages.every(isPlainMap))
    return null;
  const s = {...newSession(), ...doc, id};
  if (typeof s.title !== 'string') s.title = NO_TITLE;
  if (!isPlainMap(s.ctx)) s.ctx = {prompt: 0, eval: 0};
  if (typeof s.summary !== 'string') s.summary = '';
  if (!Number.isInteger(s.cut) || s.cut < 0) s.cut = 0;
  return s;
}

const indexEntry = (s) => ({id: s.id, title: s.title, model: s.model, updated: s.updated});

// ── The index ───────────────────────────────────────────────────────────

// Entries as listed: anything but an entry with a text id is dropped (it
// could not be opened); a missing title or time is shown, not trusted.
function readableEntries(list) {
  return list.filter((x) => isPlainMap(x) && typeof x.id === 'string' && x.id);
}

// The index made again from the session documents themselves, newest first.
async function rebuildIndex() {
  let docs = [];
  try {
    docs = await call('store_list', {dir: SESS_DIR});
  } catch {
    // Nothing can be listed: the sessions folder is missing or unreadable.
  }
  return (Array.isArray(docs) ? docs : [])
      .filter((d) => isPlainMap(d) && typeof d.id === 'string' && d.id && asSession(d, d.id))
      .map(indexEntry)
      .sort((a, b) => (Number(b.updated) || 0) - (Number(a.updated) || 0));
}

// Seam: reads the index into S.index and draws the list. A missing or
// damaged index would make the next save write an index of only the open
// session, and every other session would leave the list: the documents
// themselves say which sessions there are. Wrapped by ext/trash.js (the
// index as the native side settles it with the documents and the trash).
async function loadIndex() {
  let list = null;
  try {
    list = await call('store_read', {rel: INDEX_REL});
  } catch {
    // Unreadable: rebuilt below.
  }
  S.index = Array.isArray(list) ? readableEntries(list) : await rebuildIndex();
  renderSessions();
}

function writeIndex() {
  return call('store_write', {rel: INDEX_REL, value: S.index}).catch(() => {});
}

// Stores the open session and puts its entry first in the index. A session
// without messages is never written.
async function saveSession() {
  const s = S.sess;
  if (!s || !s.messages.length) return;
  s.updated = Date.now();
  try {
    await call('store_write', {rel: sessRel(s.id), value: s});
  } catch (e) {
    toast(`No pude guardar: ${errText(e)}`, 'bad');
  }
  const before = S.index;
  S.index = [indexEntry(s), ...S.index.filter((x) => x.id !== s.id)];
  await writeIndex();
  sessionStored(before);
}

// ── Opening, starting, deleting ─────────────────────────────────────────

function replyRunning() {
  if (!S.turn) return false;
  toast('Espera a que termine la respuesta', 'warn');
  return true;
}

// Loads the session's model silently when it is installed and not the
// current one; a cloud model or one no longer installed leaves it as it is.
function followModel(name) {
  const installed =
      name && name !== S.current && S.models.some((m) => m.name === name && isChat(m));
  if (installed)
    pickModel(name, true);
  else
    renderHeader();
}

// The stored session `id` as a session, or null when it is missing or
// unreadable.
async function readSession(id) {
  let doc = null;
  try {
    doc = await call('store_read', {rel: sessRel(id)});
  } catch {
    // Unreadable counts as missing.
  }
  return asSession(doc, id);
}

async function openSession(id) {
  if (replyRunning()) return;
  const s = await readSession(id);
  if (!s) return toast('No encontré esa sesión', 'bad');
  // A reply may have started while the document was read.
  if (replyRunning()) return;
  S.sess = s;
  showOpenSession();
  collectArtifacts();
  renderMsgs();
  followModel(s.model);
}

function startNew() {
  if (S.turn) return;
  S.sess = newSession();
  showOpenSession();
  collectArtifacts();
  renderMsgs();
  renderHeader();
  $('#ta').focus();
}

// Seam: deletes a session from the sidebar. The open session's reply would
// store it again when it ends: its deletion waits like opening and starting
// do. Wrapped by ext/trash.js (moves it to the trash, with "Deshacer").
async function deleteSession(id) {
  const isOpen = () => !!S.sess && S.sess.id === id;
  if (isOpen() && replyRunning()) return;
  const yes = await ask(
      '¿Borrar esta sesión?', 'Se borra de este equipo y no se puede deshacer.', 'Borrar');
  if (!yes || (isOpen() && replyRunning())) return;
  try {
    await call('store_delete', {rel: sessRel(id)});
  } catch (e) {
    // Nothing else changes, but the user learns the session is still there.
    toast(`No pude borrar: ${errText(e)}`, 'bad');
    return;
  }
  S.index = S.index.filter((x) => x.id !== id);
  // The list changes at once; the index file follows.
  renderSessions();
  await writeIndex();
  if (isOpen()) startNew();
}
