// The artifacts panel: the pieces of the open session's replies worth a
// panel of their own (web pages, SVG, documents, long code), their names,
// and the panel that shows, copies, saves and opens them.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

// A Map, so that a block labelled "constructor" finds nothing inherited.
const EXT = new Map([
  ['html', 'html'],     ['svg', 'svg'], ['xml', 'xml'],        ['js', 'js'],
  ['javascript', 'js'], ['ts', 'ts'],   ['typescript', 'ts'],  ['py', 'py'],
  ['python', 'py'],     ['css', 'css'], ['json', 'json'],      ['md', 'md'],
  ['markdown', 'md'],   ['rust', 'rs'], ['rs', 'rs'],          ['java', 'java'],
  ['c', 'c'],           ['cpp', 'cpp'], ['c++', 'cpp'],        ['cs', 'cs'],
  ['csharp', 'cs'],     ['go', 'go'],   ['php', 'php'],        ['sql', 'sql'],
  ['sh', 'sh'],         ['bash', 'sh'], ['powershell', 'ps1'], ['ps1', 'ps1'],
  ['yaml', 'yml'],      ['yml', 'yml'],
]);
const ART_BASE = {
  html: 'pagina',
  md: 'documento',
  svg: 'imagen'
};
const ART_VIEWABLE = ['html', 'svg', 'md'];
const ART_PAGES = ['html', 'svg'];
const ART_EMPTY =
    'Cuando el modelo escriba una página, un documento o código largo, aparecerá aquí.';

// ── The list ────────────────────────────────────────────────────────────

// Blocks of a reply as its final render meets them, kept while the text
// stays the same, so that the collection after each turn renders only the
// replies that changed.
const artBlocks = new WeakMap();

function blocksOf(msg) {
  const seen = artBlocks.get(msg);
  if (seen && seen.content === msg.content) return seen.blocks;
  const blocks = MD.render(norm(msg.content)).blocks;
  artBlocks.set(msg, {content: msg.content, blocks});
  return blocks;
}

function artFileName(ext, n) {
  return `${ART_BASE[ext] || 'codigo'}${n > 1 ? `-${n}` : ''}.${ext}`;
}

function sessionArtifacts(messages) {
  const list = [];
  const counts = {};
  messages.forEach((msg, mi) => {
    if (msg.role !== 'assistant' || !msg.content) return;
    blocksOf(msg).forEach((b, i) => {
      if (!b.closed || !isArtifact(b.lang, b.code)) return;
      const ext = EXT.get(b.lang) || 'txt';
      counts[ext] = (counts[ext] || 0) + 1;
      list.push({
        key: `${mi}-${i}`,
        lang: b.lang,
        ext,
        code: b.code,
        name: artFileName(ext, counts[ext])
      });
    });
  });
  return list;
}

const selArt = () => S.art.list[S.art.sel] || null;

// Seam: the session's artifacts, gathered from its replies. Wrapped by
// ext/copy_rewind.js (each set is kept as files in the session's folder).
function collectArtifacts() {
  const was = selArt();
  const list = sessionArtifacts((S.sess && S.sess.messages) || []);
  const kept = was ? list.findIndex((a) => a.key === was.key) : -1;
  S.art.list = list;
  S.art.sel = kept >= 0 ? kept : Math.max(0, list.length - 1);
  renderArt();
}

// ── The panel ───────────────────────────────────────────────────────────

// The frame gets its document through srcdoc and may run scripts, but has
// no same-origin access, no navigation of the window and no pop-ups.
const PREVIEW = '<div class="pcard"><div class="pchrome"><i></i><i></i><i></i></div>' +
    '<iframe sandbox="allow-scripts" title="Vista previa"></iframe></div>';

function paintArtBody(a) {
  const body = $('#artBody');
  if (!a) {
    body.innerHTML = `<div class="none">${ART_EMPTY}</div>`;
  } else if (S.art.view === 'v' && a.ext === 'md') {
    body.innerHTML = `<div class="doc">${MD.render(a.code).html}</div>`;
  } else if (S.art.view === 'v' && ART_PAGES.includes(a.ext)) {
    body.innerHTML = PREVIEW;
    body.querySelector('iframe').srcdoc = a.code;
  } else {
    body.innerHTML = `<pre class="code">${esc(a.code)}</pre>`;
  }
}

function renderArt() {
  const a = selArt();
  $('#artTabs').innerHTML =
      S.art.list
          .map(
              (x, i) => `<button class="tab${x === a ? ' on' : ''}" data-tab="${i}">${
                  esc(x.name)}</button>`)
          .join('');
  $('#artTitle').textContent = a ? a.name : 'Artefactos';
  $('#artSeg').style.display = a && ART_VIEWABLE.includes(a.ext) ? '' : 'none';
  $('#artOpen').style.display = a && ART_PAGES.includes(a.ext) ? '' : 'none';
  $$('#artSeg [data-v]').forEach((b) => b.classList.toggle('on', b.dataset.v === S.art.view));
  paintArtBody(a);
}

function openArt(key) {
  const i = S.art.list.findIndex((a) => a.key === key);
  if (i >= 0) S.art.sel = i;
  S.art.view = 'v';
  $('#win').classList.remove('noart');
  renderArt();
}

// ── The panel's buttons ─────────────────────────────────────────────────

async function saveArt() {
  const a = selArt();
  if (!a) return;
  try {
    if (await call('save_text', {name: a.name, content: a.code})) toast('Guardado');
  } catch (e) {
    toast(errText(e), 'bad');
  }
}

function openArtInBrowser() {
  const a = selArt();
  if (a) call('open_html', {content: a.code}).catch((e) => toast(errText(e), 'bad'));
}

function onArtPick(e) {
  const tab = e.target.closest('[data-tab]');
  const seg = e.target.closest('[data-v]');
  if (tab) S.art.sel = Number(tab.dataset.tab);
  if (seg) S.art.view = seg.dataset.v;
  if (tab || seg) renderArt();
}

// The markup comes before the scripts, so the panel's handlers are bound as
// this file loads.
on('#artToggle', 'click', () => $('#win').classList.toggle('noart'));
on('#artClose', 'click', () => $('#win').classList.add('noart'));
on('#artTabs', 'click', onArtPick);
on('#artSeg', 'click', onArtPick);
on('#artCopy', 'click', () => selArt() && copyText(selArt().code));
on('#artSave', 'click', saveArt);
on('#artOpen', 'click', openArtInBrowser);
on('#artBody', 'click', (e) => {
  const a = e.target.closest('a');
  if (a) onLink(e, a);
});
on('#artBody', 'auxclick', (e) => {
  if (e.target.closest('a')) e.preventDefault();
});
