// Start-up of the page: global keys, timers, the settings (asked for early,
// in state.js) and the first model. `init` runs from start.js, after every
// extension has wrapped the core's seams.
'use strict';

function onGlobalKey(e) {
  if (e.ctrlKey && e.key.toLowerCase() === 'n') {
    e.preventDefault();
    startNew();
  } else if (e.ctrlKey && e.key === ',') {
    e.preventDefault();
    openSettings('general');
  } else if (e.key === 'Escape') {
    hidePops();
    closeSettings();
    $('#dlg').classList.remove('show');
    if (S.turn) stop();
  }
}

function bindGlobal() {
  on(document, 'keydown', onGlobalKey);
  on(document, 'click', (e) => {
    if (!e.target.closest('.pop')) hidePops();
  });
  // Presenting the window focuses it: start-up's own refresh covers that one.
  on(window, 'focus', () => S.started && refreshModels(false, true));
  darkQuery.addEventListener('change', () => applyTheme());
}

// ── Timers ──────────────────────────────────────────────────────────────

function startTimers() {
  setInterval(() => {
    if (S.set.poll && !S.turn) refreshModels(false, true);
  }, 10000);
  setInterval(() => {
    if (!S.turn && !S.guard) measure();
  }, 15000);
  setInterval(() => {
    if (S.lastPoll)
      $('#pollTxt').textContent =
          `Actualizado hace ${Math.round((Date.now() - S.lastPoll) / 1000)} s`;
  }, 1000);
}


// ── Start-up ────────────────────────────────────────────────────────────

function startingModel() {
  const chat = S.models.filter(isChat);
  return chat.find((m) => m.name === S.set.lastModel) || chat.find((m) => loadedInfo(m.name));
}

// Seam: start-up, run from start.js once every script has loaded. Wrapped
// by (innermost first) ext/catalog.js, ext/agent_view.js, ext/cloud_view.js,
// ext/keys.js, ext/voice.js, ext/copy_rewind.js, ext/ollama_setup.js,
// ext/documents.js, ext/tools.js, ext/tools_turn.js: each binds its controls before, or
// restores its state after, the core's start-up.
async function init() {
  bindModels();
  bindComposer();
  bindSettings();
  bindContext();
  bindMessages();
  bindConversation();
  bindGlobal();
  await readSettings();
  fillSettings();
  S.sess = newSession();
  // Asked all at once: the picker shows as soon as the models answer, and
  // takes its fit from the measurement whenever that arrives.
  await Promise.all([refreshModels(true), measure(), loadIndex()]);
  const first = startingModel();
  if (first) {
    S.current = first.name;
    if (S.loaded.length > 1 || !loadedInfo(first.name)) pickModel(first.name, true);
  }
  renderHeader();
  collectArtifacts();
  renderMsgs();
  renderAttach();
  startTimers();
  $('#ta').focus();
  S.started = true;
}
