// A short, fixed catalogue of local models judged against the measured
// computer, with one recommendation; and, while no installed model can
// chat, the first-model screen in place of the empty conversation.
'use strict';

const CAT = [
  {
    name: 'qwen3.5:9b',
    gb: 6.6,
    kinds: 'chat vis',
    about: 'Conversa, escribe y lee fotos. El mejor para el uso diario.',
    tags: ['Visión', 'Herramientas', 'Español']
  },
  {
    name: 'gemma4:12b',
    gb: 7.7,
    kinds: 'chat vis',
    about: 'De Google. Muy buena redacción y lectura de documentos con imágenes.',
    tags: ['Visión']
  },
  {
    name: 'gpt-oss:20b',
    gb: 14,
    kinds: 'think chat',
    about: 'El modelo abierto de OpenAI. Razona paso a paso: cálculos, planes y problemas difíciles.',
    tags: ['Razona', 'Herramientas']
  },
  {
    name: 'deepseek-r1:8b',
    gb: 5.2,
    kinds: 'think',
    about: 'Razonamiento rápido en matemáticas y lógica.',
    tags: ['Razona']
  },
  {
    name: 'qwen2.5-coder:7b',
    gb: 4.7,
    kinds: 'code',
    about: 'Escribe y corrige código. Va bien con «Carpeta de trabajo».',
    tags: ['Código', 'Herramientas']
  },
  {
    name: 'qwen3-coder',
    gb: 19,
    kinds: 'code',
    about: 'Programación avanzada en proyectos grandes.',
    tags: ['Código', 'Herramientas']
  },
  {
    name: 'qwen3.5:4b',
    gb: 3.3,
    kinds: 'chat vis',
    about: 'Ligero y capaz. Responde muy rápido.',
    tags: ['Visión', 'Herramientas']
  },
  {name: 'qwen3.5:2b', gb: 2.7, kinds: 'chat vis', about: 'Para equipos sin tarjeta de video.', tags: ['Visión']},
  {
    name: 'qwen3.5:0.8b',
    gb: 1.2,
    kinds: 'chat',
    about: 'Lo más liviano de Qwen. Respuestas cortas, muy rápido.',
    tags: []
  },
  {name: 'gemma3:1b', gb: 0.8, kinds: 'chat', about: 'Muy liviano, solo texto.', tags: []},
  {
    name: 'gemma3:12b',
    gb: 8.2,
    kinds: 'chat vis',
    about: 'Versión anterior de Gemma, muy probada.',
    tags: ['Visión']
  },
  {
    name: 'gpt-oss:120b',
    gb: 65,
    kinds: 'think',
    about: 'Razonamiento de primer nivel. Necesita una estación de trabajo.',
    tags: ['Razona']
  },
];

// The catalogue's filter (a kind, or "all").
let catF = 'all';
// Whether the first-model screen is what the conversation shows.
let firstShown = false;
// Rows whose "A mano" command is shown: the list is redrawn at every model
// refresh, and an open command must stay open.
const catManualOpen = new Set();

// ── Judging the computer ────────────────────────────────────────────────

function isLow() {
  const h = S.hw;
  return !h || !h.gpu || h.gpu.vram_total_mb < 4096;
}

// [label, tag class] of a catalogue row of w GB on this computer.
function catFit(w) {
  const L = S.limits;
  if (!L) return ['', ''];
  const need = (w + 0.8) * GB;
  if (isLow()) {
    const R = S.hw ? S.hw.ram_total_mb * MB : 8 * GB;
    return need <= 0.45 * R ? ['Corre bien', 'ok2'] :
        need <= 0.7 * R     ? ['Lento', 'adj'] :
                              ['No cabe', 'blk'];
  }
  return need <= L.gpuBudget ? ['Corre bien', 'ok2'] :
      need <= L.max          ? ['Más lento: parte en RAM', 'adj'] :
                               ['No cabe', 'blk'];
}

function installed(name) { return hasModelNamed(name); }

