// The sidebar's list of stored sessions: date groups, the title filter, and
// drawing only the rows near the view, so that a history of thousands of
// sessions costs a keystroke or a scroll no more than a short one.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const DAY_MS = 86400000;
const hourFmt = new Intl.DateTimeFormat('es-CO', {hour: '2-digit', minute: '2-digit'});

// Rows drawn beyond the view on each side, in heights of the view. The
// rows are drawn again once the view comes within half of that margin of
// the last drawn row, so scrolling redraws about once per view height.
const LIST_MARGIN = 1;

// ── State ───────────────────────────────────────────────────────────────

// The list as laid out from the index it was made from and the query:
//   shown   the entries the query lets through, in index order;
//   rows    each row in order: a group's label (its header) or an entry;
//   groups  the date group of each row; tops: each row's top, in pixels;
//   height  of all rows; from, to: the rows drawn (to excluded);
//   midnight  the start of the day the groups were laid out on.
// The two row heights come from the style sheet (--sess-grp, --sess-row),
// read once: every row has one of them, so a row's place is known without
// drawing it.
const LIST = {
  index: null,
  q: '',
  shown: [],
  rows: [],
  groups: [],
  tops: [],
  height: 0,
  midnight: 0,
  from: 0,
  to: 0,
  grpH: 0,
  rowH: 0,
};

// ── Date groups ─────────────────────────────────────────────────────────

// Where each date group begins, from the local midnight that began today.
function groupStarts() {
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const month = new Date(now.getFullYear(), now.getMonth(), 1).getTime();
  return {midnight, month};
}

// Tested in this order, so three days ago in the previous month is still
// this week. Every time before today's midnight is before now, so "this
// month" is whatever is not before the month's first midnight.
function groupAt(g, t) {
  if (t >= g.midnight) return 'Hoy';
  if (t >= g.midnight - DAY_MS) return 'Ayer';
  if (t >= g.midnight - 6 * DAY_MS) return 'Esta semana';
  return t >= g.month ? 'Este mes' : 'Anteriores';
}

function groupOf(t) { return groupAt(groupStarts(), t); }

// ── The filter and the layout ───────────────────────────────────────────

// Each entry's title in lower case, made once per entry: the filter only
// compares. An entry is replaced, never changed, when its session is stored
// again (indexEntry), so a kept title is never stale.
const TITLE_KEYS = new WeakMap();

const entryTitle = (x) => (typeof x.title === 'string' ? x.title : NO_TITLE);

function titleKey(x) {
  let key = TITLE_KEYS.get(x);
  if (key === undefined) {
    key = entryTitle(x).toLowerCase();
    TITLE_KEYS.set(x, key);
  }
  return key;
}

// A new index's titles are prepared once the list is drawn, in idle time,
// so the first keystroke finds them ready.
function prepareTitles(index) {
  const idle = window.requestIdleCallback || ((fn) => setTimeout(fn, 50));
  idle(() => {
    if (index === S.index)
      for (const x of index) titleKey(x);
  });
}

const listQuery = () => $('#search').value.trim().toLowerCase();

// A longer query finds a part of what a shorter one inside it found, so
// typing narrows the last result instead of the whole index.
function shownEntries(q) {
  if (!q) return S.index;
  const narrowing = LIST.index === S.index && LIST.q && q.includes(LIST.q);
  return (narrowing ? LIST.shown : S.index).filter((x) => titleKey(x).includes(q));
}

function rowHeights() {
  if (LIST.rowH) return;
  const style = getComputedStyle($('#sessions'));
  LIST.grpH = parseFloat(style.getPropertyValue('--sess-grp')) || 32;
  LIST.rowH = parseFloat(style.getPropertyValue('--sess-row')) || 46;
}

// Places every shown entry, with a group header each time the date group
// differs from the previous entry's.
function layOut(shown) {
  rowHeights();
  const starts = groupStarts();
  const rows = [];
  const groups = [];
  const tops = [];
  let y = 0;
  let prev = '';
  for (const x of shown) {
    const group = groupAt(starts, Number(x.updated) || 0);
    if (group !== prev) {
      rows.push(group);
      groups.push(group);
      tops.push(y);
      y += LIST.grpH;
      prev = group;
    }
    rows.push(x);
    groups.push(group);
    tops.push(y);
    y += LIST.rowH;
  }
  Object.assign(LIST, {rows, groups, tops, height: y, midnight: starts.midnight});
}

// The row holding the height y of the list.
function rowAt(y) {
  const tops = LIST.tops;
  let lo = 0;
  let hi = tops.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid] <= y)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// The rows within `margin` view heights of the view: [from, to).
function rowsNearView(margin) {
  const box = $('#sessions');
  // A hidden sidebar (a narrow window) has no height: the window's stands in.
  const view = box.clientHeight || window.innerHeight;
  // Until the browser clamps it, the old scroll may lie past a shorter list.
  const top = Math.min(box.scrollTop, Math.max(0, LIST.height - view));
  const from = rowAt(Math.max(0, top - margin * view));
  const to = Math.min(LIST.rows.length, rowAt(top + view + margin * view) + 1);
  return [from, to];
}

