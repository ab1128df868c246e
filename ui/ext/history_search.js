// Search in every message: the sidebar's box keeps filtering titles at each
// key, and after a short pause in typing the native side searches the text
// of every stored message; its matches show as a second group, "En
// mensajes", with the words found marked in each snippet. Typing on cancels
// the search that runs. A click opens the conversation at that message.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const MSG_SEARCH_PAUSE_MS = 250;
const MSG_SEARCH_MIN_CHARS = 2;
const HITS_PER_SESSION = 3;
const HIT_FLASH_MS = 2400;

// seq: searches started; id: the one running ('' when none); hits: the
// last answer's matches, null when none is shown.
S.msearch = {seq: 0, id: '', timer: 0, hits: null, more: false};

// ── State helpers ───────────────────────────────────────────────────────

function cancelMessageSearch() {
  const m = S.msearch;
  clearTimeout(m.timer);
  if (m.id) call('cancel', {id: m.id}).catch(() => {});
  m.id = '';
}

async function runMessageSearch(query) {
  const m = S.msearch;
  const id = `msearch-${++m.seq}`;
  m.id = id;
  let answer;
  try {
    answer = await call('sessions_search', {id, query});
  } catch {
    // Cancelled because the person typed on, or nothing could be searched.
    if (m.id === id) m.id = '';
    return;
  }
  if (m.id !== id) return;
  m.id = '';
  m.hits = Array.isArray(answer?.matches) ? answer.matches : [];
  m.more = !!answer?.more;
  renderMsgHits();
}

// The matches of each conversation together, in the order they came.
function hitsBySession(hits) {
  const groups = new Map();
  for (const h of hits) {
    if (!isPlainMap(h) || typeof h.id !== 'string') continue;
    if (!groups.has(h.id)) groups.set(h.id, []);
    groups.get(h.id).push(h);
  }
  return [...groups.values()];
}

// ── Render ──────────────────────────────────────────────────────────────

function hitHtml(h) {
  const text = String(h.snippet ?? '');
  const [a, b] = Array.isArray(h.mark) ? h.mark.map(Number) : [0, 0];
  return `<div class="hit" data-hs="${esc(h.id)}" data-hi="${Number(h.index) || 0}">` +
      `${esc(text.slice(0, a))}<mark>${esc(text.slice(a, b))}</mark>${esc(text.slice(b))}</div>`;
}

function hitGroupHtml(hits) {
  const first = hits[0];
  const rest = hits.length - HITS_PER_SESSION;
  return `<div class="htitle" data-hs="${esc(first.id)}">${esc(entryTitle(first))}</div>` +
      hits.slice(0, HITS_PER_SESSION).map(hitHtml).join('') +
      (rest > 0 ? `<div class="hmore">y ${rest} ${rest === 1 ? 'mensaje' : 'mensajes'} más</div>` : '');
}

// The "En mensajes" group, written whole from S.msearch when an answer
// comes (never at a key).
function renderMsgHits() {
  const box = $('#msgHits');
  const {hits, more} = S.msearch;
  box.classList.remove('stale');
  $('.side').classList.toggle('msearch', !!hits);
  if (!hits) {
    box.style.display = 'none';
    box.innerHTML = '';
    return;
  }
  box.style.display = '';
  const groups = hitsBySession(hits);
  box.innerHTML = '<div class="grp">En mensajes</div>' +
      (groups.length ? groups.map(hitGroupHtml).join('') :
                       '<div class="none">Ningún mensaje lo menciona</div>') +
      (more ? '<div class="none">Hay más: escribe algo más preciso para verlos.</div>' : '');
}

// The sessions changed under the results shown (one was deleted or came
// back): they are searched again.
function searchMessagesAgain() {
  if (!S.msearch.hits) return;
  cancelMessageSearch();
  runMessageSearch($('#search').value.trim());
}

// ── Showing a message ───────────────────────────────────────────────────

const escRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Parts of a message that are not its text: the author line, the
// thinking, the tool rows, the links under it.
const NOT_MESSAGE_TEXT = '.who, .thinkbox, .meta, .tools, .uact';

// The range of the first appearance of `text` in the message's own text
// (any white space between its words; as written, else in any case), or
// null.
function textRange(el, text) {
  const words = text.trim().split(/\s+/).filter(Boolean);
  if (!words.length) return null;
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.parentElement.closest(NOT_MESSAGE_TEXT) ? NodeFilter.FILTER_REJECT :
                                                                    NodeFilter.FILTER_ACCEPT),
  });
  const nodes = [];
  let whole = '';
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push({n, at: whole.length});
    whole += n.data;
  }
  const pattern = words.map(escRegExp).join('\\s+');
  const found = new RegExp(pattern, 'u').exec(whole) || new RegExp(pattern, 'iu').exec(whole);
  if (!found) return null;
  const place = (offset) => {
    const k = nodes.findLastIndex((x) => x.at <= offset);
    return [nodes[k].n, offset - nodes[k].at];
  };
  const range = document.createRange();
  range.setStart(...place(found.index));
  range.setEnd(...place(found.index + found[0].length));
  return range;
}

// The one place that brings message i of the open conversation into view
// and marks `text` in it for a moment.
function showMessage(i, text) {
  // The conversation draws messages as they near the view: showMsg draws
  // this one and what stands around it, and scrolls it to the top.
  const el = showMsg(i);
  if (!el) return;
  el.classList.remove('flash');
  void el.offsetWidth;  // restarts the animation
  el.classList.add('flash');
  setTimeout(() => el.classList.remove('flash'), HIT_FLASH_MS);
  const range = text && window.Highlight && CSS.highlights ? textRange(el, text) : null;
  if (!range) return;
  CSS.highlights.set('tovira-hit', new Highlight(range));
  setTimeout(() => CSS.highlights.delete('tovira-hit'), HIT_FLASH_MS);
}

async function openHit(id, i, text) {
  if (!S.sess || S.sess.id !== id) await openSession(id);
  if (S.sess && S.sess.id === id) showMessage(i, text);
}

// ── Wiring ──────────────────────────────────────────────────────────────

// At each key only the timer and the running search change; the answer
// draws the group when it comes.
function onSearchTyped() {
  cancelMessageSearch();
  const query = $('#search').value.trim();
  if ([...query].length < MSG_SEARCH_MIN_CHARS) {
    if (S.msearch.hits) {
      S.msearch.hits = null;
      renderMsgHits();
    }
    return;
  }
  $('#msgHits').classList.add('stale');
  S.msearch.timer = setTimeout(() => runMessageSearch(query), MSG_SEARCH_PAUSE_MS);
}

function onHitsClick(e) {
  const hit = e.target.closest('.hit');
  if (hit) {
    const mark = hit.querySelector('mark');
    openHit(hit.dataset.hs, Number(hit.dataset.hi), mark ? mark.textContent : '');
    return;
  }
  const title = e.target.closest('.htitle');
  if (title) openSession(title.dataset.hs);
}

on('#search', 'input', onSearchTyped);
on('#msgHits', 'click', onHitsClick);
