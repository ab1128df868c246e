// Kept versions of a repeated reply: "Repetir" keeps the reply it replaces,
// and the reply pages through its versions ("‹ 2/3 ›"). The message's own
// fields always hold the version shown: the one the conversation goes on
// from and the one sent to the model. The others wait in `versions`, and
// `shownVersion` says where the shown one stands among all of them, so a
// reader that knows nothing of versions reads an ordinary reply.
'use strict';

// ── Versions of a message ───────────────────────────────────────────────

const NOT_A_VERSION = ['role', 'versions', 'shownVersion'];

function versionOf(msg) {
  const v = {...msg};
  for (const key of NOT_A_VERSION) delete v[key];
  return v;
}

// Every version in order with the shown one in its place; a damaged stored
// list reads as none.
function allVersions(msg) {
  const others = Array.isArray(msg.versions) ? msg.versions.filter(isPlainMap) : [];
  const pos = Number.isInteger(msg.shownVersion) ? msg.shownVersion : others.length;
  const at = Math.min(Math.max(pos, 0), others.length);
  const all = [...others];
  all.splice(at, 0, versionOf(msg));
  return {all, at};
}

function showVersion(msg, k) {
  const {all} = allVersions(msg);
  for (const key of Object.keys(msg)) if (key !== 'role') delete msg[key];
  Object.assign(msg, all[k]);
  msg.versions = all.filter((_, j) => j !== k);
  msg.shownVersion = k;
}

const saidSomething = (v) => !!(v.content || v.thinking);

// ── Repeating keeps the reply ───────────────────────────────────────────

// The reply a retry took out and the question it answered. The next reply
// to that same question takes it in; a turn that hands over to another
// driver asks the question again, and that turn's reply takes it in.
let replaced = null;

extend('takeRetry', (prev) => function() {
  const s = S.sess;
  const last = s.messages[s.messages.length - 1];
  const ok = prev();
  if (ok && last && last.role === 'assistant' && !s.messages.includes(last))
    replaced = {msg: last, question: s.messages[s.messages.length - 1]};
  return ok;
});

extend('beginTurn', (prev) => function(driver, notices) {
  const t = prev(driver, notices);
  const answers = replaced && S.sess.messages[t.i - 1] === replaced.question;
  const earlier = answers ? allVersions(replaced.msg).all.filter(saidSomething) : [];
  if (earlier.length) {
    t.msg.versions = earlier;
    t.msg.shownVersion = earlier.length;
    repaintMsg(t.i);
  }
  return t;
});

// ── The pager ───────────────────────────────────────────────────────────

extend('replyBadges', (prev) => function(msg) {
  if (!Array.isArray(msg.versions) || !msg.versions.length) return prev(msg);
  const {all, at} = allVersions(msg);
  if (all.length < 2) return prev(msg);
  return `${prev(msg)}<span class="vpager">` +
      `<button data-ver="-1" title="Versión anterior"${at === 0 ? ' disabled' : ''}>‹</button>` +
      `<span>${at + 1}/${all.length}</span>` +
      `<button data-ver="1" title="Versión siguiente"${
             at === all.length - 1 ? ' disabled' : ''}>›</button></span>`;
});

// Only the reply that changed is painted again; the session is stored, as
// the conversation now goes on from the version shown.
function pageVersion(i, step) {
  const msg = S.sess && S.sess.messages[i];
  if (!msg || replyRunning()) return;
  const {all, at} = allVersions(msg);
  const k = at + step;
  if (k < 0 || k >= all.length) return;
  showVersion(msg, k);
  collectArtifacts();
  repaintMsg(i);
  saveSession();
}

on('#msgs', 'click', (e) => {
  const b = e.target.closest('[data-ver]');
  const el = b && b.closest('.msg.a');
  if (el) pageVersion(Number(el.dataset.i), Number(b.dataset.ver));
});