// ── Rendering ───────────────────────────────────────────────────────────

// Seam: markup put in a listed session's row before its "×" button.
// Called for each row as it is drawn, so it stays cheap. Wrapped by
// ext/export_import.js (the "⋯" menu).
function sessionRowTools(x) { return ''; }

function sessionItem(x, group, openId) {
  const id = esc(x.id);
  const when = group === 'Hoy' ? ` · ${hourFmt.format(x.updated)}` : '';
  return `<div class="item${x.id === openId ? ' on' : ''}" data-s="${id}">` +
      `<div>${esc(entryTitle(x))}</div><div>${esc(String(x.model ?? ''))}${when}</div>` +
      `${sessionRowTools(x)}<button class="del rowbtn" data-sdel="${id}" title="Borrar">×</button></div>`;
}

function rowMarkup(k, openId) {
  const row = LIST.rows[k];
  return typeof row === 'string' ? `<div class="grp">${row}</div>` :
                                   sessionItem(row, LIST.groups[k], openId);
}

// Draws the rows near the view, the rows above and below standing as the
// padding of #sessRows. Unless forced, nothing is drawn while the drawn
// rows still cover half the margin around the view.
function paintRows(force) {
  if (!LIST.rows.length) return;
  const [near, far] = rowsNearView(LIST_MARGIN / 2);
  if (!force && near >= LIST.from && far <= LIST.to) return;
  const [from, to] = rowsNearView(LIST_MARGIN);
  const openId = S.sess && S.sess.id;
  let html = '';
  for (let k = from; k < to; k++) html += rowMarkup(k, openId);
  const el = $('#sessRows');
  el.style.paddingTop = `${LIST.tops[from]}px`;
  el.style.paddingBottom =
      `${LIST.height - (to < LIST.rows.length ? LIST.tops[to] : LIST.height)}px`;
  el.innerHTML = html;
  LIST.from = from;
  LIST.to = to;
}

// The list made again from S.index and the query in #search.
function renderSessions() {
  const q = listQuery();
  const shown = shownEntries(q);
  if (LIST.index !== S.index) prepareTitles(S.index);
  // Another query's results are read from their first.
  if (q !== LIST.q) $('#sessions').scrollTop = 0;
  Object.assign(LIST, {index: S.index, q, shown});
  layOut(shown);
  if (shown.length) {
    paintRows(true);
  } else {
    const none = q ? 'Sin resultados' : 'Tus conversaciones aparecerán aquí.';
    const el = $('#sessRows');
    el.style.paddingTop = el.style.paddingBottom = '';
    el.innerHTML = `<div class="none">${none}</div>`;
  }
}

// The open session's row marked among the rows drawn (the others are
// marked as they are drawn). A list made from another index is made again.
function showOpenSession() {
  if (LIST.index !== S.index) return renderSessions();
  const id = S.sess && S.sess.id;
  for (const el of $('#sessRows').children)
    if (el.dataset.s !== undefined) el.classList.toggle('on', el.dataset.s === id);
}

// After the open session was stored, its entry first in S.index and
// `before` the index as it was. When the list showed that session first
// under "Hoy" with the same title, only its row changes; otherwise the
// list is made again, which still draws only the rows near the view.
function sessionStored(before) {
  const entry = S.index[0];
  const was = before[0];
  // Groups laid out on another day would keep their old labels.
  const inPlace = LIST.index === before && was && was.id === entry.id && LIST.rows[0] === 'Hoy' &&
      LIST.rows[1] === was && titleKey(was) === titleKey(entry) &&
      LIST.midnight === groupStarts().midnight;
  if (!inPlace) return renderSessions();
  LIST.index = S.index;
  if (LIST.q)
    LIST.shown[0] = entry;
  else
    LIST.shown = S.index;
  LIST.rows[1] = entry;
  if (LIST.from > 1 || LIST.to <= 1) return;
  const el = $('#sessRows').children[1 - LIST.from];
  el.outerHTML = sessionItem(entry, 'Hoy', S.sess && S.sess.id);
}

// ── Events ──────────────────────────────────────────────────────────────

function onSessionsClick(e) {
  const del = e.target.closest('[data-sdel]');
  if (del) {
    e.stopPropagation();
    deleteSession(del.dataset.sdel);
    return;
  }
  const item = e.target.closest('[data-s]');
  if (item) openSession(item.dataset.s);
}

// The markup comes before the scripts, so the list's handlers are bound as
// this file loads.
on('#search', 'input', () => renderSessions());
on('#sessions', 'click', onSessionsClick);
on('#sessions', 'scroll', () => paintRows(false));
// The view grows with the window, or appears when a narrow one widens.
new ResizeObserver(() => paintRows(false)).observe($('#sessions'));
