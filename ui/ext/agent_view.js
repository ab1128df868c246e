// How the working-folder agent shows: the folder controls, the line diff,
// the tool rows and write cards of a reply, approving, refusing and undoing.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const AG_DIFF_CELLS = 250000;
const AG_DIFF_ROWS = 160;
const AG_CONTEXT = 2;
const AG_BUSY = 'Espera a que termine la respuesta';
const AG_FOLDER_SVG =
    '<svg viewBox="0 0 16 16"><path d="M1.8 4.3A1.3 1.3 0 0 1 3.1 3h3l1.5 1.6h5.3a1.3 1.3 0 0 1 1.3 1.3v6.5a1.3 1.3 0 0 1-1.3 1.3H3.1a1.3 1.3 0 0 1-1.3-1.3z"/></svg>';
const AG_FILE_SVG =
    '<svg viewBox="0 0 16 16"><path d="M9 1.8H4.3a1.5 1.5 0 0 0-1.5 1.5v9.4a1.5 1.5 0 0 0 1.5 1.5h7.4a1.5 1.5 0 0 0 1.5-1.5V6z"/><path d="M9 1.8V6h4.2"/></svg>';
const AG_FIND_SVG =
    '<svg viewBox="0 0 16 16"><circle cx="7" cy="7" r="4.3"/><path d="M10.2 10.2L14 14"/></svg>';
const AG_OK_SVG = '<svg viewBox="0 0 16 16"><path d="M3.5 8.5l3 3 6-7"/></svg>';
const AG_ROW_ICONS = {
  list: AG_FOLDER_SVG,
  read: AG_FILE_SVG,
  search: AG_FIND_SVG
};

// The write records whose undo is running: a second click waits for it.
const agUndoing = new Set();

// ── Line diff ───────────────────────────────────────────────────────────

// A text's lines as the file service counts them: an empty text has none,
// and a final line feed does not start another one.
function agLines(text) {
  if (!text) return [];
  const lines = text.split('\n');
  if (text.endsWith('\n')) lines.pop();
  return lines;
}

// The changed middles a (old) and b (new), walked along their longest
// common subsequence; at a tie the added line comes first.
function agLcsRows(a, b, pre, rows) {
  const n = a.length;
  const m = b.length;
  const w = m + 1;
  const L = new Uint16Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--)
      L[i * w + j] = a[i] === b[j] ? L[(i + 1) * w + j + 1] + 1 :
                                     Math.max(L[(i + 1) * w + j], L[i * w + j + 1]);
  }
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] === b[j]) {
      rows.push([' ', pre + j + 1, b[j]]);
      i++;
      j++;
    } else if (j < m && (i >= n || L[i * w + j + 1] >= L[(i + 1) * w + j])) {
      rows.push(['+', pre + j + 1, b[j]]);
      j++;
    } else {
      rows.push(['-', pre + i + 1, a[i]]);
      i++;
    }
  }
}

// Rows of [mark, line number, text]: " " context and "+" added numbered in
// the new text, "-" removed numbered in the old one.
function lineDiff(oldText, newText) {
  const A = agLines(oldText);
  const B = agLines(newText);
  let pre = 0;
  while (pre < A.length && pre < B.length && A[pre] === B[pre]) pre++;
  let suf = 0;
  while (suf < A.length - pre && suf < B.length - pre &&
         A[A.length - 1 - suf] === B[B.length - 1 - suf])
    suf++;
  const rows = [];
  for (let k = Math.max(0, pre - AG_CONTEXT); k < pre; k++) rows.push([' ', k + 1, A[k]]);
  const a = A.slice(pre, A.length - suf);
  const b = B.slice(pre, B.length - suf);
  if (a.length * b.length <= AG_DIFF_CELLS) {
    agLcsRows(a, b, pre, rows);
  } else {
    a.forEach((line, k) => rows.push(['-', pre + k + 1, line]));
    b.forEach((line, k) => rows.push(['+', pre + k + 1, line]));
  }
  const after = B.length - suf;
  for (let k = after; k < Math.min(B.length, after + AG_CONTEXT); k++)
    rows.push([' ', k + 1, B[k]]);
  const count = (mark) => rows.filter((r) => r[0] === mark).length;
  return {rows, add: count('+'), del: count('-')};
}

// ── Tool rows and write cards ───────────────────────────────────────────

