// The trash: deleting a session moves it to "Papelera" (the native side
// moves the document, then rewrites the index), the toast offers
// "Deshacer", and the "Papelera" entry of the sidebar lists what was deleted
// with "Restaurar" and "Borrar para siempre". Start-up removes what was
// deleted more than 30 days ago; wiping the history empties the trash too.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const TRASH_DAYS = 30;
const dayFmt = new Intl.DateTimeFormat('es-CO', {day: 'numeric', month: 'short'});

S.trash = [];  // what the open "Papelera" lists: index lines with `deleted`

// ── State helpers ───────────────────────────────────────────────────────

// The index with the line put before the first older one, as the native
// side puts it in the stored index.
function withIndexLine(index, line) {
  const rest = index.filter((x) => x.id !== line.id);
  const at = rest.findIndex((x) => (Number(x.updated) || 0) < (Number(line.updated) || 0));
  return at < 0 ? [...rest, line] : [...rest.slice(0, at), line, ...rest.slice(at)];
}

// Puts a deleted session back; it opens again when asked to and the
// conversation open now is still empty. True when it came back.
async function restoreSession(id, reopen = false) {
  let line;
  try {
    line = await call('sessions_restore', {id});
  } catch (e) {
    toast(`No pude restaurar: ${errText(e)}`, 'bad');
    return false;
  }
  S.index = withIndexLine(S.index, line);
  renderSessions();
  searchMessagesAgain();
  if (reopen && S.sess && !S.sess.messages.length) await openSession(id);
  return true;
}

async function readTrash() {
  try {
    const list = await call('trash_list');
    S.trash = Array.isArray(list) ? list.filter((x) => isPlainMap(x) && typeof x.id === 'string') : [];
  } catch {
    S.trash = [];
  }
}

// ── Seams ───────────────────────────────────────────────────────────────

// The index as the native side settles it: lines of sessions that went to
// the trash dropped, sessions without a line added. What was deleted long
// ago goes first.
extend('loadIndex', (prev) => async function() {
  await call('trash_prune').catch(() => {});
  let list;
  try {
    list = await call('sessions_index');
  } catch {
    return prev();
  }
  S.index = readableEntries(Array.isArray(list) ? list : []);
  renderSessions();
});

extend('deleteSession', () => async function(id) {
  const isOpen = () => !!S.sess && S.sess.id === id;
  if (isOpen() && replyRunning()) return;
  try {
    await call('sessions_trash', {id});
  } catch (e) {
    // A line whose document is already gone (deleted elsewhere) just goes.
    if (String(e) !== 'No encontré esa sesión') {
      toast(`No pude borrar: ${errText(e)}`, 'bad');
      return;
    }
    S.index = S.index.filter((x) => x.id !== id);
    renderSessions();
    await writeIndex();
    return;
  }
  const wasOpen = isOpen();
  S.index = S.index.filter((x) => x.id !== id);
  renderSessions();
  searchMessagesAgain();
  if (wasOpen) startNew();
  toast('Sesión movida a la papelera', 'ok', {label: 'Deshacer', run: () => restoreSession(id, wasOpen)});
});

extend('deleteListed', (prev) => async function(entries) {
  const kept = await prev(entries);
  await call('trash_empty').catch(() => {});
  return kept;
});

// ── Render ──────────────────────────────────────────────────────────────

function daysLeft(deleted) {
  const left = Math.ceil((Number(deleted) + TRASH_DAYS * DAY_MS - Date.now()) / DAY_MS);
  return Math.max(1, Math.min(TRASH_DAYS, left));
}

function trashRow(x) {
  const id = esc(x.id);
  const left = daysLeft(x.deleted);
  const when = `Borrada el ${dayFmt.format(Number(x.deleted) || 0)} · ` +
      (left === 1 ? 'queda 1 día' : `quedan ${left} días`);
  return `<div class="trow"><div class="tname"><div>${esc(entryTitle(x))}</div><div>${when}</div></div>` +
      `<button class="btn" data-trestore="${id}">Restaurar</button>` +
      `<button class="btn forget" data-tforget="${id}">Borrar para siempre</button></div>`;
}

function renderTrash() {
  $('#trashList').innerHTML = S.trash.length ? S.trash.map(trashRow).join('') :
                                               '<div class="tnone">La papelera está vacía.</div>';
  $('#trashEmpty').disabled = !S.trash.length;
}

// ── Actions ─────────────────────────────────────────────────────────────

async function openTrash() {
  await readTrash();
  renderTrash();
  $('#dlgTrash').classList.add('show');
}

function closeTrash() { $('#dlgTrash').classList.remove('show'); }

async function restoreFromTrash(id) {
  if (!(await restoreSession(id))) return;
  await readTrash();
  renderTrash();
  toast('Sesión restaurada');
}

async function forgetFromTrash(id) {
  const yes = await ask(
      '¿Borrar para siempre?', 'Esta sesión se borra de este equipo y no se puede deshacer.',
      'Borrar para siempre');
  if (!yes) return;
  try {
    await call('trash_delete', {id});
  } catch (e) {
    toast(`No pude borrar: ${errText(e)}`, 'bad');
  }
  await readTrash();
  renderTrash();
}

async function emptyTrash() {
  const n = S.trash.length;
  const yes = await ask(
      '¿Vaciar la papelera?',
      `Se ${n === 1 ? 'borra 1 sesión' : `borran ${n} sesiones`} para siempre. No se puede deshacer.`,
      'Vaciar papelera');
  if (!yes) return;
  try {
    await call('trash_empty');
    toast('Papelera vacía');
  } catch (e) {
    toast(`No pude vaciar la papelera: ${errText(e)}`, 'bad');
  }
  await readTrash();
  renderTrash();
}

function onTrashClick(e) {
  const restore = e.target.closest('[data-trestore]');
  if (restore) return restoreFromTrash(restore.dataset.trestore);
  const forget = e.target.closest('[data-tforget]');
  if (forget) return forgetFromTrash(forget.dataset.tforget);
}

// ── Wiring ──────────────────────────────────────────────────────────────

on('#trashBtn', 'click', () => openTrash());
on('#trashClose', 'click', () => closeTrash());
on('#trashDone', 'click', () => closeTrash());
on('#trashEmpty', 'click', () => emptyTrash());
on('#trashList', 'click', onTrashClick);
