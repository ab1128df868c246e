// The pane "modelos": downloading a model by name with live progress and a
// fit warning, importing a GGUF file, and the model table's actions.
'use strict';

// ── Download by name ────────────────────────────────────────────────────

const PULL_NAME = /^[A-Za-z0-9_.\/:-]+$/;
// Cache bytes per token assumed before a model's details are known: a
// generous figure, so a size judged to fit the card still fits once the
// real model is measured.
const PULL_KV_GUESS = 131072;

// The running download, or null. `total` is the largest part seen and
// `done` the bytes received of it.
let pullState = null;

function setPullButton(running) { $('#pullBtn').textContent = running ? 'Cancelar' : 'Descargar'; }

function showProgress(pct, text) {
  $('#pTxt').textContent = text;
  $('#pNum').textContent = `${Math.round(pct)} %`;
  $('#pBar').style.width = `${pct}%`;
}

// The picker's own fit, with the limits as protection has them (whether
// or not it is on), so the warning and the picker never disagree about the
// same model.
function pullFitState(total) {
  const rec = {name: '', size: total, kv: PULL_KV_GUESS, ctxMax: 0, caps: ['completion']};
  return fitWithin(rec, sessCtx(), S.limits).state;
}

function showPullWarning(total) {
  const state = pullFitState(total);
  const size = gbTxt(total);
  const [bold, rest] = state === 'ok' || state === 'adj' ?
      [`${size} · cabe en tu tarjeta de video.`, ''] :
      state === 'block' ?
      [
        `${size} · es más grande de lo que tu equipo soporta.`,
        ' Con la protección activa no podrás usarlo. Puedes cancelar.'
      ] :
      [`${size} · no cabe entero en la tarjeta.`, ' Se reparte con la RAM y responderá más lento.'];
  $('#pullWarnTxt').innerHTML = `<b>${esc(bold)}</b>${esc(rest)}`;
  $('#pullWarn').style.display = '';
}

function onPullRecord(d) {
  const p = pullState;
  if (d.status === 'success') p.success = true;
  // Small later parts (template, licence) never replace the weights.
  if (typeof d.total === 'number' && d.total > p.total / 2) p.total = Math.max(p.total, d.total);
  if (typeof d.completed === 'number' && d.total === p.total) p.done = d.completed;
  const pct = p.total ? Math.min(100, (p.done / p.total) * 100) : 0;
  const secs = (performance.now() - p.started) / 1000;
  const speed = secs > 0 && Number.isFinite(p.done / secs) ? p.done / secs : 0;
  const text = p.total ? `${p.name} · ${gbTxt(p.done)} de ${gbTxt(p.total)} · ${gbTxt(speed)}/s` :
                         `${p.name} · ${d.status || 'preparando'}`;
  showProgress(pct, text);
  if (p.total && !p.warned && S.limits) {
    p.warned = true;
    showPullWarning(p.total);
  }
}

function endPull(r) {
  const d = pullState;
  pullState = null;
  setPullButton(false);
  if (r.error !== null) {
    $('#pTxt').textContent = `${d.name} · ${errText(r.error)}`;
    toast(`No se pudo descargar: ${errText(r.error)}`, 'bad');
  } else if (d.success) {
    showProgress(100, `${d.name} · instalado`);
    toast(`${d.name} ya aparece en el selector`);
  } else if (d.cancelled) {
    $('#pTxt').textContent = `${d.name} · cancelado`;
  } else {
    // The server closed without its closing record: nothing is installed.
    const why = 'la descarga se cortó antes de terminar';
    $('#pTxt').textContent = `${d.name} · ${why}`;
    toast(`No se pudo descargar: ${why}`, 'bad');
  }
  refreshModels(true);
}

function cancelPull() {
  pullState.cancelled = true;
  call('cancel', {id: pullState.id}).catch(() => {});
}

// Seam: starts a download of the name in #pullIn. While one runs only its
// cancel button stops it (`fromButton`); Enter or another "Descargar" leaves
// it. Wrapped by ext/ollama_setup.js (refused, with the reason, while
// Ollama does not answer).
async function pull(fromButton) {
  if (pullState) {
    if (fromButton === true)
      cancelPull();
    else
      toast('Ya hay una descarga en curso. Cancélala para empezar otra.', 'warn');
    return;
  }
  const name = $('#pullIn').value.trim();
  if (!PULL_NAME.test(name)) {
    toast('Escribe un nombre válido, por ejemplo gemma3:12b', 'warn');
    return;
  }
  const id = uid();
  pullState = {id, name, total: 0, done: 0, started: performance.now(), warned: false};
  $('#prog').style.display = '';
  $('#pullWarn').style.display = 'none';
  showProgress(0, `${name} · preparando`);
  setPullButton(true);
  const body = {model: name, stream: true};
  endPull(
      await listenStream('stream', {host: S.set.host, id, path: '/api/pull', body}, onPullRecord));
}

