// The conversation's region. A conversation renders in time independent of
// its length: the messages in view (the last ones) are painted at once, and
// every other message holds a place of about its height that is filled as
// it nears the view. A turn touches only the messages it changes. Each
// finished message's markup is kept, keyed by the message, so painting it
// again (scrolling back, a redraw of the region) costs nothing.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const NEAR_END_PX = 140;
const NEAR_VIEW_PX = 1500;  // places this close to the view are filled
const FILL_MS = 10;         // filling beyond the view per frame; the rest waits
const MSG_GAP_PX = 22;      // .msg's bottom margin
// A place's height before its message was ever laid out, from its length.
const PLACE_BASE_PX = {
  user: 56,
  assistant: 74
};
const PLACE_PX_PER_CHAR = {
  user: 0.3,
  assistant: 0.34
};

// ── Markup kept per message ─────────────────────────────────────────────

// The inner markup of a finished message with what it depends on beyond the
// message's own text: its index and whether it is the last. Anything else
// that changes a message goes through repaintMsg, which drops it.
const msgMarks = new WeakMap();
// The height a message had when last laid out, for its place.
const msgHeights = new WeakMap();

function innerHtml(msg, i) {
  if (msg.role === 'user') return renderUser(msg);
  return renderAssistant(msg, i, false);
}

function keptInner(msg, i) {
  const last = isLast(i);
  const k = msgMarks.get(msg);
  if (k && k.i === i && k.last === last && k.content === msg.content && k.thinking === msg.thinking)
    return k.html;
  const html = innerHtml(msg, i);
  // The running reply changes with every record: it is never kept.
  if (!(S.turn && S.turn.msg === msg))
    msgMarks.set(msg, {html, i, last, content: msg.content, thinking: msg.thinking});
  return html;
}

// A message's element as the whole conversation's markup holds it.
function msgHtml(msg, i) {
  const inner = keptInner(msg, i);
  if (msg.role === 'user') return `<div class="msg u">${inner}</div>`;
  return `<div class="msg a" data-i="${i}">${inner}</div>`;
}

function placeHtml(msg) {
  const role = msg.role === 'user' ? 'user' : 'assistant';
  const est = PLACE_BASE_PX[role] + String(msg.content ?? '').length * PLACE_PX_PER_CHAR[role];
  const h = Math.round(msgHeights.get(msg) || est);
  return `<div class="mplace" style="height:${h}px"></div>`;
}

function sumHtml(s, i) { return s.cut && i === s.cut ? sumLine(s) : ''; }

// ── What the region holds ───────────────────────────────────────────────

// The session shown, one element per message (a place until filled), the
// messages they were made for, and the compaction line with the index it
// stands before. The mark, the region's first node, tells whether the
// region still holds this conversation: the first-model screen and the
// Ollama panel write the region over.
let msgView = {sess: null, mark: null, els: [], msgs: [], sum: null, sumAt: 0, fill: 0};

function viewHolds(s) {
  return !!s && msgView.sess === s && !!msgView.mark && msgView.mark.isConnected;
}

const isPlace = (el) => el.classList.contains('mplace');

function nodeOf(html) { return fragment(html).firstElementChild; }

// Puts message i's own element in place of its place.
function fill(i) {
  const el = msgView.els[i];
  if (!isPlace(el)) return false;
  const node = nodeOf(msgHtml(msgView.msgs[i], i));
  el.replaceWith(node);
  msgView.els[i] = node;
  return true;
}

// Seam: the conversation, the whole region drawn from the state (on
// opening, and when what surrounds the messages changes). Wrapped by
// (innermost first) ext/catalog.js (the first-model screen in its place
// while no model can chat), ext/ollama_setup.js (the panel that leads to
// Ollama while it does not answer).
function renderMsgs() {
  const s = S.sess;
  const box = $('#msgs');
  if (!s || !s.messages.length) {
    box.innerHTML = '<!---->' + emptyState();
    msgView = {sess: s, mark: box.firstChild, els: [], msgs: [], sum: null, sumAt: 0, fill: 0};
    return;
  }
  box.innerHTML = '<!---->' + s.messages.map((msg, i) => sumHtml(s, i) + placeHtml(msg)).join('');
  const sum = box.querySelector(':scope > .sumline');
  const els = [...box.children].filter((el) => el !== sum);
  msgView = {sess: s, mark: box.firstChild, els, msgs: [...s.messages], sum, sumAt: s.cut, fill: 0};
  fillEnd();
  scrollEnd(true);
  fillSoon();
}

// Fills from the last message up until the view is full.
function fillEnd() {
  const need = $('#chat').clientHeight;
  let h = 0;
  for (let i = msgView.els.length - 1; i >= 0 && h < need; i--) {
    fill(i);
    const px = msgView.els[i].offsetHeight;
    msgHeights.set(msgView.msgs[i], px);
    h += px + MSG_GAP_PX;
  }
}

// ── Filling places as they near the view ────────────────────────────────

