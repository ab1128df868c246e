// A short, fixed catalogue of local models judged against the measured
// computer, with one recommendation; and, while no installed model can
// chat, the first-model screen in place of the empty conversation.
'use strict';

const CAT = [
  {
    n: 'qwen3.5:9b',
    w: 6.6,
    c: 'chat vis',
    d: 'Conversa, escribe y lee fotos. El mejor para el uso diario.',
    t: ['Visión', 'Herramientas', 'Español']
  },
  {
    n: 'gemma4:12b',
    w: 7.7,
    c: 'chat vis',
    d: 'De Google. Muy buena redacción y lectura de documentos con imágenes.',
    t: ['Visión']
  },
  {
    n: 'gpt-oss:20b',
    w: 14,
    c: 'think chat',
    d: 'El modelo abierto de OpenAI. Razona paso a paso: cálculos, planes y problemas difíciles.',
    t: ['Razona', 'Herramientas']
  },
  {
    n: 'deepseek-r1:8b',
    w: 5.2,
    c: 'think',
    d: 'Razonamiento rápido en matemáticas y lógica.',
    t: ['Razona']
  },
  {
    n: 'qwen2.5-coder:7b',
    w: 4.7,
    c: 'code',
    d: 'Escribe y corrige código. Va bien con «Carpeta de trabajo».',
    t: ['Código', 'Herramientas']
  },
  {
    n: 'qwen3-coder',
    w: 19,
    c: 'code',
    d: 'Programación avanzada en proyectos grandes.',
    t: ['Código', 'Herramientas']
  },
  {
    n: 'qwen3.5:4b',
    w: 3.3,
    c: 'chat vis',
    d: 'Ligero y capaz. Responde muy rápido.',
    t: ['Visión', 'Herramientas']
  },
  {n: 'qwen3.5:2b', w: 2.7, c: 'chat vis', d: 'Para equipos sin tarjeta de video.', t: ['Visión']},
  {
    n: 'qwen3.5:0.8b',
    w: 1.2,
    c: 'chat',
    d: 'Lo más liviano de Qwen. Respuestas cortas, muy rápido.',
    t: []
  },
  {n: 'gemma3:1b', w: 0.8, c: 'chat', d: 'Muy liviano, solo texto.', t: []},
  {
    n: 'gemma3:12b',
    w: 8.2,
    c: 'chat vis',
    d: 'Versión anterior de Gemma, muy probada.',
    t: ['Visión']
  },
  {
    n: 'gpt-oss:120b',
    w: 65,
    c: 'think',
    d: 'Razonamiento de primer nivel. Necesita una estación de trabajo.',
    t: ['Razona']
  },
];

let catF = 'all';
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

function gbS(w) {
  return w < 1 ? `${Math.round(w * 1000)} MB` : `${String(w).replace('.', ',')} GB`;
}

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

const catRow = (name) => CAT.find((r) => r.n === name);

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
      `<span class="ri">${CAT_DL_SVG}</span><div class="rt"><b>Para tu equipo: ${esc(row.n)}</b>` +
      `<small>${esc(row.d)} No necesita internet después de descargarlo.</small></div>` +
      `<button class="btn acc" data-get="${esc(row.n)}">Descargar ${gbS(row.w)}</button>`;
  box.style.display = 'flex';
}

function catAction(row, cls, rec) {
  if (installed(row.n)) return '<button class="btn" disabled>Instalado</button>';
  if (cls === 'blk')
    return '<button class="btn" disabled title="No cabe en tu equipo">Descargar</button>';
  return `<button class="btn${row.n === rec ? ' acc' : ''}" data-get="${
      esc(row.n)}">Descargar</button>`;
}

function catRowHtml(row, rec) {
  const [label, cls] = catFit(row.w);
  const cmd = `ollama pull ${row.n}`;
  const tags = (row.n === rec ? tagHtml('ok2', 'Recomendado') : '') +
      (label ? tagHtml(cls, label) : '') + row.t.map((t) => tagHtml('', t)).join('') +
      `<button class="lnk" data-manual="${esc(row.n)}">A mano</button>`;
  return `<div class="crow2"><div class="cl"><b class="mono">${esc(row.n)}</b><p>${
             esc(row.d)}</p>` +
      `<div class="tags">${tags}</div><div class="manual${
             catManualOpen.has(row.n) ? ' open' : ''}"><code>${esc(cmd)}</code>` +
      `<button data-copycmd="${esc(cmd)}">Copiar</button></div></div>` +
      `<div class="cr"><span class="mono">${gbS(row.w)}</span>${
             catAction(row, cls, rec)}</div></div>`;
}

