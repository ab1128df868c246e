// Conversations out of Tovira and into it: the "⋯" menu of a row in the
// list (one conversation as Markdown or as JSON), and in the data pane the
// export of every conversation and the import of a file (Tovira's own
// export, or the conversations.json of a ChatGPT data export). Files are
// chosen in the system's dialogs: the page never names a path.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const EXPORT_ALL_NAME = 'Conversaciones de Tovira.json';
const IMPORT_TITLE = 'Importar conversaciones';
const ROW_MENU_GAP = 4;

// ── The row's menu ──────────────────────────────────────────────────────

let rowMenuFor = '';  // the id of the conversation whose menu is open

extend('sessionRowTools', (prev) => function(x) {
  return `${prev(x)}<button class="more rowbtn" data-smore="${esc(x.id)}" title="Más">⋯</button>`;
});

function rowMenu() {
  let menu = $('#rowMenu');
  if (menu) return menu;
  menu = document.createElement('div');
  menu.id = 'rowMenu';
  menu.className = 'pop';
  menu.innerHTML = '<button data-xmd>Exportar como Markdown</button>' +
      '<button data-xjson>Exportar como JSON</button>';
  document.body.append(menu);
  on(menu, 'click', onRowMenuClick);
  return menu;
}

// The menu opens under its button, inside the window.
function openRowMenu(button, id) {
  const menu = rowMenu();
  hidePops();
  rowMenuFor = id;
  const r = button.getBoundingClientRect();
  menu.style.top = `${r.bottom + ROW_MENU_GAP}px`;
  menu.style.left = `${Math.max(ROW_MENU_GAP, r.right - menu.offsetWidth)}px`;
  menu.classList.add('show');
}

function onRowMenuClick(e) {
  const id = rowMenuFor;
  hidePops();
  if (e.target.closest('[data-xmd]')) exportOneMarkdown(id);
  else if (e.target.closest('[data-xjson]')) exportOneJson(id);
}

// Ahead of the list's own click: the button's row is not opened.
$('#sessions').addEventListener('click', (e) => {
  const more = e.target.closest('[data-smore]');
  if (!more) return;
  e.stopPropagation();
  openRowMenu(more, more.dataset.smore);
}, true);

// ── Exporting ───────────────────────────────────────────────────────────

const jsonName = (title) => exportName(title).replace(/\.md$/, '.json');

// The open session as it stands, any other as stored.
function sessionById(id) { return S.sess && S.sess.id === id ? S.sess : readSession(id); }

async function saveExport(cmd, args) {
  try {
    if (await call(cmd, args)) toast('Exportado');
  } catch (e) {
    toast(`No pude exportar: ${errText(e)}`, 'bad');
  }
}

async function exportOneMarkdown(id) {
  const s = await sessionById(id);
  if (!s) return toast('No encontré esa sesión', 'bad');
  if (!s.messages.length) return toast('Esta sesión está vacía', 'warn');
  await saveExport('save_text', {name: exportName(s.title), content: sessionMarkdown(s)});
}

function exportOneJson(id) {
  const entry = S.index.find((x) => x.id === id);
  return saveExport('conv_export', {name: jsonName(entry ? entryTitle(entry) : ''), ids: [id]});
}

function exportAll() {
  if (!S.index.length) return toast('Aún no hay conversaciones guardadas', 'warn');
  return saveExport('conv_export', {name: EXPORT_ALL_NAME});
}

// ── Importing ───────────────────────────────────────────────────────────

// The imported entries join the list where their dates put them; entries
// of conversations imported before and missing from the list come back.
function adoptEntries(entries) {
  const fresh = readableEntries(entries);
  const ids = new Set(fresh.map((x) => x.id));
  S.index = [...S.index.filter((x) => !ids.has(x.id)), ...fresh].sort(
      (a, b) => (Number(b.updated) || 0) - (Number(a.updated) || 0));
}

function importNote(made, known) {
  const n = made === 1 ? '1 conversación' : `${fmt(made)} conversaciones`;
  const k = known === 1 ? '1 ya estaba' : `${fmt(known)} ya estaban`;
  if (!made) return 'Esas conversaciones ya estaban en Tovira';
  return known ? `Importé ${n} · ${k}` : `Importé ${n}`;
}

async function importConversations() {
  let r;
  try {
    r = await call('conv_import', {title: IMPORT_TITLE});
  } catch (e) {
    toast(errText(e), 'bad');
    return;
  }
  if (!r) return;
  // Conversations already there are listed again too: an import stopped
  // before its index was written leaves documents the stored index lacks,
  // even where start-up's settling already shows them.
  const before = new Set(S.index.map((x) => x.id));
  const missing = r.known.filter((x) => !before.has(x.id));
  if (r.imported.length || r.known.length) {
    adoptEntries([...r.imported, ...missing]);
    await writeIndex();
    renderSessions();
  }
  fillDataPane();
  toast(importNote(r.imported.length, r.known.length), r.imported.length ? 'ok' : 'warn');
}

on('#exportAll', 'click', () => exportAll());
on('#importConv', 'click', () => importConversations());
