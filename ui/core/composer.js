// The composer: the message box and its attachments.
'use strict';

// ── Composer and attachments ────────────────────────────────────────────

function autoGrow() {
  const ta = $('#ta');
  ta.style.height = 'auto';
  ta.style.height = `${Math.min(220, Math.max(44, ta.scrollHeight))}px`;
}

async function readImage(file) {
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const k = Math.min(1, IMG_SIDE / Math.max(img.naturalWidth, img.naturalHeight));
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(img.naturalWidth * k);
    canvas.height = Math.round(img.naturalHeight * k);
    canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL('image/jpeg', 0.88).split(',')[1];
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function addImages(files) {
  if (!canSee(curModel())) {
    toast('Este modelo no ve imágenes. Usa uno con Visión.', 'warn');
    return;
  }
  for (const f of [...files].slice(0, IMG_PER_PICK)) {
    if (!f.type.startsWith('image/')) continue;
    if (f.size > IMG_MAX_BYTES) {
      toast(`${f.name} pesa más de 20 MB`, 'warn');
      continue;
    }
    try {
      S.attach.images.push({name: f.name, b64: await readImage(f)});
    } catch {
      // An image the web view cannot decode is skipped, like the refusals.
      toast(`No pude leer la imagen ${f.name}`, 'warn');
    }
  }
  renderAttach();
}

// Seam: files from the file button, a paste or a drop. Wrapped by
// ext/documents.js (documents are read by the native side).
async function addFiles(files) {
  for (const f of [...files]) {
    if (f.type.startsWith('image/')) {
      await addImages([f]);
      continue;
    }
    if (f.size > TEXT_MAX_BYTES) {
      toast(`${f.name} es muy grande para el contexto (máx. 200 KB)`, 'warn');
      continue;
    }
    try {
      S.attach.files.push({name: f.name, text: await f.text()});
    } catch {
      toast(`No pude leer ${f.name}`, 'warn');
    }
  }
  renderAttach();
}

// Seam: the strip of attachments. Wrapped by ext/documents.js (document
// chips with pages, tokens and reading progress; the context meter; a
// document that left the strip while being read has its reading stopped).
function renderAttach() {
  const {images, files} = S.attach;
  const x = (attr, i) => `<button class="ax" ${attr}="${i}" title="Quitar">×</button>`;
  $('#att').innerHTML =
      images
          .map(
              (im, i) => `<div class="achip img"><img src="data:image/jpeg;base64,${
                  esc(im.b64)}" alt="">${x('data-rmimg', i)}</div>`)
          .join('') +
      files
          .map(
              (f, i) =>
                  `<div class="achip"><span>${esc(f.name)}</span>${x('data-rmfile', i)}</div>`)
          .join('');
  $('#att').style.display = images.length || files.length ? '' : 'none';
}

// Seam: a click in the strip. Wrapped by nobody.
function onAttachClick(e) {
  const b = e.target.closest('[data-rmimg], [data-rmfile]');
  if (!b) return;
  if (b.dataset.rmimg !== undefined)
    S.attach.images.splice(Number(b.dataset.rmimg), 1);
  else
    S.attach.files.splice(Number(b.dataset.rmfile), 1);
  renderAttach();
}

function onComposerKey(e) {
  // keyCode 229 marks keys that an input method is still composing.
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing || e.keyCode === 229) return;
  e.preventDefault();
  send();
}

function onComposerPaste(e) {
  const files = [...((e.clipboardData && e.clipboardData.files) || [])];
  if (!files.length) return;
  e.preventDefault();
  addFiles(files);
}


function bindComposer() {
  on('#ta', 'input', () => autoGrow());
  on('#ta', 'keydown', onComposerKey);
  on('#ta', 'paste', onComposerPaste);
  on('#box', 'dragover', (e) => e.preventDefault());
  on('#box', 'drop', (e) => {
    e.preventDefault();
    addFiles([...e.dataTransfer.files]);
  });
  on('#imgBtn', 'click', () => $('#imgIn').click());
  on('#fileBtn', 'click', () => $('#fileIn').click());
  on('#imgIn', 'change', async (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    await addImages(files);
  });
  on('#fileIn', 'change', async (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    await addFiles(files);
  });
  on('#att', 'click', onAttachClick);
  on('#send', 'click', () => send());
  on('#newBtn', 'click', () => startNew());
}
