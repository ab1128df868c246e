// The settings sheet: theme, fields and their storage.
'use strict';

// ── Theme ───────────────────────────────────────────────────────────────

const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');

function applyTheme() {
  const t = S.set.theme;
  const dark = t === 'dark' || (t === 'auto' && darkQuery.matches);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
  $$('#themeSeg [data-t]').forEach((b) => b.classList.toggle('on', b.dataset.t === t));
}

// ── Settings sheet: fields ──────────────────────────────────────────────

function openSettings(pane = 'general') {
  hidePops();
  $('#scrim').classList.add('show');
  showPane(pane);
}

function closeSettings() { $('#scrim').classList.remove('show'); }

// Seam: shows a pane of the settings sheet and draws what it holds.
// Wrapped by (innermost first) ext/catalog.js (the catalogue), ext/keys.js
// (the providers), ext/voice.js (the dictation pane), ext/tools_pane.js (the
// tool servers).
function showPane(name) {
  $$('#snav [data-p], .pane[data-p]')
      .forEach((el) => el.classList.toggle('on', el.dataset.p === name));
  if (name === 'rend') {
    renderHw();
    renderModels();
  } else if (name === 'modelos') {
    renderModelTable();
  } else if (name === 'datos') {
    fillDataPane();
  }
}

function showCtxStep(i) {
  $('#ctxR').value = i;
  $('#ctxV').textContent = fmt(CTX_STEPS[i]);
}

function showTemperature() {
  $('#tR').value = Math.round(S.set.temperature * 10);
  $('#tV').textContent = dec1(S.set.temperature);
}

function fillSettings() {
  $$('[data-set]').forEach((el) => {
    const value = String(S.set[el.dataset.set] ?? '');
    el.value = value;
    // A list whose setting matches none of its options shows blank.
    if (el.tagName === 'SELECT' && el.value !== value) el.selectedIndex = -1;
  });
  $$('[data-sw]').forEach((el) => el.classList.toggle('off', !S.set[el.dataset.sw]));
  showCtxStep(Math.max(0, CTX_STEPS.indexOf(S.set.numCtx)));
  showTemperature();
  setProtUI();
  applyTheme();
}

function setProtUI() {
  const on = S.set.protect;
  $('#protSw').classList.toggle('off', !on);
  $('#hero').classList.toggle('off', !on);
  $('#heroT').textContent = on ? 'Protección activa' : 'Protección desactivada';
  $('#heroS').textContent = on ? 'Recomendado. Los límites se ajustan solos a tu equipo.' :
                                 'Sin límites. Tu equipo puede congelarse o sufrir daños.';
  $('#heroMark').innerHTML =
      on ? '<path d="M5.6 8.1l1.7 1.7 3.1-3.3"/>' : '<path d="M8 4.8v3.6M8 10.9v.1"/>';
  $('#limForm').classList.toggle('lockd', !on);
  const foot = $('#protFoot');
  const dot = foot.querySelector('.dot');
  if (dot) dot.className = on ? 'dot ok' : 'dot bad';
  const label = foot.querySelector('span:not(.dot)');
  if (label) label.textContent = on ? 'Protección activa' : 'Sin protección';
}

function normalHost(text) {
  const host = text.trim().replace(/\/$/, '');
  return host || DEFAULTS.host;
}

function onSettingChange(el) {
  const key = el.dataset.set;
  if (key === 'numPredict')
    S.set[key] = Number(el.value);
  else if (key === 'host')
    el.value = S.set[key] = normalHost(el.value);
  else
    S.set[key] = el.value;
  saveSettings();
  if (key === 'host') refreshModels(true);
}

function onCtxSlider() {
  const i = Number($('#ctxR').value);
  S.set.numCtx = CTX_STEPS[i];
  showCtxStep(i);
  if (S.sess && !S.sess.messages.length) S.sess.numCtx = S.set.numCtx;
  saveSettings();
  renderModels();
  renderCtx();
}

function onTempSlider() {
  S.set.temperature = Number($('#tR').value) / 10;
  showTemperature();
  saveSettings();
}


