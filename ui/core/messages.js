// The markup of the conversation's messages: user messages, replies with
// their thinking box, code blocks and artifact cards, the live reply; and
// the clicks inside the conversation. The region itself is conversation.js.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const LOGO_SVG =
    '<svg viewBox="0 0 16 16"><path d="M4 10.6a4.4 4.4 0 1 1 8 0"/><circle cx="8" cy="10.6" r="1"/></svg>';
const AV = `<span class="av">${LOGO_SVG}</span>`;
const CHEVRON_SVG = '<svg viewBox="0 0 16 16"><path d="M6 3.5L10.5 8 6 12.5"/></svg>';
const CARD_SVG =
    '<svg viewBox="0 0 16 16"><path d="M5.5 4.5L2 8l3.5 3.5M10.5 4.5L14 8l-3.5 3.5"/></svg>';
const ARTIFACT_LANGS = ['html', 'svg', 'xml', 'md', 'markdown'];
const ARTIFACT_LINE_FEEDS = 14;

// ── Replies as text ─────────────────────────────────────────────────────

// A bare web page or SVG answer becomes a fenced block, so it ends up as an
// artifact like any fenced one.
function norm(text) {
  const t = String(text ?? '');
  if (t.includes('```') || !/^\s*(<!doctype|<html|<svg)/i.test(t)) return t;
  const lang = /^\s*<svg/i.test(t) ? 'svg' : 'html';
  return '```' + lang + '\n' + t.trim() + '\n```';
}

function isArtifact(lang, code) {
  return ARTIFACT_LANGS.includes(lang) || (code.match(/\n/g) || []).length >= ARTIFACT_LINE_FEEDS;
}

const nl2br = (text) => esc(text).replace(/\n/g, '<br>');

// ── Code blocks and artifact cards ──────────────────────────────────────

function artName(key) {
  const a = ((S.art && S.art.list) || []).find((x) => x.key === key);
  return a && a.name;
}

function artCard(key, lang, code) {
  const kind = lang || 'texto';
  const lines = code.split('\n').length;
  return `<button class="artcard" data-art="${esc(key)}"><span class="ai">${CARD_SVG}</span>` +
      `<span class="at"><b>${esc(artName(key) || kind)}</b><small>${esc(kind.toUpperCase())} · ${
             lines} líneas</small></span><span class="ao">Abrir</span></button>`;
}

function codeBlock(lang, code) {
  return `<div class="cblock"><div class="bh"><span>${esc(lang || 'texto')}</span>` +
      `<button data-copy>Copiar</button></div><pre class="code"><code>${
             esc(code)}</code></pre></div>`;
}

function blockHook(mi) {
  return (i, lang, code, closed) => closed && isArtifact(lang, code) ?
      artCard(`${mi}-${i}`, lang, code) :
      codeBlock(lang, code);
}

// ── Live rendering of a growing reply ───────────────────────────────────

// Rendering a growing reply from its start on every frame costs more the
// longer it gets. A blank line outside code blocks closes every open block,
// so the text up to such a line renders the same on its own: it is rendered
// once and kept, and each frame renders only what follows it. Block indices
// of the rest continue from the kept part's count.
const liveCache = new WeakMap();

function renderOffset(text, hook, offset) {
  return MD.render(text, {block: (i, lang, code, closed) => hook(i + offset, lang, code, closed)});
}

// End (just past its line feed) of the last blank line that starts at or
// after `from`, or -1.
function lastBlankLineEnd(text, from) {
  let end = text.lastIndexOf('\n');
  while (end >= from) {
    const start = text.lastIndexOf('\n', end - 1) + 1;
    if (start < from) return -1;
    if (!text.slice(start, end).trim()) return end + 1;
    end = start - 1;
  }
  return -1;
}

function advanceKept(kept, text, hook) {
  const end = lastBlankLineEnd(text, kept.src.length);
  if (end <= kept.tried) return kept;
  const part = renderOffset(text.slice(kept.src.length, end), hook, kept.n);
  const last = part.blocks[part.blocks.length - 1];
  // The blank line lies inside an open code block: keep what was kept.
  if (last && !last.closed) return {...kept, tried: end};
  return {
    src: text.slice(0, end),
    html: kept.html + part.html,
    n: kept.n + part.blocks.length,
    tried: end
  };
}

