// The cloud seen as one more model: choosing it, its section of the model
// picker, the header and cloud bar, the stand-in model record, the provider
// tag and notices of replies, the send dispatcher (the cloud's turn driver
// lives in cloud_turn.js) and the extension's start-up.
'use strict';

const CLOUD_SVG =
    '<svg viewBox="0 0 16 16"><path d="M4.6 12.5h7a2.9 2.9 0 0 0 .3-5.8 4 4 0 0 0-7.6-.9 3.4 3.4 0 0 0 .3 6.7z"/></svg>';
const NOTICE_SVG = '<svg viewBox="0 0 16 16"><path d="M3 8h9.5M8.8 4.3L12.5 8l-3.7 3.7"/></svg>';
const CLOUD_CTX = 131072;

// The last model as stored, before start-up may choose a local one.
let storedLast = '';

// ── The stand-in model ──────────────────────────────────────────────────

function shortProv(id) { return PROV[id] ? PROV[id].name.split(' ')[0] : id; }

// The provider's model as shown: the last part of its id.
function provShownModel(id) {
  const full = C.models[id] || provModel(id) || (PROV[id] ? PROV[id].name : id);
  return full.split('/').pop();
}

function cloudLabel() {
  const t = cloudTarget();
  return t === 'auto' ? 'Cadena automática' : provShownModel(t);
}

function cloudPseudo() {
  const vision = cloudIds().some((id) => PROV[id] && PROV[id].vision);
  return {
    name: cloudLabel(),
    full: S.current,
    caps: vision ? ['completion', 'vision'] : ['completion'],
    cloud: true,
    size: 0,
    kv: 0,
    ctxMax: cloudTarget() === 'github' ? PROV.github.maxCtx : CLOUD_CTX,
  };
}

extend('curModel', (prev) => function() { return isCloud() ? cloudPseudo() : prev(); });

extend('fit', (prev) => function(m, want) {
  return m && m.cloud ? {ctx: m.ctxMax, state: 'ok', est: 0} : prev(m, want);
});

// ── Choosing the cloud and going back ───────────────────────────────────

function pickCloud(target) {
  hidePops();
  if (!chain().length) return openFirst();
  if (S.current && !isCloud()) S.set.lastLocal = S.current;
  S.current = S.set.lastModel = CLOUD_PREFIX + target;
  // The provider in use belonged to the previous target.
  C.inUse = '';
  saveSettings();
  if (S.sess) S.sess.model = 'Nube';
  renderHeader();
  renderModels();
  if (target !== 'auto') {
    resolveModel(target).then(() => {
      renderHeader();
      renderModels();
    });
  }
  toast(
      target === 'auto' ? 'Usando la nube con cadena de respaldo' :
                          `Usando ${PROV[target] ? PROV[target].name : target}`);
}

function backToLocal() {
  const chat = S.models.filter(isChat);
  const m = chat.find((x) => x.name === S.set.lastLocal) || chat[0];
  S.current = '';
  C.inUse = '';
  // Without a local model the cloud must not come back at the next start.
  S.set.lastModel = '';
  saveSettings();
  if (m)
    pickModel(m.name);
  else
    renderHeader();
}

// ── Model picker section ────────────────────────────────────────────────

function cloudRow(value, name, tags, side) {
  const cur = isCloud() && cloudTarget() === value;
  return `<button class="mrow${cur ? ' cur' : ''}" data-cloud="${esc(value)}">` +
      `${cur ? CHECK_SVG : '<span class="chk"></span>'}` +
      `<span class="mmain"><span class="mname">${esc(name)}</span>` +
      `<span class="mtags">${tags}</span></span><span class="mside">${side}</span></button>`;
}

function provRow(id) {
  const tags = tagHtml('cloudtag', shortProv(id)) + tagHtml('', PROV[id].quota);
  const side = blockedNow(id) ?
      `<span class="mblk">Sin cupo</span><span>Vuelve ${esc(blockEnd(id))}</span>` :
      `<span>${fmt(useCount(id))} hoy</span><span>pedidos</span>`;
  return cloudRow(id, provShownModel(id), tags, side);
}