function bindSettings() {
  $$('[data-open]').forEach((el) => on(el, 'click', (e) => {
                              e.stopPropagation();
                              openSettings(el.dataset.open);
                            }));
  on('#closeSettings', 'click', () => closeSettings());
  on('#scrim', 'click', (e) => {
    if (e.target === e.currentTarget) closeSettings();
  });
  on('#snav', 'click', (e) => {
    const b = e.target.closest('[data-p]');
    if (b) showPane(b.dataset.p);
  });
  // Lists apply at once; the address and the system text when they lose focus.
  $$('[data-set]').forEach((el) => on(el, 'change', () => onSettingChange(el)));
  $$('[data-sw]').forEach((el) => on(el, 'click', () => {
                            const key = el.dataset.sw;
                            S.set[key] = !S.set[key];
                            el.classList.toggle('off', !S.set[key]);
                            saveSettings();
                          }));
  on('#themeSeg', 'click', (e) => {
    const b = e.target.closest('[data-t]');
    if (!b) return;
    S.set.theme = b.dataset.t;
    applyTheme();
    saveSettings();
  });
  on('#ctxR', 'input', onCtxSlider);
  on('#tR', 'input', onTempSlider);
  on('#remeasure', 'click', async () => {
    await measure();
    renderModels();
    toast('Equipo medido de nuevo');
  });
  bindProtection();
  bindDataPane();
  bindDownloads();
}

// ── Protection: three steps to switch it off, one click to switch it on ─

const PROTECT_WORD = 'DESACTIVAR';

function step(n) {
  [1, 2, 3].forEach((i) => {
    $(`#d${i}`).style.display = i === n ? '' : 'none';
  });
  $('#st2').classList.toggle('on', n >= 2);
  $('#st3').classList.toggle('on', n === 3);
  if (n === 1) {
    $('#ck').checked = false;
    $('#b2').disabled = true;
    $('#typed').value = '';
    $('#b3').disabled = true;
  }
  if (n === 3) setTimeout(() => $('#typed').focus(), 50);
}

const protectWordTyped = () => $('#typed').value.trim().toUpperCase() === PROTECT_WORD;

function closeProtectDialog() { $('#dlg').classList.remove('show'); }

// Loaded models that no longer fit once the limits apply again.
function oversizedLoaded() {
  return S.loaded.map((l) => displayName(l.name)).filter((n) => {
    const m = S.models.find((x) => x.name === n);
    return m && isChat(m) && fit(m, sessCtx()).state === 'block';
  });
}

// A model loaded without limits may be too big for them: it is switched
// off, unless a reply is using it, and then the user is told.
async function unloadOversized() {
  const names = oversizedLoaded();
  if (!names.length) return;
  const list = names.join(', ');
  if (S.turn) {
    toast(
        `Protección activada de nuevo. ${list} no cabe: apágalo al terminar la respuesta.`, 'warn');
    return;
  }
  const fulls = S.loaded.map((l) => l.name).filter((n) => names.includes(displayName(n)));
  for (const full of fulls) await unloadModel(full);
  await waitUnloaded(fulls);
  await refreshModels();
  toast(`Protección activada de nuevo · ${list} apagado: no cabe con la protección activa`);
}

async function setProtect(value) {
  S.set.protect = value;
  await saveSettings();
  setProtUI();
  renderModels();
  renderHeader();
  if (!value) {
    toast('Protección desactivada. Los modelos no tienen límite.', 'bad');
    return;
  }
  toast('Protección activada de nuevo');
  await unloadOversized();
}

function bindProtection() {
  on('#protSw', 'click', () => {
    if (!S.set.protect) return setProtect(true);
    step(1);
    $('#dlg').classList.add('show');
  });
  on('#dlg', 'click', (e) => {
    if (e.target.closest('[data-cancel]')) return closeProtectDialog();
    const b = e.target.closest('[data-step]');
    if (!b || b.disabled) return;
    const n = Number(b.dataset.step);
    if (n === 3 && !$('#ck').checked) return;
    step(n);
  });
  on('#ck', 'change', () => {
    $('#b2').disabled = !$('#ck').checked;
  });
  on('#typed', 'input', () => {
    $('#b3').disabled = !protectWordTyped();
  });
  on('#b3', 'click', () => {
    // Only the finished third step switches it off, whatever the buttons say.
    if (!$('#ck').checked || !protectWordTyped()) return;
    closeProtectDialog();
    setProtect(false);
  });
}