function agDiffBody(diff) {
  const rows = diff.rows || [];
  const cls = {'+': ' add', '-': ' rem', ' ': ''};
  const lines =
      rows.slice(0, AG_DIFF_ROWS)
          .map(
              ([mark, n, text]) => `<div class="dl${cls[mark] || ''}"><span class="ln">${
                  Number(n) || ''}</span><span>${esc(mark || ' ')} ${esc(text)}</span></div>`);
  if (rows.length > AG_DIFF_ROWS)
    lines.push(`<div class="dl"><span class="ln"></span><span>  … ${
        rows.length - AG_DIFF_ROWS} líneas más</span></div>`);
  return `<div class="db">${lines.join('')}</div>`;
}

function agWaitFoot(rec, key) {
  // Only the write awaiting an answer has live buttons; a stored "wait"
  // record from an interrupted run approves nothing.
  const live = S.turn && S.turn.waiting === rec && S.turn.approve ? '' : ' disabled';
  const why = rec.unread ? `Se reemplaza entero: ${esc(rec.unread)}. ` : '';
  return `<div class="df"><span>${why}Tovira guarda una copia antes de cambiar el archivo.</span>` +
      `<button class="btn" data-wno="${key}"${live}>Rechazar</button>` +
      `<button class="btn acc" data-wyes="${key}"${live}>${
             rec.created ? 'Crear archivo' : 'Aplicar cambio'}</button></div>`;
}

function agFoot(rec, key) {
  switch (rec.state) {
    case 'wait':
      return agWaitFoot(rec, key);
    case 'ok':
      return `<div class="df ok">${AG_OK_SVG}<span>${
                 rec.created ? 'Archivo creado' : 'Cambio aplicado'} en ${esc(rec.path)}</span>` +
          `<button class="btn" data-wundo="${key}">Deshacer</button></div>`;
    case 'undone':
      return '<div class="df"><span>Deshecho. El archivo quedó como estaba.</span></div>';
    case 'fail':
      return `<div class="df"><span>No se escribió: ${esc(rec.error || '')}</span></div>`;
    case 'cut':
      return '<div class="df"><span>Interrumpido antes de terminar. Revisa el archivo.</span></div>';
    default:
      return '<div class="df"><span>Rechazado. El archivo no cambió.</span></div>';
  }
}

function agCard(rec, key) {
  const diff = rec.diff || {rows: [], add: 0, del: 0};
  const head = `<div class="dh">${AG_FILE_SVG}<span class="mono">${esc(rec.path)}</span>` +
      `<span class="tag">${rec.created ? 'Nuevo' : 'Modificar'}</span>` +
      `<span class="plus">+${Number(diff.add) || 0}</span><span class="minus">−${
                   Number(diff.del) || 0}</span></div>`;
  return `<div class="dcard">${head}${agDiffBody(diff)}${agFoot(rec, key)}</div>`;
}


// A record still running or awaiting its answer in a reply that is not the
// running turn's was cut short (Tovira closed, the page reloaded): it is
// drawn as interrupted, and stays stored as it was.
function agDrawnRec(rec, mi) {
  if (rec.state !== 'run' && rec.state !== 'wait') return rec;
  const live = S.turn && S.sess && S.sess.messages[mi] === S.turn.msg;
  return live ? rec : {...rec, state: 'cut'};
}

// Seam: one record of a reply drawn, given its key: a row, or for a write
// its card. Wrapped by ext/tools_turn.js (the tool servers' calls).
function agRecordHtml(rec, key) {
  if (rec.kind === 'write') return agCard(rec, key);
  return `<div class="tl">${AG_ROW_ICONS[rec.kind] || AG_FILE_SVG}<span>${rec.html}</span></div>`;
}

// One stored record of reply `mi`, as it is to be drawn now.
function toolHtml(stored, mi, k) { return agRecordHtml(agDrawnRec(stored, mi), `${mi}:${k}`); }

// ── Folder controls ─────────────────────────────────────────────────────

// Why the folder cannot be chosen now, or "" when it can.
function agFolderRefusal() {
  const m = curModel();
  if (!m) return 'Elige un modelo primero';
  if (m.cloud) return 'La carpeta de trabajo funciona con modelos de tu equipo';
  if (!hasCap(m, 'tools')) return 'Este modelo no usa herramientas. Prueba qwen3-vl:8b o qwen3.5';
  return '';
}

