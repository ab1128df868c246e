// Rendering of the models: picker, model tables, header, hardware and video
// memory; the bindings of the picker and the thinking control.
'use strict';

// ── Rendering: picker, model table, fit table ───────────────────────────

const CHECK_SVG = '<svg class="chk" viewBox="0 0 16 16"><path d="M3.5 8.5l3 3 6-7"/></svg>';

// A row whose details have not answered yet shows what the list tells
// (name, loaded state, size) and gets its tags in place when they come.
function pickerRow(m, want) {
  const chat = isChat(m);
  const f = chat && !m.pending ? fit(m, want) : null;
  const cur = m.name === S.current;
  const dis = !chat || (!!f && f.state === 'block');
  const title = !dis ? '' :
      chat           ? 'No cabe en tu equipo con la protección activa' :
                       'No sirve para chatear';
  const tags =
      m.pending ? '' : tagsFor(m).map((t) => tagHtml('', t)).join('') + (f ? fitTag(f) : '');
  const on = !!loadedInfo(m.name);
  return `<button class="mrow${cur ? ' cur' : ''}${dis ? ' dis' : ''}" data-m="${esc(m.name)}"` +
      `${title ? ` title="${title}"` : ''}${m.pending ? ' aria-busy="true"' : ''}>` +
      `${cur ? CHECK_SVG : '<span class="chk"></span>'}` +
      `<span class="mmain"><span class="mname">${esc(m.name)}</span>` +
      `<span class="mtags">${tags}</span></span>` +
      `<span class="mside"><span class="${on ? 'mon' : 'moff'}">${
             on ? 'Cargado' : 'Apagado'}</span>` +
      `<span class="msize mono">${gbTxt(m.size)}</span></span></button>`;
}

function modelTableRow(m) {
  const on = !!loadedInfo(m.name);
  const sub = m.alias ? `Mismo archivo que ${esc(m.alias)}` :
      m.pending ? '' :
                  tagsFor(m).map(esc).join(' · ');
  const use =
      isChat(m) ? `<a class="lnk" data-load="${esc(m.name)}">${on ? 'Apagar' : 'Usar'}</a>` : '';
  return `<div class="trow"><span class="dot${on ? ' ok' : ''}"></span>` +
      `<div class="tmain"><div class="mono">${esc(m.name)}</div><div class="tsub">${
             sub}</div></div>` +
      `<span class="tsize mono">${gbTxt(m.size)}</span>${use}` +
      `<a class="lnk bad" data-del="${esc(m.full)}">Eliminar</a></div>`;
}

const FIT_LABELS = {
  ok: ['okc', 'Corre bien'],
  free: ['blk', 'Sin límite'],
  adj: ['adj', 'Ajustado'],
  slow: ['adj', 'Más lento: parte en RAM'],
  adjslow: ['adj', 'Ajustado · parte en RAM'],
  block: ['blk', 'No cabe'],
};

function fitTableRow(m, want) {
  const f = fit(m, Math.min(m.ctxMax || want, Math.max(want, 8192)));
  const lowered = f.orig && f.ctx < f.orig;
  const note = lowered ?
      `<div class="tsub">Contexto bajado de ${fmt(f.orig)} a ${fmt(f.ctx)} para que quepa</div>` :
      '';
  const [cls, label] = FIT_LABELS[f.state];
  return `<div class="trow"><div class="tmain"><div class="mono">${esc(m.name)}</div>${
             note}</div>` +
      `<span class="tsize mono">${gbTxt(f.est)}</span>${tagHtml(cls, label)}</div>`;
}

// The tables of the settings sheet are drawn only while their pane shows:
// the picker is all a refresh needs to draw otherwise.
function sheetPaneShown(name) {
  return $('#scrim').classList.contains('show') &&
      $(`.pane[data-p="${name}"]`).classList.contains('on');
}

function renderModelTable() { $('#mtable').innerHTML = S.models.map(modelTableRow).join(''); }

function renderFitTable() {
  const want = sessCtx();
  $('#fitTable').innerHTML = S.models.filter((m) => !m.alias && !m.pending && isChat(m))
                                 .map((m) => fitTableRow(m, want))
                                 .join('');
}

// Seam: the picker's list and the model tables of the sheet. Wrapped by
// (innermost first) ext/catalog.js (the first-model screen and the
// catalogue follow the list), ext/cloud_view.js (the picker's cloud section
// and the providers pane).
function renderModels() {
  const want = sessCtx();
  const shown = S.models.filter((m) => !m.alias);
  $('#mlist').innerHTML = shown.length ?
      shown.map((m) => pickerRow(m, want)).join('') :
      '<div class="mempty">No encontré modelos. Descarga uno desde Configuración.</div>';
  if (sheetPaneShown('modelos')) renderModelTable();
  if (sheetPaneShown('rend')) renderFitTable();
}

