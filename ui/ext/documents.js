// Attached documents: PDF, Word, OpenDocument, EPUB and text files are read
// by the native side (a drop or a paste hands it the bytes, "Documento" opens
// the system's dialog), never as text in the page. While one is read its chip
// shows how far; removing the chip stops the reading. A read document waits
// in S.attach.files as its text, page by page, with its size in tokens; the
// context meter counts what waits. Sent, it goes to the model whole with page
// markers, unless it does not fit: then ext/doc_reading.js reads it by parts.
'use strict';

const DOC_MAX_BYTES = 100 * MB;
// Source code and data the page reads as text itself, as it always has;
// every other file goes to the native side, which tells text (in any common
// encoding) from a binary it refuses.
const CODE_EXTENSIONS = ['json', 'js', 'ts', 'py', 'html', 'css', 'xml', 'yml', 'yaml', 'rs',
                         'java', 'c', 'cpp', 'cs', 'go', 'php', 'sql', 'log'];
// What the native side gives as one stretch of text: kept as a text file is.
const DOC_PLAIN = ['text', 'markdown', 'csv'];

// ── A document's text ───────────────────────────────────────────────────

const docExt = (name) => (/\.([^./]+)$/.exec(String(name)) || ['', ''])[1].toLowerCase();
const isCodeName = (name) => CODE_EXTENSIONS.includes(docExt(name));
const isDocument = (f) => Array.isArray(f && f.pages);

// The marker before a page's (or section's) text.
function pageMark(f, n) { return f.unit === 'page' ? `[p. ${n}]` : `[sección ${n}]`; }

function markedText(f) {
  return f.pages.map((text, k) => `${pageMark(f, k + 1)}\n${text}`).join('\n\n');
}

// A file's size for the model, in tokens: the native count for documents.
function fileTokens(f) {
  if (Number.isFinite(f.tokens)) return f.tokens;
  return Math.round(String(f.text || '').length / CHARS_PER_TOKEN);
}

// The native answer as it is kept: only the text, never the bytes.
function docRecord(d) {
  const base = {name: d.name, format: d.format, tokens: d.counts.tokens};
  if (DOC_PLAIN.includes(d.format)) return {...base, text: d.pages.join('')};
  const rec = {...base, unit: d.unit, pages: d.pages};
  if (d.title) rec.title = d.title;
  return rec;
}

// ── Extraction ──────────────────────────────────────────────────────────

function fileBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// A native command that answers a value and sends progress records under
// its id before the answer (doc_extract, doc_pick). The value is the call's
// answer, so this is not listenStream, which settles on the last payload.
async function callWithProgress(cmd, args, onProgress) {
  const unlisten = await window.bridge.listen('stream', (p) => {
    if (p && p.id === args.id && p.data) onProgress(p.data);
  });
  try {
    return await call(cmd, args);
  } finally {
    unlisten();
  }
}

// The chips whose extraction runs.
const extracting = new Set();

let attachFrame = 0;
function renderAttachSoon() {
  if (!attachFrame) attachFrame = requestAnimationFrame(() => {
    attachFrame = 0;
    renderAttach();
  });
}

// Runs one extraction for the chip `entry`, already in the strip. The answer
// fills the chip; a failure removes it and says why, unless the person
// removed it (then the extraction was cancelled and nothing is said).
async function extractInto(entry, cmd, args) {
  const onProgress = (p) => {
    entry.progress = p;
    renderAttachSoon();
  };
  let doc;
  extracting.add(entry);
  try {
    doc = await callWithProgress(cmd, {...args, id: entry.reading}, onProgress);
  } catch (e) {
    doc = undefined;
    if (S.attach.files.includes(entry)) toast(`${entry.name}: ${errText(e)}`, 'bad');
  } finally {
    extracting.delete(entry);
  }
  const at = S.attach.files.indexOf(entry);
  if (at < 0) return;
  if (doc) {
    S.attach.files[at] = docRecord(doc);
  } else {
    S.attach.files.splice(at, 1);
  }
  renderAttach();
}

function pendingEntry(name) {
  const entry = {name, reading: uid(), progress: null};
  S.attach.files.push(entry);
  renderAttach();
  return entry;
}

async function addDocument(file) {
  if (file.size > DOC_MAX_BYTES) return toast(`${file.name} pesa más de 100 MB`, 'warn');
  const entry = pendingEntry(file.name);
  let bytes;
  try {
    bytes = await fileBase64(file);
  } catch {
    S.attach.files.splice(S.attach.files.indexOf(entry), 1);
    renderAttach();
    return toast(`No pude leer ${file.name}`, 'warn');
  }
  return extractInto(entry, 'doc_extract', {name: file.name, bytes});
}