const pullRunning = () => !!pullState;

// ── GGUF import ─────────────────────────────────────────────────────────

const GGUF_TXT = 'Elegir archivo .gguf';
const GGUF_SUB = 'La plantilla de chat se lee del propio archivo.';
const MODEL_NAME = /^[A-Za-z0-9\-_.:\/]+$/;
let ggufPath = '';

// The model name proposed for a file: its name without ".gguf", in lower
// case, other characters folded into single dashes, none at either end.
function ggufName(path) {
  const file = path.split(/[\\/]/).pop();
  return file.replace(/\.gguf$/i, '')
      .toLowerCase()
      .replace(/[^a-z0-9._-]+/g, '-')
      .replace(/^-+|-+$/g, '');
}

async function pickGguf() {
  let path;
  try {
    path = await call('pick_file', {title: 'Elige un modelo .gguf', ext: ['gguf']});
  } catch (e) {
    toast(errText(e), 'bad');
    return;
  }
  if (!path) return;
  ggufPath = path;
  $('#ggufTxt').textContent = path.split(/[\\/]/).pop();
  $('#ggufSub').textContent = path;
  $('#ggufName').value = ggufName(path);
  $('#ggufRow').style.display = '';
}

// Installed under that name, with or without the implied ":latest".
function hasModelNamed(name) {
  const short = displayName(name);
  return S.models.some((m) => m.name === short || m.full === name);
}

// Seam: imports a GGUF file chosen in the file dialog. Wrapped by
// ext/ollama_setup.js (refused, with the reason, while Ollama does not
// answer).
async function importGguf() {
  const name = $('#ggufName').value.trim();
  if (!MODEL_NAME.test(name)) {
    toast('El nombre solo puede tener letras, números, guiones, puntos y dos puntos', 'warn');
    return;
  }
  if (hasModelNamed(name) &&
      !(await ask(
          `¿Reemplazar ${name}?`,
          'Ya tienes un modelo con ese nombre. Si sigues, Ollama lo reemplaza por el de este archivo.',
          'Reemplazar')))
    return;
  const btn = $('#ggufBtn');
  btn.disabled = true;
  btn.textContent = 'Importando…';
  try {
    await call('import_gguf', {path: ggufPath, name, numCtx: S.set.numCtx});
    toast(`${name} importado`);
    $('#ggufRow').style.display = 'none';
    $('#ggufTxt').textContent = GGUF_TXT;
    $('#ggufSub').textContent = GGUF_SUB;
    refreshModels(true);
  } catch (e) {
    toast(`No pude importar: ${errText(e)}`, 'bad');
  }
  btn.disabled = false;
  btn.textContent = 'Importar';
}

// ── The model table's actions ───────────────────────────────────────────

// The model a running reply is using must stay loaded and installed.
function modelAnswering(name) {
  return !!S.turn && (name === S.current || (S.sess && name === S.sess.model));
}

async function switchOffModel(n) {
  const l = loadedInfo(n);
  await unloadModel(l.name);
  await waitUnloaded([l.name]);
  refreshModels();
  measure();
  toast(`${n} apagado`);
}

async function useOrSwitchOff(n) {
  if (!loadedInfo(n)) {
    closeSettings();
    pickModel(n);
    return;
  }
  if (modelAnswering(n)) {
    toast('Espera a que termine la respuesta para apagarlo', 'warn');
    return;
  }
  await switchOffModel(n);
}

async function deleteModel(full) {
  if (modelAnswering(displayName(full))) {
    toast('Espera a que termine la respuesta para eliminarlo', 'warn');
    return;
  }
  const yes = await ask(
      `¿Eliminar ${full}?`,
      'Se borra de Ollama y libera el espacio en disco. Para usarlo otra vez tendrás que descargarlo.',
      'Eliminar');
  if (!yes) return;
  try {
    await api('DELETE', '/api/delete', {model: full});
    toast('Modelo eliminado');
    if (displayName(full) === S.current) S.current = '';
  } catch (e) {
    toast(errText(e), 'bad');
  }
  await refreshModels(true);
}

function bindDownloads() {
  on('#pullBtn', 'click', () => pull(true));
  on('#pullIn', 'keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      pull();
    }
  });
  on('#ggufDrop', 'click', () => pickGguf());
  on('#ggufBtn', 'click', () => importGguf());
  on('#mtable', 'click', (e) => {
    const use = e.target.closest('[data-load]');
    if (use) return useOrSwitchOff(use.dataset.load);
    const del = e.target.closest('[data-del]');
    if (del) deleteModel(del.dataset.del);
  });
}