function renderFolder() {
  const folder = (S.sess && S.sess.folder) || '';
  const btn = $('#folderBtn');
  const tag = $('#folderTag');
  btn.style.display = folder ? 'none' : '';
  tag.style.display = folder ? '' : 'none';
  $('#folderName').textContent = folder ? folderName(folder) : '';
  tag.title = folder;
  const why = agFolderRefusal();
  btn.title = why || 'El modelo podrá leer y proponer cambios dentro de una carpeta';
  // The folder belongs to the running turn until it ends.
  btn.classList.toggle('dis', !!why || !!S.turn);
  $('#folderX').disabled = !!S.turn;
}

async function chooseFolder() {
  if (S.turn) return toast(AG_BUSY, 'warn');
  const why = agFolderRefusal();
  if (why) return toast(why, 'warn');
  const s = S.sess;
  let path;
  try {
    path = await call('pick_folder', {title: 'Carpeta de trabajo'});
  } catch (e) {
    return toast(errText(e), 'bad');
  }
  if (!path || S.sess !== s || S.turn) return;
  s.folder = path;
  renderFolder();
  await saveSession();
  toast(`Carpeta ${folderName(path)}: el modelo puede leer y proponer cambios`);
}

async function agDropFolder() {
  if (S.turn) return toast(AG_BUSY, 'warn');
  S.sess.folder = '';
  renderFolder();
  await saveSession();
  toast('Carpeta quitada');
}

// ── Approving and undoing ───────────────────────────────────────────────

function agRecAt(key) {
  const [mi, k] = String(key).split(':').map(Number);
  const msg = S.sess && S.sess.messages[mi];
  const rec = msg && Array.isArray(msg.tools) ? msg.tools[k] : null;
  return rec && rec.kind === 'write' ? {mi, rec} : null;
}

// Restoring the backup over a file edited since the write would lose those
// edits: the file must still hold what was written, or be gone.
async function agUnchanged(root, rec) {
  if (rec.backup === null || rec.backup === undefined || !rec.sum) return;
  let text;
  try {
    text = (await call('fs_read', {root, rel: rec.path})).text;
  } catch (e) {
    if (errText(e).includes(NATIVE_ERRORS.noFile)) return;
    throw 'el archivo cambió después del cambio aprobado';
  }
  if (agSum(text) !== rec.sum) throw 'el archivo cambió después del cambio aprobado';
}

async function agUndo(key) {
  const at = agRecAt(key);
  if (!at || at.rec.state !== 'ok' || agUndoing.has(at.rec)) return;
  const {mi, rec} = at;
  const root = rec.root || S.sess.folder;
  agUndoing.add(rec);
  try {
    await agUnchanged(root, rec);
    await call('fs_undo', {root, rel: rec.path, backup: rec.backup ?? null});
  } catch (e) {
    return toast(`No pude deshacer: ${errText(e)}`, 'bad');
  } finally {
    agUndoing.delete(rec);
  }
  rec.state = 'undone';
  repaintMsg(mi);
  await saveSession();
  toast(
      rec.created ? 'Archivo retirado a la carpeta de copias' :
                    'Archivo restaurado desde la copia');
}

function agOnClick(e) {
  const b = e.target.closest('[data-wyes],[data-wno],[data-wundo]');
  if (!b) return;
  if (b.dataset.wundo !== undefined) return agUndo(b.dataset.wundo);
  const at = agRecAt(b.dataset.wyes ?? b.dataset.wno);
  // The buttons answer only the write they belong to.
  const t = S.turn;
  if (!at || !t || at.rec !== t.waiting || !t.approve) return;
  t.approve(b.dataset.wyes !== undefined);
}

// ── Seams ───────────────────────────────────────────────────────────────

// The tool rows go right after the reply's author line, in one block.
extend('replyRows', (prev) => function(msg, i) {
  const rows = prev(msg, i);
  if (!Array.isArray(msg.tools) || !msg.tools.length) return rows;
  return `${rows}<div class="tls">${msg.tools.map((rec, k) => toolHtml(rec, i, k)).join('')}</div>`;
});

extend('renderHeader', (prev) => function() {
  prev();
  renderFolder();
});

extend('init', (prev) => async function() {
  on('#folderBtn', 'click', () => chooseFolder());
  on('#folderX', 'click', () => agDropFolder());
  on('#openCopies', 'click', () => call('open_folder', {}).catch((e) => toast(errText(e), 'bad')));
  on('#msgs', 'click', agOnClick);
  await prev();
});