// Index of the first element whose bottom is below `y` (content
// coordinates of the chat), or els.length.
function firstBelow(y, top) {
  let lo = 0;
  let hi = msgView.els.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (msgView.els[mid].getBoundingClientRect().bottom - top <= y)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Places in [from, to) in the order they are filled: those in view first,
// then the others nearest the view first.
function fillOrder(from, to, shownFrom, shownTo) {
  const order = [];
  for (let i = shownFrom; i < shownTo; i++) order.push(i);
  for (let d = 1; shownFrom - d >= from || shownTo - 1 + d < to; d++) {
    if (shownTo - 1 + d < to) order.push(shownTo - 1 + d);
    if (shownFrom - d >= from) order.push(shownFrom - d);
  }
  return order.filter((i) => isPlace(msgView.els[i]));
}

// Indices of the elements near the view [from, to) and in it [shown, end).
function nearRange(c) {
  const top = c.getBoundingClientRect().top - c.scrollTop;
  const y = c.scrollTop;
  const n = msgView.els.length;
  const below = (v, plus) => Math.min(firstBelow(v, top) + plus, n);
  return {
    from: below(y - NEAR_VIEW_PX, 0),
    shown: Math.min(firstBelow(y, top), n - 1),
    end: below(y + c.clientHeight, 1),
    to: below(y + c.clientHeight + NEAR_VIEW_PX, 1),
  };
}

// What stays where it is while places fill: the first message drawn whose
// top is in view, else the element at the top of the view.
function anchorOf(c, r) {
  const top = c.getBoundingClientRect().top;
  for (let i = r.shown; i < r.end; i++) {
    const el = msgView.els[i];
    if (!isPlace(el) && el.getBoundingClientRect().top >= top) return i;
  }
  return r.shown;
}

// Fills the places in and near the view, those in view whatever it costs,
// the others within a budget per frame. What is in view stays in place.
function fillNear() {
  msgView.fill = 0;
  if (!viewHolds(S.sess) || !msgView.els.length) return;
  const c = $('#chat');
  const r = nearRange(c);
  const order = fillOrder(r.from, r.to, r.shown, r.end);
  if (!order.length) return;
  const anchor = anchorOf(c, r);
  const before = msgView.els[anchor].getBoundingClientRect().top;
  const t0 = performance.now();
  const filled = [];
  for (const i of order) {
    const inView = i >= r.shown && i < r.end;
    if (!inView && performance.now() - t0 > FILL_MS) break;
    if (fill(i)) filled.push(i);
  }
  c.scrollTop += msgView.els[anchor].getBoundingClientRect().top - before;
  for (const i of filled) msgHeights.set(msgView.msgs[i], msgView.els[i].offsetHeight);
  if (filled.length < order.length) fillSoon();
}

function fillSoon() {
  if (!msgView.fill) msgView.fill = requestAnimationFrame(fillNear);
}

// Message i drawn and scrolled to the top of the view, with what surrounds
// it in view filled too; the element, or null when the region does not
// show the open conversation.
function showMsg(i) {
  if (!viewHolds(S.sess) || !msgView.els[i]) return null;
  fill(i);
  const c = $('#chat');
  const el = msgView.els[i];
  c.scrollTop += el.getBoundingClientRect().top - c.getBoundingClientRect().top;
  fillNear();
  return msgView.els[i];
}

// ── Precise updates ─────────────────────────────────────────────────────

function setSum(s) {
  const at = s.cut && s.cut < msgView.els.length ? s.cut : 0;
  const html = at ? sumLine(s) : '';
  if (msgView.sum && msgView.sumAt === at && msgView.sum.outerHTML === html) return;
  if (msgView.sum) msgView.sum.remove();
  msgView.sum = at ? nodeOf(html) : null;
  msgView.sumAt = at;
  if (msgView.sum) msgView.els[at].before(msgView.sum);
}

// Message i's element drawn again (its kept markup dropped): live when it
// is the running turn's reply.
function repaintMsg(i) {
  const s = S.sess;
  const msg = s && s.messages[i];
  if (!msg) return;
  msgMarks.delete(msg);
  const el = viewHolds(s) && msgView.msgs[i] === msg ? msgView.els[i] : null;
  if (!el || isPlace(el)) return;
  if (S.turn && S.turn.msg === msg)
    paintReply(el, msg, i);
  else
    el.innerHTML = keptInner(msg, i);
}

// Brings the region up to the open session's messages after a change at
// their end (a question and its reply added, a reply taken back): elements
// of messages gone are removed, new ones added, and the one that stops or
// starts being the last is drawn again. Costs what changed, not the
// conversation's length.
function syncMsgs() {
  const s = S.sess;
  const had = msgView.msgs.length;
  const now = s ? s.messages.length : 0;
  let keep = Math.min(had, now);
  while (keep > 0 && msgView.msgs[keep - 1] !== s.messages[keep - 1]) keep--;
  if (!viewHolds(s) || !keep) return renderMsgs();
  for (let i = had - 1; i >= keep; i--) msgView.els[i].remove();
  msgView.els.length = msgView.msgs.length = keep;
  const box = $('#msgs');
  for (let i = keep; i < now; i++) {
    const node = nodeOf(msgHtml(s.messages[i], i));
    box.append(node);
    msgView.els.push(node);
    msgView.msgs.push(s.messages[i]);
  }
  setSum(s);
  for (const j of new Set([had - 1, now - 1]))
    if (j < keep && had !== now) repaintMsg(j);
  scrollEnd(true);
}

// ── Scrolling ───────────────────────────────────────────────────────────

function scrollEnd(force) {
  const c = $('#chat');
  if (force || c.scrollHeight - c.scrollTop - c.clientHeight < NEAR_END_PX)
    c.scrollTop = c.scrollHeight;
}

// Message i's element as drawn now (a place while it is not drawn yet).
function msgEl(i) { return viewHolds(S.sess) ? msgView.els[i] || null : null; }

// The element of the reply at index i when it is drawn, or null.
function replyEl(i) {
  const el = msgEl(i);
  return el && el.classList.contains('a') ? el : null;
}

function bindConversation() {
  on('#chat', 'scroll', fillSoon);
  on(window, 'resize', fillSoon);
}
