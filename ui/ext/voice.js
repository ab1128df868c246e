// Dictation: the voice settings, the microphone button and its keyboard
// shortcut, the first-use download dialog and the pane "voz". Recording,
// packing and transcribing live in voice_rec.js.
'use strict';

const VOICE_DEFAULTS = {
  model: 'base',
  lang: 'es',
  after: 'send'
};
const VOICE_CHOICES = {
  model: ['base', 'small'],
  lang: ['es', 'auto', 'en', 'pt'],
  after: ['send', 'review'],
};
const VOICE_NAMES = {
  base: 'Base',
  small: 'Small'
};
const VOICE_MODEL_MB = {
  base: 148,
  small: 488
};
const VOICE_BARS = 46;
// The shortcut only ends a recording on release after this long; a quick
// tap leaves it running until the next press or "Listo".
const VOICE_HOLD_MS = 700;

// Recording state (memory only). `starting` covers the wait for the status
// and the microphone, so a second press then cannot open a second capture.
const V = {
  stream: null,
  ctx: null,
  src: null,
  proc: null,
  chunks: [],
  t0: 0,
  raf: 0,
  busy: false,
  starting: false,
  held: false,
  levels: [],
};
let voiceDownloadId = null;  // stream id of a running engine/model download

// The `voice` settings, repaired once as they are read: anything missing
// or unknown takes its default.
extend('repairSettings', (prev) => function() {
  const set = prev();
  const voice = isPlainMap(set.voice) ? set.voice : {};
  for (const key of Object.keys(VOICE_DEFAULTS)) {
    if (!VOICE_CHOICES[key].includes(voice[key])) voice[key] = VOICE_DEFAULTS[key];
  }
  set.voice = voice;
  return set;
});

const voiceSet = () => S.set.voice;

async function voiceStatus() {
  try {
    const st = await call('whisper_status');
    return st && typeof st === 'object' ? st : {};
  } catch {
    return {};
  }
}

const voiceReady = (st, model) => !!(st.engine && st[model]);

// ── Pane "voz" (dictation) ──────────────────────────────────────────────────────────

function markSeg(sel, value) {
  $$(`${sel} [data-v]`).forEach((b) => b.classList.toggle('on', b.dataset.v === value));
}

// No engine build is published for this system, so its size is not known
// in advance: only the model's fixed size is promised.
function voiceMissingText(st, model) {
  const engine = st.engine ? '' : 'el motor y ';
  return `Falta descargar ${engine}el modelo ${VOICE_NAMES[model]} (${VOICE_MODEL_MB[model]} MB)`;
}

async function renderVoicePane() {
  const v = voiceSet();
  markSeg('#vozModel', v.model);
  markSeg('#vozAfter', v.after);
  $('#vozLang').value = v.lang;
  const st = await voiceStatus();
  const model = voiceSet().model;
  const ready = voiceReady(st, model);
  $('#vozState').textContent =
      ready ? `whisper.cpp · modelo ${VOICE_NAMES[model]} instalado` : voiceMissingText(st, model);
  $('#vozGet').style.display = ready ? 'none' : '';
}

function onVoiceSeg(e, key) {
  const b = e.target.closest('[data-v]');
  if (!b || !VOICE_CHOICES[key].includes(b.dataset.v)) return;
  voiceSet()[key] = b.dataset.v;
  saveSettings();
  renderVoicePane();
}

function onVoiceLang() {
  const lang = $('#vozLang').value;
  if (!VOICE_CHOICES.lang.includes(lang)) return;
  voiceSet().lang = lang;
  saveSettings();
}

// ── Download dialog ─────────────────────────────────────────────────────

function showVoiceProgress(d) {
  const done = Number(d.completed) || 0;
  const total = Number(d.total) || 0;
  const pct = total ? Math.min(100, (done / total) * 100) : 0;
  // The model's address always ends in its file name; the engine's address
  // is whatever this build was given, so it is told by not being a model.
  const what = /ggml-(base|small)\.bin$/.test(String(d.file || '')) ? 'Modelo de voz' : 'Motor';
  $('#vozPTxt').textContent = `${what} · ${gbTxt(done)}${total ? ` de ${gbTxt(total)}` : ''}`;
  $('#vozPN').textContent = `${Math.round(pct)} %`;
  $('#vozPB').style.width = `${pct}%`;
}

function resetVoiceProgress() {
  $('#vozPTxt').textContent = 'Descargando';
  $('#vozPN').textContent = '0 %';
  $('#vozPB').style.width = '0%';
}