function renderLive(msg, hook) {
  const text = String(msg.content ?? '').replace(/\0/g, '');
  let kept = liveCache.get(msg);
  if (!kept || !text.startsWith(kept.src)) kept = {src: '', html: '', n: 0, tried: 0};
  kept = advanceKept(kept, text, hook);
  kept.tail = renderOffset(text.slice(kept.src.length), hook, kept.n).html;
  liveCache.set(msg, kept);
  return kept.html + kept.tail;
}

// ── Painting a live reply ───────────────────────────────────────────────

// Replacing a long reply's markup on every frame parses and lays out all of
// it again. The live markup is a head (author line, thinking box and what
// wrappers add after the author line), the kept part of the answer, its tail
// and a foot (cursor, error, statistics). While head and foot stay the same
// and the kept part only grows, only the elements of the tail are replaced.
const livePaint = new WeakMap();

// Template parsing leaves scripts inert, unlike a contextual fragment.
function fragment(html) {
  const t = document.createElement('template');
  t.innerHTML = html;
  return t.content;
}

function paintWhole(el, parts) {
  const frags = [parts.head, parts.kept, parts.tail, parts.foot].map(fragment);
  const [nHead, nKept, nTail, nFoot] = frags.map((f) => f.childNodes.length);
  el.replaceChildren(...frags);
  livePaint.set(el, {...parts, nHead, nKept, nTail, nFoot});
}

function patchTail(el, prev, parts) {
  const start = prev.nHead + prev.nKept;
  const ref = el.childNodes[start + prev.nTail] || null;
  for (let k = 0; k < prev.nTail; k++) el.removeChild(el.childNodes[start]);
  const grown = fragment(parts.kept.slice(prev.kept.length));
  const tail = fragment(parts.tail);
  const nGrown = grown.childNodes.length;
  const nTail = tail.childNodes.length;
  el.insertBefore(grown, ref);
  el.insertBefore(tail, ref);
  livePaint.set(
      el, {...parts, nHead: prev.nHead, nKept: prev.nKept + nGrown, nTail, nFoot: prev.nFoot});
}

// Paints the reply at index i into its element as live.
function paintReply(el, msg, i) {
  const html = renderAssistant(msg, i, true);
  const kept = liveCache.get(msg);
  const answer = kept ? kept.html + kept.tail : '';
  const at = answer ? html.lastIndexOf(answer) : -1;
  if (at < 0) {
    el.innerHTML = html;
    livePaint.delete(el);
    return;
  }
  const parts = {
    head: html.slice(0, at),
    kept: kept.html,
    tail: kept.tail,
    foot: html.slice(at + answer.length)
  };
  const prev = livePaint.get(el);
  const same = prev && prev.head === parts.head && prev.foot === parts.foot &&
      parts.kept.startsWith(prev.kept) &&
      el.childNodes.length === prev.nHead + prev.nKept + prev.nTail + prev.nFoot;
  if (same)
    patchTail(el, prev, parts);
  else
    paintWhole(el, parts);
}

// ── Messages ────────────────────────────────────────────────────────────

function thinkSecs(msg) {
  if (msg.thinkMs === undefined || msg.thinkMs === null) return 0;
  return Math.max(1, Math.round(msg.thinkMs / 1000));
}

function thinkBox(msg, live) {
  const open = live && !msg.content;
  const label = open ? `<span class="shimmer">Pensando… ${thinkSecs(msg)} s</span>` :
                       `<span>Pensó durante ${thinkSecs(msg)} s${
                           msg.thinkCut ? ' · se le pidió concluir' : ''}</span>`;
  return `<details class="thinkbox"${open ? ' open' : ''}><summary>${CHEVRON_SVG}${
             label}</summary>` +
      `<div class="tb">${nl2br(msg.thinking)}</div></details>`;
}

function isLast(i) { return !!S.sess && i === S.sess.messages.length - 1; }

function metaLine(msg, i) {
  const st = msg.stats;
  return `<div class="meta"><span>${st.tps} tok/s</span><span>${fmt(st.tokens)} tokens</span>` +
      `<span>${esc(st.where)}</span>${msg.stopped ? '<span>Detenido</span>' : ''}` +
      `<button class="lnk" data-copymsg="${i}">Copiar</button>` +
      `${isLast(i) ? '<button class="lnk" data-retry>Repetir</button>' : ''}</div>`;
}

