// Copying that survives a refused clipboard, "Copiar" and "Editar" under
// the user's messages with the rewind behind "Editar", and every artifact of
// the open session kept as a file in a folder of its own.
'use strict';

// The last set handed to art_save: the session id with every artifact's
// name and code, so that an edit of the same length is a change too.
let artSig = '';

// ── Clipboard ───────────────────────────────────────────────────────────

// The document's copy command, through a text area out of sight.
function copyFallback(text) {
  const ta = document.createElement('textarea');
  ta.value = text;
  ta.style.cssText = 'position:fixed;left:-9999px;top:0';
  const had = document.activeElement;
  document.body.appendChild(ta);
  ta.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch {
    ok = false;
  }
  ta.remove();
  if (had && had.focus) had.focus();
  return ok ? Promise.resolve() : Promise.reject(new Error('No pude copiar'));
}

// Every caller of the clipboard gets the fallback: the web view's own
// writing is tried first.
{
  const clip = navigator.clipboard;
  if (clip && typeof clip.writeText === 'function') {
    const own = clip.writeText.bind(clip);
    clip.writeText = (text) => own(text).catch(() => copyFallback(text));
  } else {
    Object.defineProperty(
        navigator, 'clipboard', {value: {writeText: copyFallback}, configurable: true});
  }
}

// ── Actions under the user's messages ───────────────────────────────────

const EDIT_TITLE = 'Vuelve a este punto: tu mensaje regresa a la barra para cambiarlo';

extend('userActions', (prev) => function(msg) {
  const i = S.sess ? S.sess.messages.indexOf(msg) : -1;
  return prev(msg) + `<div class="uact"><button class="lnk" data-copymsg="${i}">Copiar</button>` +
      `<button class="lnk" data-edit="${i}" title="${EDIT_TITLE}">Editar</button></div>`;
});

// ── Rewind ──────────────────────────────────────────────────────────────

function composerHolds() {
  return !!$('#ta').value.trim() || S.attach.images.length > 0 || S.attach.files.length > 0;
}

function rewindQuestion(after, holds) {
  let text = 'Tu mensaje regresa a la barra para que lo cambies. ';
  if (after === 1) text += 'La respuesta que vino después se quita de esta conversación.';
  if (after > 1)
    text += `Los ${after} mensajes que vinieron después se quitan de esta conversación.`;
  // Whatever waits in the message box gives way to the message.
  if (holds) text += `${after ? ' ' : ''}Lo que está ahora en la barra se reemplaza.`;
  return text;
}

function rewindRefill(msg) {
  const ta = $('#ta');
  ta.value = msg.content || '';
  autoGrow();
  S.attach = {
    images: (msg.images || []).map((b64, k) => ({name: `imagen-${k + 1}`, b64})),
    files: (msg.files || []).map((f) => ({...f})),
  };
  renderAttach();
}

async function rewind(i) {
  const s = S.sess;
  const msg = s && s.messages[i];
  if (!msg || msg.role !== 'user') return;
  const busy = () => !!S.turn || $('#box').classList.contains('rec');
  if (busy()) return toast('Espera a que termine la respuesta', 'warn');
  const after = s.messages.length - i - 1;
  const holds = composerHolds();
  if (after || holds) {
    const yes = await ask('¿Volver a este mensaje?', rewindQuestion(after, holds), 'Volver aquí');
    // The conversation may have moved on while the question was open.
    if (!yes || S.sess !== s || s.messages[i] !== msg || busy()) return;
  }
  s.messages.splice(i);
  if ((s.cut || 0) > i) {
    s.cut = 0;
    s.summary = '';
  }
  s.ctx = {prompt: 0, eval: 0};
  rewindRefill(msg);
  collectArtifacts();
  renderMsgs();
  renderCtx();
  await saveSession();
  const ta = $('#ta');
  ta.focus();
  ta.setSelectionRange(ta.value.length, ta.value.length);
  toast('Cambia tu mensaje y pulsa Enter para seguir desde aquí');
}

// ── Artifacts to their folder ───────────────────────────────────────────

extend('collectArtifacts', (prev) => function() {
    prev();
    const s = S.sess;
    if (!s || !S.art.list.length) return;
    const files = S.art.list.map((a) => [a.name, a.code]);
    const sig = JSON.stringify([s.id, files]);
    if (sig === artSig) return;
    artSig = sig;
    call('art_save', {title: s.title, id: s.id, files}).catch(() => {});
});

function openArtDir() {
  const s = S.sess;
  if (s) call('art_open', {title: s.title, id: s.id}).catch((e) => toast(errText(e), 'bad'));
}

function addArtDir() {
  const b = document.createElement('button');
  b.className = 'pill';
  b.id = 'artDir';
  b.textContent = 'Abrir carpeta';
  b.title = 'Todos los artefactos de esta sesión se guardan solos en esta carpeta';
  $('#artSave').after(b);
  on(b, 'click', openArtDir);
}

extend('init', (prev) => async function() {
  addArtDir();
  on('#msgs', 'click', (e) => {
    const edit = e.target.closest('[data-edit]');
    if (edit) rewind(Number(edit.dataset.edit));
  });
  await prev();
});