// Only what this build surely downloads is counted: the model when missing.
function openVoiceDialog(st) {
  const model = voiceSet().model;
  $('#vozDlgModel').textContent =
      `Whisper ${VOICE_NAMES[model]} · Hugging Face · ${VOICE_MODEL_MB[model]} MB`;
  $('#dlgVoz .facts > :nth-child(2)').textContent =
      st.engine ? 'whisper.cpp · ya instalado' : 'whisper.cpp · programa whisper-cli';
  $('#dlgVoz p').textContent = 'Para convertir tu voz en texto sin internet, Tovira descarga ' +
      `${st.engine ? 'el modelo de voz' : 'dos archivos'} una sola vez.`;
  const dlg = $('#dlgVoz');
  // A download already running is shown, never offered a second time: two
  // would write the same part file.
  if (voiceDownloadId) {
    $('#vozProg').style.display = '';
    $('#vozYes').disabled = true;
    dlg.classList.add('show');
    return;
  }
  const mb = st[model] ? 0 : VOICE_MODEL_MB[model];
  $('#vozYes').textContent = mb ? `Descargar ${mb} MB` : 'Descargar';
  $('#vozYes').disabled = false;
  $('#vozProg').style.display = 'none';
  resetVoiceProgress();
  dlg.classList.add('show');
}

async function getVoice() {
  if (voiceDownloadId) return;
  const id = (voiceDownloadId = uid());
  const dlg = $('#dlgVoz');
  resetVoiceProgress();
  $('#vozProg').style.display = '';
  $('#vozYes').disabled = true;
  const r = await listenStream('whisper_get', {id, model: voiceSet().model}, showVoiceProgress);
  voiceDownloadId = null;
  if (r.error !== null) {
    if (r.error !== NATIVE_ERRORS.cancelled) toast(`No pude descargar: ${errText(r.error)}`, 'bad');
    $('#vozYes').disabled = false;
    return;
  }
  // Recording starts only for a user still looking at the dialog; one who
  // dismissed it gets the news, not a live microphone.
  const watched = dlg.classList.contains('show');
  dlg.classList.remove('show');
  toast('Dictado listo. Funciona sin internet.');
  renderVoicePane();
  if (watched && !V.stream && !V.busy) startRec();
}

function voiceNotNow() {
  if (voiceDownloadId) call('cancel', {id: voiceDownloadId}).catch(() => {});
  $('#dlgVoz').classList.remove('show');
}

// ── Microphone button and shortcut ──────────────────────────────────────

async function micClick() {
  if (V.stream) return stopRec();
  if (V.busy || V.starting) return;
  V.starting = true;
  try {
    const st = await voiceStatus();
    if (!voiceReady(st, voiceSet().model)) return openVoiceDialog(st);
    await startRec();
  } finally {
    V.starting = false;
  }
}

const isShortcut = (e) => e.ctrlKey && (e.code === 'Space' || e.key === ' ');

function onVoiceKeyDown(e) {
  if (e.key === 'Escape') {
    // While recording, Escape only cancels the recording (not a reply too).
    if (V.stream) {
      e.preventDefault();
      e.stopPropagation();
      cancelRec();
    } else {
      $('#dlgVoz').classList.remove('show');
    }
    return;
  }
  // Ctrl+Space often switches the input method: leave a composition alone.
  if (!isShortcut(e) || e.isComposing || e.keyCode === 229) return;
  e.preventDefault();
  if (e.repeat || V.held) return;
  V.held = true;
  if (!V.stream && !V.busy) micClick();
}

function onVoiceKeyUp(e) {
  if (!V.held || !(e.key === 'Control' || e.code === 'Space' || e.key === ' ')) return;
  V.held = false;
  if (V.stream && Date.now() - V.t0 > VOICE_HOLD_MS) stopRec();
}

function bindVoice() {
  const wave = $('#wave');
  wave.innerHTML = '';
  for (let i = 0; i < VOICE_BARS; i++) {
    const bar = document.createElement('i');
    bar.style.animation = 'none';
    wave.append(bar);
  }
  on('#mic', 'click', () => micClick());
  on('#recDone', 'click', () => stopRec());
  on('#recCancel', 'click', () => cancelRec());
  on('#vozYes', 'click', () => getVoice());
  on('#vozNo', 'click', voiceNotNow);
  on('#vozGet', 'click', async () => openVoiceDialog(await voiceStatus()));
  on('#vozModel', 'click', (e) => onVoiceSeg(e, 'model'));
  on('#vozAfter', 'click', (e) => onVoiceSeg(e, 'after'));
  on('#vozLang', 'change', onVoiceLang);
  window.addEventListener('keydown', onVoiceKeyDown, true);
  window.addEventListener('keyup', onVoiceKeyUp, true);
  // A release that happens outside the window never arrives.
  window.addEventListener('blur', () => {
    V.held = false;
  });
}

extend('showPane', (prev) => function(name, ...rest) {
  const out = prev(name, ...rest);
  if (name === 'voz') renderVoicePane();
  return out;
});

extend('init', (prev) => async function() {
  bindVoice();
  await prev();
});