// Seam: what follows the model's name on the reply's author line.
// Wrapped by (innermost first) ext/cloud_view.js (the provider's tag),
// ext/versions.js (the pager of kept versions).
function replyBadges(msg) { return ''; }

// Seam: the rows between the author line and the reply's text. Wrapped by
// (innermost first) ext/agent_view.js (the tool rows and write cards),
// ext/cloud_view.js (the notices, before everything else), ext/doc_reading.js
// (a reading's progress and what it read, after the others).
function replyRows(msg, i) { return ''; }

function renderAssistant(msg, i, live) {
  const hook = blockHook(i);
  let html = `<div class="who">${AV}${esc(msg.model || '')}${replyBadges(msg)}</div>`;
  html += replyRows(msg, i);
  if (msg.thinking) html += thinkBox(msg, live);
  html += live ? renderLive(msg, hook) : MD.render(norm(msg.content), {block: hook}).html;
  if (live && !msg.error) html += '<span class="caret"></span>';
  if (msg.error) html += `<div class="errmsg">${esc(msg.error)}</div>${errDetails(msg)}`;
  if (msg.stats) html += metaLine(msg, i);
  return html;
}

// Seam: the links under a user's message. Wrapped by ext/copy_rewind.js
// ("Copiar" and "Editar").
function userActions(msg) { return ''; }

// Seam: a user's message. Wrapped by ext/documents.js (each attached file
// as a line with its pages and size, in place of its name).
function renderUser(msg) {
  const imgs =
      (msg.images || [])
          .map((b64) => `<img class="uimg" src="data:image/jpeg;base64,${esc(b64)}" alt="">`)
          .join('');
  const files = (msg.files || []).map((f) => `<div class="ufile">${esc(f.name)}</div>`).join('');
  return `<div>${imgs}${files}<div class="b">${nl2br(msg.content)}</div>${userActions(msg)}</div>`;
}

// ── The conversation ────────────────────────────────────────────────────

function emptyState() {
  const m = curModel();
  const title = m ? '¿En qué te ayudo?' : 'Elige un modelo para empezar.';
  const sub = m ? `Hablas con ${MD.esc(m.name)}. Todo se queda en tu equipo.` :
                  'Arriba a la izquierda verás los que tienes instalados.';
  return `<div class="empty"><span class="logo xl">${LOGO_SVG}</span><h2>${title}</h2><p>${
      sub}</p></div>`;
}

function sumLine(s) {
  const text = s.summary ? 'Lo anterior quedó compactado en un resumen' :
                           'Contexto limpio: el modelo no recuerda lo de arriba';
  return `<div class="sumline"><span>${text}</span></div>`;
}

// ── Clicks inside the conversation ──────────────────────────────────────

function copyText(text) {
  if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
  toast('Copiado');
}

// Every link is handled here and never navigates the page: only the ones
// the renderer made (data-ext) are handed to the browser outside.
function onLink(e, a) {
  e.preventDefault();
  if (a.hasAttribute('data-ext')) call('open_url', {url: a.getAttribute('href')}).catch(() => {});
}

function onMsgsClick(e) {
  const t = e.target;
  const card = t.closest('[data-art]');
  if (card) {
    openArt(card.dataset.art);
    return;
  }
  const copy = t.closest('[data-copy]');
  if (copy) return copyText(copy.closest('.cblock').querySelector('code').textContent);
  const copyMsg = t.closest('[data-copymsg]');
  if (copyMsg) {
    const msg = S.sess && S.sess.messages[Number(copyMsg.dataset.copymsg)];
    if (msg) copyText(msg.content);
    return;
  }
  if (t.closest('[data-retry]')) return send(true);
  const a = t.closest('a');
  if (a) onLink(e, a);
}

function bindMessages() {
  on('#msgs', 'click', onMsgsClick);
  // A middle click would open the address in a new window of the web view.
  on('#msgs', 'auxclick', (e) => {
    if (e.target.closest('a')) e.preventDefault();
  });
}