// "Documento": the system's dialog chooses the file; the page never sees
// its path. A cancelled dialog answers null and leaves nothing.
async function pickDocument() {
  const entry = {name: 'Documento', reading: uid(), progress: null, picking: true};
  S.attach.files.push(entry);
  await extractInto(entry, 'doc_pick', {title: 'Adjunta un documento'});
}

const docsPending = () => S.attach.files.some((f) => f.reading);

// ── The strip ───────────────────────────────────────────────────────────

function docChipInfo(f) {
  if (f.reading) {
    const p = f.progress;
    return p && p.total ? `Leyendo ${Math.floor((100 * p.completed) / p.total)} %` : 'Leyendo…';
  }
  const pages = isDocument(f) ? `${docPages(f)} · ` : '';
  return `${pages}${fmt(fileTokens(f))} tokens`;
}

function docPages(f) { return `${fmt(f.pages.length)} ${f.unit === 'page' ? 'págs.' : 'secciones'}`; }

function docChip(f, i) {
  const cls = f.reading ? 'achip adoc reading' : 'achip adoc';
  const shown = f.picking && f.reading ? 'Eligiendo documento…' : f.name;
  const bar = f.reading && f.progress && f.progress.total ?
      `<i class="docbar" style="width:${(100 * f.progress.completed) / f.progress.total}%"></i>` :
      '';
  return `<div class="${cls}"><span>${esc(shown)}</span><em>${esc(docChipInfo(f))}</em>${
      bar}<button class="ax" data-rmfile="${i}" title="Quitar">×</button></div>`;
}

// A chip that leaves the strip while it is read (removed, or the strip
// replaced by "Editar") has its reading stopped: nobody waits for it.
function stopLeftReadings() {
  for (const entry of extracting) {
    if (S.attach.files.includes(entry)) continue;
    extracting.delete(entry);
    call('cancel', {id: entry.reading}).catch(() => {});
  }
}

extend('renderAttach', (prev) => function() {
  stopLeftReadings();
  prev();
  const {images, files} = S.attach;
  const imgs = [...$('#att').querySelectorAll('.achip.img')].map((c) => c.outerHTML).join('');
  // Said before sending: what does not fit will be read by parts.
  const ready = files.length && !docsPending() && needsReading(false);
  const note = ready ?
      '<div class="attnote">No caben enteros en el contexto del modelo: al enviar los leo por partes.</div>' :
      '';
  $('#att').innerHTML = imgs + files.map(docChip).join('') + note;
  $('#att').style.display = images.length || files.length ? '' : 'none';
  renderCtx();
});


// Images and source code as before; every other file to the native side.
extend('addFiles', (prev) => async function(files) {
  for (const f of [...files]) {
    if (f.type.startsWith('image/') || isCodeName(f.name))
      await prev([f]);
    else
      addDocument(f);
  }
});

// ── In the conversation ─────────────────────────────────────────────────

// A sent file's line: its name with its pages and size, as its chip was.
function sentFileLine(f) {
  const tip = f.title ? ` title="${esc(f.title)}"` : '';
  return `<div class="ufile udoc"${tip}><span>${esc(f.name)}</span><em>${
      esc(docChipInfo(f))}</em></div>`;
}

// The core gives each file one line with its name, in order; each becomes
// the file's own line. Markup other than the expected lines is left as is.
extend('renderUser', (prev) => function(msg) {
  const html = prev(msg);
  const files = msg.files || [];
  if (!files.length) return html;
  const plain = /<div class="ufile">[^<]*<\/div>/g;
  if ((html.match(plain) || []).length !== files.length) return html;
  let k = 0;
  return html.replace(plain, () => sentFileLine(files[k++]));
});

// In the Markdown export a document is named with its pages.
extend('fileMarkdown', (prev) => function(f) {
  return isDocument(f) ? `${prev(f)} · ${docPages(f)}` : prev(f);
});

// ── To the model and the meter ──────────────────────────────────────────

// A document goes as a text file does, its pages marked.
extend('userForModel', (prev) => function(m) {
  if (!(m.files || []).some(isDocument)) return prev(m);
  const files = m.files.map((f) => (isDocument(f) ? {name: f.name, text: markedText(f)} : f));
  return prev({...m, files});
});

// What waits in the composer counts with the history.
extend('ctxParts', (prev) => function(sess, max) {
  const part = prev(sess, max);
  const waiting = S.attach.files.reduce((n, f) => n + (f.reading ? 0 : fileTokens(f)), 0);
  if (!waiting) return part;
  const used = part.used + waiting;
  return {...part, used, hist: part.hist + waiting, free: Math.max(0, max - used)};
});

extend('init', (prev) => async function() {
  await prev();
  on('#docBtn', 'click', () => pickDocument());
});