function recommend() {
  const h = S.hw;
  if (!h) return null;
  if (isLow()) {
    const ram = h.ram_total_mb / 1024;
    return ram < 7 ? 'qwen3.5:0.8b' : ram < 14 ? 'qwen3.5:2b' : 'qwen3.5:4b';
  }
  const vram = h.gpu.vram_total_mb / 1024;
  return vram >= 10 ? 'qwen3.5:9b' : vram >= 6 ? 'qwen3.5:4b' : 'qwen3.5:2b';
}

function hwText() {
  const h = S.hw;
  if (!h) return '';
  const ram = Math.round(h.ram_total_mb / 1024);
  if (h.gpu && !isLow()) {
    const card = h.gpu.name.replace(/^NVIDIA\s*/i, '');
    return `${card} con ${Math.round(h.gpu.vram_total_mb / 1024)} GB y ${ram} GB de RAM`;
  }
  return `sin tarjeta de video, ${ram} GB de RAM y ${h.cores} núcleos`;
}

const catRow = (name) => CAT.find((r) => r.name === name);

// ── The catalogue in the pane "modelos" ─────────────────────────────────

const CAT_DL_SVG =
    '<svg viewBox="0 0 16 16"><path d="M8 2.5v8M4.5 7.5L8 11l3.5-3.5M3 13.5h10"/></svg>';

function renderReco(rec) {
  const row = rec && catRow(rec);
  const box = $('#recoBox');
  const show = row && !installed(rec) && (isLow() || !S.models.some(isChat));
  if (!show) {
    box.style.display = 'none';
    return;
  }
  box.innerHTML =
      `<span class="ri">${CAT_DL_SVG}</span><div class="rt"><b>Para tu equipo: ${esc(row.name)}</b>` +
      `<small>${esc(row.about)} No necesita internet después de descargarlo.</small></div>` +
      `<button class="btn acc" data-get="${esc(row.name)}">Descargar ${gbTxt(row.gb * GB)}</button>`;
  box.style.display = 'flex';
}

function catAction(row, cls, rec) {
  if (installed(row.name)) return '<button class="btn" disabled>Instalado</button>';
  if (cls === 'blk')
    return '<button class="btn" disabled title="No cabe en tu equipo">Descargar</button>';
  return `<button class="btn${row.name === rec ? ' acc' : ''}" data-get="${
      esc(row.name)}">Descargar</button>`;
}

function catRowHtml(row, rec) {
  const [label, cls] = catFit(row.gb);
  const cmd = `ollama pull ${row.name}`;
  const tags = (row.name === rec ? tagHtml('ok2', 'Recomendado') : '') +
      (label ? tagHtml(cls, label) : '') + row.tags.map((t) => tagHtml('', t)).join('') +
      `<button class="lnk" data-manual="${esc(row.name)}">A mano</button>`;
  return `<div class="crow2"><div class="cl"><b class="mono">${esc(row.name)}</b><p>${
             esc(row.about)}</p>` +
      `<div class="tags">${tags}</div><div class="manual${
             catManualOpen.has(row.name) ? ' open' : ''}"><code>${esc(cmd)}</code>` +
      `<button data-copycmd="${esc(cmd)}">Copiar</button></div></div>` +
      `<div class="cr"><span class="mono">${gbTxt(row.gb * GB)}</span>${
             catAction(row, cls, rec)}</div></div>`;
}

function renderCat() {
  $('#catLead').textContent =
      `Sugeridos para tu equipo: ${hwText()}. Lo que instales por terminal aparece aquí solo.`;
  const rec = recommend();
  renderReco(rec);
  const rows = CAT.filter((r) => catF === 'all' || r.kinds.split(' ').includes(catF));
  $('#cat').innerHTML = rows.map((r) => catRowHtml(r, rec)).join('');
}

// To the middle of the view, in the first frame after the sheet opened
// (a scroll asked while it appears may be dropped). At once, not smoothly:
// a smooth scroll the engine drops would need a timer to finish it.
function scrollToMiddle(el) {
  requestAnimationFrame(() => el.scrollIntoView({block: 'center'}));
}

// Opens the pane and starts the download through the pane's own button
// state; a download already running is left alone (pull says so).
function getModel(name) {
  openSettings('modelos');
  if (!pullRunning()) $('#pullIn').value = name;
  pull();
  scrollToMiddle($('#prog'));
}