function renderCat() {
  $('#catLead').textContent =
      `Sugeridos para tu equipo: ${hwText()}. Lo que instales por terminal aparece aquí solo.`;
  const rec = recommend();
  renderReco(rec);
  const rows = CAT.filter((r) => catF === 'all' || r.c.split(' ').includes(catF));
  $('#cat').innerHTML = rows.map((r) => catRowHtml(r, rec)).join('');
}

// Smoothly to the middle of the view; a smooth scroll that the engine
// dropped (it may, right after the sheet appears) is finished at once.
function scrollToMiddle(el) {
  el.scrollIntoView({behavior: 'smooth', block: 'center'});
  setTimeout(() => {
    const r = el.getBoundingClientRect();
    if (r.bottom < 0 || r.top > window.innerHeight) el.scrollIntoView({block: 'center'});
  }, 700);
}

// Opens the pane and starts the download through the pane's own button
// state; a download already running is left alone (pull says so).
function getModel(name) {
  openSettings('modelos');
  if (!pullRunning()) $('#pullIn').value = name;
  pull();
  setTimeout(() => scrollToMiddle($('#prog')), 80);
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

const isCloudChosen = () => String(S.current || '').startsWith('cloud:');

function firstModelWanted() {
  return !!S.sess && !S.sess.messages.length && !S.models.some(isChat) && !isCloudChosen();
}

const FIRST_LOGO =
    '<svg viewBox="0 0 16 16"><path d="M4 10.6a4.4 4.4 0 1 1 8 0"/><circle cx="8" cy="10.6" r="1"/></svg>';

function firstCard(row, main) {
  const tags = main ? `<div class="tags">${tagHtml('ok2', 'Recomendado')}${
                          row.t.map((t) => tagHtml('', t)).join('')}</div>` :
                      '';
  return `<div class="fcard${main ? ' main' : ''}"><b>${esc(row.n)}</b>${tags}<p>${
             esc(row.d)}</p>` +
      `<div class="fbot"><span class="mono">${gbS(row.w)}</span>` +
      `<button class="btn${main ? ' acc' : ''}" data-get="${
             esc(row.n)}">Descargar</button></div></div>`;
}

// The two smallest other rows that run well here.
function firstAlternatives(main) {
  return CAT.filter((r) => r !== main && catFit(r.w)[1] === 'ok2')
      .sort((a, b) => a.w - b.w)
      .slice(0, 2);
}

function firstScreen() {
  const main = catRow(recommend() || 'qwen3.5:2b');
  const alts = firstAlternatives(main);
  return `<div class="first"><span class="logo xl">${
             FIRST_LOGO}</span><h2>Elige tu primer modelo</h2>` +
      `<p class="lead">Medí tu equipo: ${
             esc(hwText())}. Estos modelos corren bien en él, sin internet una vez descargados.</p>` +
      firstCard(main, true) +
      (alts.length ? `<div class="falt">${alts.map((r) => firstCard(r, false)).join('')}</div>` :
                     '') +
      '<p class="fways">¿Este equipo no tiene internet? <button class="lnk" data-offline>Pasar un modelo desde otro PC</button>' +
      ' · <button class="lnk" data-firstcloud>Usar la nube</button></p></div>';
}

function useCloudFirst() {
  if (typeof openFirst === 'function')
    openFirst();
  else if (typeof pickCloud === 'function')
    pickCloud('auto');
  else
    openSettings('prov');
}

function onFirstClick(e) {
  if (!e.target.closest('.first')) return;
  const get = e.target.closest('[data-get]');
  if (get) return getModel(get.dataset.get);
  if (e.target.closest('[data-offline]')) {
    openSettings('modelos');
    setTimeout(() => scrollToMiddle($('#offline')), 80);
  } else if (e.target.closest('[data-firstcloud]')) {
    useCloudFirst();
  }
}

// ── Seams ───────────────────────────────────────────────────────────────

let firstShown = false;

{
  const coreRenderMsgs = renderMsgs;
  renderMsgs = function(...args) {
    firstShown = firstModelWanted();
    if (!firstShown) return coreRenderMsgs(...args);
    $('#msgs').innerHTML = firstScreen();
  };
}

// The screen follows the model list: it leaves once a chat model is
// installed, and the catalogue's "Instalado" marks follow too.
{
  const coreRenderModels = renderModels;
  renderModels = function(...args) {
    const out = coreRenderModels(...args);
    if (firstShown !== firstModelWanted()) renderMsgs();
    if ($('.pane[data-p="modelos"]').classList.contains('on')) renderCat();
    return out;
  };
}

{
  const coreShowPane = showPane;
  showPane = function(name, ...rest) {
    const out = coreShowPane(name, ...rest);
    if (name === 'modelos') renderCat();
    return out;
  };
}

{
  const prevInit = init;
  init = async function() {
    on('.pane[data-p="modelos"]', 'click', onCatClick);
    on('#catSeg', 'click', onCatSeg);
    on('#msgs', 'click', onFirstClick);
    await prevInit();
  };
}