function cloudListHtml() {
  const ids = chain();
  const note = ids.length ? 'Cadena de respaldo activa' : 'Gratis con tus llaves';
  const head = `<div class="chead"><b>En la nube</b><span>${note}</span></div>`;
  if (!ids.length) {
    return head +
        cloudRow(
               'setup', 'Usar modelos en la nube',
               tagHtml('', 'Groq, Google, NVIDIA y más · gratis'), '<span>Configurar</span>');
  }
  const path = ids.map(shortProv).join(' → ') + (S.set.cloud.toLocal ? ' → tu equipo' : '');
  const auto = cloudRow(
      'auto', 'Cadena automática', tagHtml('', path), '<span class="mon">Recomendado</span>');
  return head + auto + ids.map(provRow).join('');
}

// The picker's cloud section, and the providers pane while it shows (the
// catalogue follows the list in ext/catalog.js).
extend('renderModels', (prev) => function() {
  prev();
  $('#cloudList').innerHTML = cloudListHtml();
  if (sheetPaneShown('prov')) renderProv();
});

// ── Header and cloud bar ────────────────────────────────────────────────

function cloudVia() {
  const t = cloudTarget();
  return C.inUse || (t === 'auto' ? chain()[0] : t) || '';
}

function renderCloudHeader() {
  const via = cloudVia();
  const name = PROV[via] ? PROV[via].name : '';
  $('#pName').textContent = cloudLabel();
  $('#pSub').textContent = name || 'Nube';
  $('#pDot').className = 'dot ok';
  $('#box').classList.remove('offline');
  $('#cloudBarTxt').innerHTML = `Este chat se envía a <b>${esc(name || 'la nube')}</b>` +
      ' por internet. La protección del equipo no aplica.';
  $('#ta').placeholder = 'Escribe a la nube…';
}

extend('renderHeader', (prev) => function() {
  prev();
  const cloud = isCloud();
  if (cloud) renderCloudHeader();
  $('#cloudBar').style.display = cloud ? '' : 'none';
  $('#hint').textContent = cloud ?
      'Los chats en la nube se guardan solo en tu equipo, igual que los demás.' :
      'Todo corre en tu equipo. Nada sale a internet.';
});

// ── Reply additions and the send dispatcher ──────────────────────────────

extend('replyBadges', (prev) => function(msg) {
  const tag =
      msg.provider ? `<span class="tag cloudtag">${CLOUD_SVG}${esc(msg.provider)}</span>` : '';
  return prev(msg) + tag;
});

// The notices come first, before any other row.
extend('replyRows', (prev) => function(msg, i) {
  const notes = (Array.isArray(msg.notices) ? msg.notices : [])
                    .map((n) => `<div class="sysrow">${NOTICE_SVG}<span>${esc(n)}</span></div>`)
                    .join('');
  return notes + prev(msg, i);
});

// The cloud chosen takes the cloud's turn driver.
extend('send', (prev) => function(retry, notices) {
  if (S.turn) return stop();
  if (isCloud()) return runTurn(CLOUD_TURN, retry, notices);
  return prev(retry, notices);
});

// ── Start-up ────────────────────────────────────────────────────────────

function onCloudListClick(e) {
  const row = e.target.closest('[data-cloud]');
  if (!row) return;
  if (row.dataset.cloud === 'setup') {
    hidePops();
    return openFirst();
  }
  pickCloud(row.dataset.cloud);
}

function bindCloudView() {
  on('#cloudList', 'click', onCloudListClick);
  on('#cloudBack', 'click', () => backToLocal());
}

// `stored`: the lastModel of the settings document as read, before the
// core's start-up may have loaded a local model over it. Asked once the
// first model list has answered (or failed).
async function restoreCloud(stored) {
  await modelsReady;
  const last = String(stored || S.set.lastModel || '');
  if (!cloudTargetOf(last) || !chain().length) return;
  S.current = S.set.lastModel = last;
}

extend('readSettings', (prev) => async function() {
  await prev();
  storedLast = S.set.lastModel;
});

extend('init', (prev) => async function() {
  await prev();
  bindCloudView();
  await refreshKeys();
  call('backups_prune', {}).catch(() => {});
  await restoreCloud(storedLast);
  renderModels();
  renderHeader();
  renderMsgs();
});
