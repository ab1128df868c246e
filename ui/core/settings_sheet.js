// The settings sheet's data pane (where the data lives, moving it, export,
// wiping the history) and its credits pane.
'use strict';

// ── Where the data lives ────────────────────────────────────────────────

// A failed reading keeps the pane's previous texts: nothing better to show.
async function fillDataPane() {
  try {
    $('#dataDir').textContent = await call('get_data_dir');
    const st = await call('store_stats');
    $('#dataStats').textContent = `${fmt(st.sessions)} sesiones · ${gbTxt(st.bytes)}`;
  } catch {
    // Left as it was.
  }
}

// A folder that already holds Tovira's settings keeps them: they are adopted
// (start-up's own reading replaces S.set only when it finds a document)
// instead of being overwritten by this run's.
async function adoptOrWriteSettings() {
  const before = S.set;
  const host = S.set.host;
  await readSettings();
  if (S.set === before) {
    await saveSettings();
    return;
  }
  fillSettings();
  renderModels();
  renderHeader();
  if (S.set.host !== host) refreshModels(true);
}

async function changeDataDir() {
  let dir;
  try {
    dir = await call('pick_folder', {title: 'Carpeta para los datos de Tovira'});
  } catch (e) {
    toast(`No pude abrir el selector de carpetas: ${errText(e)}`, 'bad');
    return;
  }
  if (!dir) return;
  try {
    await call('set_data_dir', {dir});
  } catch (e) {
    toast(`No pude cambiar la carpeta: ${errText(e)}`, 'bad');
    return;
  }
  await adoptOrWriteSettings();
  await loadIndex();
  await saveSession();
  await fillDataPane();
  toast('Carpeta cambiada');
}

// ── Export ──────────────────────────────────────────────────────────────

const EXPORT_NAME_MAX = 60;

// Whole user-perceived characters, so an emoji is never cut in half.
function exportChars(text) {
  if (typeof Intl === 'object' && Intl.Segmenter) {
    return [...new Intl.Segmenter().segment(text)].map((s) => s.segment);
  }
  return Array.from(text);
}

// A file name from the title: no characters a file system refuses, no
// control characters, never hidden (leading dot) and never empty.
function exportName(title) {
  const clean = String(title || '')
                    .replace(/[\\/:*?"<>|]/g, '')
                    .replace(/[\u0000-\u001f\u007f-\u009f]/g, '')
                    .trim()
                    .replace(/^[.\s]+/, '');
  const cut = exportChars(clean).slice(0, EXPORT_NAME_MAX).join('').replace(/[.\s]+$/, '');
  return `${cut || 'Sesión'}.md`;
}

function exportAuthor(m) { return m.model || 'Asistente'; }

// Seam: a sent file's line in the Markdown export, its name and never its
// text. Wrapped by ext/documents.js (a document's pages).
function fileMarkdown(f) { return `- ${f.name}`; }

function messageMarkdown(m) {
  const who = m.role === 'user' ? 'Tú' : exportAuthor(m);
  const files = (m.files || []).map((f) => fileMarkdown(f)).join('\n');
  return `**${who}**\n\n${m.content || ''}\n${files ? `\nAdjuntos:\n${files}\n` : ''}`;
}

// Only what was said and the files' names: thinking, images and the files'
// contents stay out.
function sessionMarkdown(s) {
  const said = s.messages.filter((m) => m.role === 'user' || m.role === 'assistant');
  return `# ${s.title}\n\n${said.map(messageMarkdown).join('\n')}`;
}

async function exportSession() {
  const s = S.sess;
  if (!s || !s.messages.length) {
    toast('Esta sesión está vacía', 'warn');
    return;
  }
  try {
    const path = await call('save_text', {name: exportName(s.title), content: sessionMarkdown(s)});
    if (path) toast('Exportado');
  } catch (e) {
    toast(`No pude exportar: ${errText(e)}`, 'bad');
  }
}

// ── Wiping the history ──────────────────────────────────────────────────

// Seam: deletes the document of each listed session when the history is
// wiped; those that fail stay listed, so nothing is hidden that still takes
// space. Wrapped by ext/trash.js (empties the trash too).
async function deleteListed(entries) {
  const kept = [];
  for (const entry of entries) {
    try {
      await call('store_delete', {rel: sessRel(entry.id)});
    } catch {
      kept.push(entry);
    }
  }
  return kept;
}

async function wipeHistory() {
  // A reply still running would store its session again when it ends.
  if (S.turn) {
    toast('Espera a que termine la respuesta para borrar el historial', 'warn');
    return;
  }
  const total = S.index.length;
  const yes = await ask(
      '¿Borrar todo el historial?',
      `Se borran ${total} sesiones de este equipo. No se puede deshacer.`, 'Borrar todo');
  if (!yes || S.turn) return;
  const kept = await deleteListed([...S.index]);
  S.index = kept;
  await call('store_write', {rel: INDEX_REL, value: kept}).catch(() => {});
  startNew();
  await fillDataPane();
  if (kept.length)
    toast(
        `Borré ${total - kept.length} de ${total} sesiones; ${kept.length} no se pudieron borrar`,
        'bad');
  else
    toast('Historial borrado');
}

// ── Credits ─────────────────────────────────────────────────────────────

function openOrSoon(url, soon) {
  if (url)
    call('open_url', {url}).catch((e) => toast(errText(e), 'bad'));
  else
    toast(soon, 'warn');
}

function bindDataPane() {
  on('#chDir', 'click', () => changeDataDir());
  on('#openDir', 'click', () => call('open_folder').catch((e) => toast(errText(e), 'bad')));
  on('#exportMd', 'click', () => exportSession());
  on('#wipe', 'click', () => wipeHistory());
  on('#community', 'click',
     () => openOrSoon(COMMUNITY_URL, 'La página de la comunidad estará lista pronto.'));
  on('#support', 'click',
     () => openOrSoon(SUPPORT_URL, 'La opción para apoyar estará lista pronto.'));
}