// ── Rendering: header, hardware, video memory ───────────────────────────

function renderPickerStatus(m) {
  if (!m) {
    $('#pName').textContent = S.models.length ? 'Elige un modelo' : 'Sin modelos';
    if (!$('#box').classList.contains('offline')) {
      $('#pSub').textContent = '';
      $('#pDot').className = 'dot';
    }
    return;
  }
  if (S.switching) return;
  const l = loadedInfo(m.name);
  $('#pName').textContent = m.name;
  $('#pDot').className = l ? 'dot ok' : 'dot';
  $('#pSub').textContent = !l ? 'Apagado' : spills(l) ? 'Cargado · parte en RAM' : 'Cargado';
}

const ALWAYS_THINKS_TITLE = 'Este modelo siempre razona. Usa Bajo para respuestas rápidas.';

function renderThinkControl(m) {
  const thinks = canThink(m);
  const always = thinks && !!(S.set.alwaysThinks || {})[m.name];
  const think = $('#think');
  think.classList.toggle('off', !thinks);
  think.title = m && !thinks ? 'Este modelo no razona: responde directo' : '';
  const level = thinkLevel(m);
  $$('#thinkSeg [data-l]').forEach((b) => {
    const l = Number(b.dataset.l);
    b.disabled = !thinks || (always && l === 0);
    b.title = always && l === 0 ? ALWAYS_THINKS_TITLE : '';
    b.classList.toggle('on', l === level);
  });
}

// Seam: the header, the composer's placeholder, the context meter and the
// video memory. Wrapped by (innermost first) ext/agent_view.js (the folder
// controls), ext/cloud_view.js (the cloud's header, bar and hint),
// ext/tools_chip.js (the tools chip).
function renderHeader() {
  const m = curModel();
  renderPickerStatus(m);
  renderThinkControl(m);
  $('#ta').placeholder = m ? `Escribe a ${m.name}…` : 'Elige un modelo arriba para empezar';
  $('#imgBtn').style.display = canSee(m) ? '' : 'none';
  renderCtx();
  renderVram();
}

const wholeGb = (mb) => Math.round(mb / 1024);

function renderHw() {
  const h = S.hw;
  const L = S.limits;
  if (!h || !L) return;
  const card = h.gpu ?
      `${h.gpu.name.replace(/^NVIDIA /i, '')} · ${wholeGb(h.gpu.vram_total_mb)} GB` :
      'No detectada';
  const pairs = [
    ['Tarjeta de video', card], ['Memoria RAM', `${wholeGb(h.ram_total_mb)} GB`],
    ['Procesador', `${h.cores} núcleos`]
  ];
  $('#hw').innerHTML = pairs
                           .map(
                               ([k, v]) => `<div class="hwi"><span class="k">${
                                   k}</span><span class="v">${esc(v)}</span></div>`)
                           .join('');
  $('#limMax').textContent = gbTxt(L.max);
  $('#limMaxS').textContent = `${gbTxt(L.gpuBudget)} en video + ${
      gbTxt(L.ramBudget)} en RAM; deja memoria libre para el sistema`;
  $('#limCores').textContent = `${L.threads} de ${h.cores}`;
}

function renderVram() {
  if (!S.hw) return;
  const g = S.hw.gpu;
  // The reading is taken every few seconds and seldom changes: the same
  // text is not written again, which would repaint it.
  const text = g ? `${dec1(g.vram_used_mb / 1024)} / ${wholeGb(g.vram_total_mb)} GB` : 'Sin GPU';
  if ($('#vram').textContent !== text) $('#vram').textContent = text;
  if (!g) return;
  const bar = $('#vrambar');
  bar.style.width = `${Math.min(100, (g.vram_used_mb / g.vram_total_mb) * 100 || 0)}%`;
  bar.style.background = S.loaded.some(spills) ? 'var(--warn)' : 'var(--acc)';
}

function bindModels() {
  on('#pickerBtn', 'click', (e) => {
    refreshModels();
    togglePop($('#models'), e);
  });
  on('#mlist', 'click', (e) => {
    const row = e.target.closest('[data-m]');
    if (row) pickModel(row.dataset.m);
  });
  on('#unloadAll', 'click', () => unloadAll());
  on('#thinkSeg', 'click', (e) => {
    const b = e.target.closest('[data-l]');
    if (!b || b.disabled) return;
    S.set.think = Number(b.dataset.l);
    saveSettings();
    renderHeader();
  });
}