function onCatClick(e) {
  const get = e.target.closest('[data-get]');
  if (get) return getModel(get.dataset.get);
  const manual = e.target.closest('[data-manual]');
  if (manual) {
    const name = manual.dataset.manual;
    if (!catManualOpen.delete(name)) catManualOpen.add(name);
    manual.closest('.cl').querySelector('.manual').classList.toggle(
        'open', catManualOpen.has(name));
    return;
  }
  const copy = e.target.closest('[data-copycmd]');
  if (!copy) return;
  if (navigator.clipboard) navigator.clipboard.writeText(copy.dataset.copycmd).catch(() => {});
  toast('Comando copiado. Pégalo en Terminal.');
}

function onCatSeg(e) {
  const b = e.target.closest('[data-c]');
  if (!b) return;
  $$('#catSeg [data-c]').forEach((x) => x.classList.toggle('on', x === b));
  catF = b.dataset.c;
  renderCat();
}

// ── First-model screen ──────────────────────────────────────────────────

function firstModelWanted() {
  return !!S.sess && !S.sess.messages.length && !S.models.some(isChat) && !isCloud();
}

function firstCard(row, main) {
  const tags = main ? `<div class="tags">${tagHtml('ok2', 'Recomendado')}${
                          row.tags.map((t) => tagHtml('', t)).join('')}</div>` :
                      '';
  return `<div class="fcard${main ? ' main' : ''}"><b>${esc(row.name)}</b>${tags}<p>${
             esc(row.about)}</p>` +
      `<div class="fbot"><span class="mono">${gbTxt(row.gb * GB)}</span>` +
      `<button class="btn${main ? ' acc' : ''}" data-get="${
             esc(row.name)}">Descargar</button></div></div>`;
}

// The two smallest other rows that run well here.
function firstAlternatives(main) {
  return CAT.filter((r) => r !== main && catFit(r.gb)[1] === 'ok2')
      .sort((a, b) => a.gb - b.gb)
      .slice(0, 2);
}

function firstScreen() {
  const main = catRow(recommend() || 'qwen3.5:2b');
  const alts = firstAlternatives(main);
  return `<div class="first"><span class="logo xl">${
             LOGO_SVG}</span><h2>Elige tu primer modelo</h2>` +
      `<p class="lead">Medí tu equipo: ${
             esc(hwText())}. Estos modelos corren bien en él, sin internet una vez descargados.</p>` +
      firstCard(main, true) +
      (alts.length ? `<div class="falt">${alts.map((r) => firstCard(r, false)).join('')}</div>` :
                     '') +
      '<p class="fways">¿Este equipo no tiene internet? <button class="lnk" data-offline>Pasar un modelo desde otro PC</button>' +
      ' · <button class="lnk" data-firstcloud>Usar la nube</button></p></div>';
}

function onFirstClick(e) {
  if (!e.target.closest('.first')) return;
  const get = e.target.closest('[data-get]');
  if (get) return getModel(get.dataset.get);
  if (e.target.closest('[data-offline]')) {
    openSettings('modelos');
    scrollToMiddle($('#offline'));
  } else if (e.target.closest('[data-firstcloud]')) {
    openFirst();
  }
}

// ── Seams ───────────────────────────────────────────────────────────────

extend('renderMsgs', (prev) => function() {
  firstShown = firstModelWanted();
  if (!firstShown) return prev();
  $('#msgs').innerHTML = firstScreen();
});

// The screen follows the model list: it leaves once a chat model is
// installed, and the catalogue's "Instalado" marks follow too.
extend('renderModels', (prev) => function() {
  prev();
  if (firstShown !== firstModelWanted()) renderMsgs();
  if ($('.pane[data-p="modelos"]').classList.contains('on')) renderCat();
});

extend('showPane', (prev) => function(name, ...rest) {
  const out = prev(name, ...rest);
  if (name === 'modelos') renderCat();
  return out;
});

extend('init', (prev) => async function() {
  on('.pane[data-p="modelos"]', 'click', onCatClick);
  on('#catSeg', 'click', onCatSeg);
  on('#msgs', 'click', onFirstClick);
  await prev();
});
