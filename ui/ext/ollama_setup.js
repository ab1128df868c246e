// First run without Ollama: while the local server does not answer, the
// empty conversation (and the first-model screen) shows one panel that says
// Tovira runs the models through Ollama and what to do about it, by case:
// installed but stopped ("Iniciar Ollama"), not installed (how to install
// it), or another computer's address. Downloads and imports wait, with their
// reason, until it answers. The model refresh keeps its rhythm and the panel
// leaves by itself once Ollama answers.
'use strict';

const OLLAMA_DOWNLOAD_URL = 'https://ollama.com/download/linux';
const OLLAMA_INSTALL_CMD = 'curl -fsSL https://ollama.com/install.sh | sh';
const OLLAMA_DOWN_REASON = 'Ollama no responde: inícialo para descargar o importar modelos.';

// down: the last refresh found no server; check: the native check's answer;
// starting: "Iniciar Ollama" is waiting for it; failure: why starting failed.
S.olla = {down: false, check: null, starting: false, failure: null};

function ollaCase() {
  const c = S.olla.check;
  if (!c) return 'checking';
  if (!c.local) return 'remote';
  return c.installed ? 'stopped' : 'missing';
}

function ollaWanted() {
  return S.olla.down && !!S.sess && !S.sess.messages.length &&
      !isCloud();
}

function ollaStoppedHtml() {
  if (S.olla.starting)
    return '<p class="owait"><span class="dot load"></span>Iniciando Ollama… puede tardar unos segundos.</p>';
  const failed = S.olla.failure ? `<div class="errmsg">${errHtml(S.olla.failure)}</div>` : '';
  return '<p class="lead">Ollama está instalado en este equipo, pero no está en marcha.</p>' +
      `${failed}<button class="btn acc" data-ostart>Iniciar Ollama</button>`;
}

function ollaMissingHtml() {
  return '<p class="lead">Ollama no está instalado en este equipo. Es gratis: instálalo y vuelve aquí.</p>' +
      '<button class="btn acc" data-odownload>Abrir la página de descarga</button>' +
      '<p class="osub">O en una Terminal, con este comando oficial:</p>' +
      `<div class="ocmd"><code>${esc(OLLAMA_INSTALL_CMD)}</code><button data-ocopy>Copiar</button></div>` +
      '<button class="btn" data-orecheck>Ya lo instalé</button>' +
      '<p class="osub">Tovira vuelve a mirar cada pocos segundos y sigue solo en cuanto Ollama responda.</p>';
}

function ollaRemoteHtml() {
  const c = S.olla.check;
  return `<p class="lead">El servidor de Ollama en ${esc(hostName(S.set.host))} no responde.</p>` +
      (c.error ? `<div class="errmsg">${errHtml(ollaFailure(c))}</div>` : '') +
      '<button class="lnk" data-ohost>Cambiar la dirección del servidor</button>';
}

// The check's own failure, shaped like a rejection of its kind.
function ollaFailure(c) {
  const text = new String(c.error);
  text.kind = c.kind;
  text.status = c.status;
  return text;
}

function ollaPanel() {
  const body = {
    checking: () => '<p class="owait"><span class="dot load"></span>Buscando Ollama…</p>',
    stopped: ollaStoppedHtml,
    missing: ollaMissingHtml,
    remote: ollaRemoteHtml,
  }[ollaCase()]();
  return `<div class="first osetup" data-case="${ollaCase()}"><span class="logo xl">${LOGO_SVG}</span>` +
      '<h2>Tovira usa Ollama para correr los modelos en tu equipo</h2>' + body +
      '<p class="fways"><button class="lnk" data-firstcloud>Usar la nube</button></p></div>';
}

async function ollaCheck() {
  try {
    S.olla.check = await call('ollama_check', {host: S.set.host});
  } catch {
    S.olla.check = null;
  }
  if (ollaWanted()) renderMsgs();
}

async function ollaStart() {
  if (S.olla.starting) return;
  S.olla.starting = true;
  S.olla.failure = null;
  renderMsgs();
  try {
    await call('ollama_start', {host: S.set.host});
  } catch (e) {
    S.olla.failure = e;
  }
  S.olla.starting = false;
  await refreshModels(true);
  if (ollaWanted()) renderMsgs();
}

function onOllaClick(e) {
  if (!e.target.closest('.osetup')) return;
  if (e.target.closest('[data-ostart]')) return ollaStart();
  if (e.target.closest('[data-orecheck]')) return refreshModels(true);
  if (e.target.closest('[data-odownload]'))
    return call('open_url', {url: OLLAMA_DOWNLOAD_URL}).catch((err) => toast(errText(err), 'bad'));
  if (e.target.closest('[data-ocopy]')) {
    if (navigator.clipboard) navigator.clipboard.writeText(OLLAMA_INSTALL_CMD).catch(() => {});
    return toast('Comando copiado. Pégalo en una Terminal.');
  }
  if (e.target.closest('[data-ohost]')) {
    openSettings('general');
    setTimeout(() => $('input[data-set="host"]').focus(), 80);
  }
}

// Downloads and imports say why they wait instead of failing after the click.
function ollaGate() {
  for (const sel of ['#pullBtn', '#ggufBtn']) {
    const b = $(sel);
    if (!b) continue;
    const held = S.olla.down && !(sel === '#pullBtn' && pullRunning());
    b.disabled = held;
    b.title = held ? OLLAMA_DOWN_REASON : '';
  }
  let note = $('#ollaNote');
  if (!note) {
    note = document.createElement('p');
    note.id = 'ollaNote';
    note.className = 'ollanote';
    note.textContent = OLLAMA_DOWN_REASON;
    $('.pane[data-p="modelos"]').prepend(note);
  }
  note.hidden = !S.olla.down;
}

// ── Seams ───────────────────────────────────────────────────────────────

extend('renderMsgs', (prev) => function(...args) {
  if (!ollaWanted()) return prev(...args);
  $('#msgs').innerHTML = ollaPanel();
});

// The refresh tells whether the server answers (it stamps S.lastPoll only
// when it does); while it does not, each refresh asks the native check.
extend('refreshModels', (prev) => async function(...args) {
  const stamp = S.lastPoll;
  const out = await prev(...args);
  const down = S.lastPoll === stamp;
  const changed = down !== S.olla.down;
  S.olla.down = down;
  if (!down) S.olla.check = null;
  ollaGate();
  if (down && !S.olla.starting) ollaCheck();
  else if (changed) renderMsgs();
  return out;
});

extend('pull', (prev) => function(...args) {
  if (S.olla.down && !pullRunning()) return toast(OLLAMA_DOWN_REASON, 'warn');
  return prev(...args);
});

extend('importGguf', (prev) => function(...args) {
  if (S.olla.down) return toast(OLLAMA_DOWN_REASON, 'warn');
  return prev(...args);
});

extend('init', (prev) => async function() {
  on('#msgs', 'click', onOllaClick);
  await prev();
});
