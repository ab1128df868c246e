// The working-folder agent: the four tools a local model may call on the
// files of the session's folder, the turn that carries its calls out round
// after round, and every write held back until the person approves it.
'use strict';

// ── Tools ───────────────────────────────────────────────────────────────

const agFn = (name, description, properties, required) => ({
  type: 'function',
  function: {name, description, parameters: {type: 'object', properties, required}}
});

const TOOLS = [
  agFn(
      'list_files', 'Lista archivos y subcarpetas de una carpeta dentro de la carpeta de trabajo.',
      {path: {type: 'string', description: 'Ruta relativa. Usa "." para la raíz.'}}, ['path']),
  agFn(
      'read_file', 'Lee un archivo de texto de la carpeta de trabajo.',
      {path: {type: 'string', description: 'Ruta relativa del archivo'}}, ['path']),
  agFn(
      'search_text',
      'Busca un texto en todos los archivos de la carpeta de trabajo y devuelve archivo, línea y contenido.',
      {query: {type: 'string'}}, ['query']),
  agFn(
      'write_file',
      'Crea o reemplaza un archivo con su contenido COMPLETO. La persona debe aprobar el cambio. No puede borrar archivos.',
      {
        path: {type: 'string'},
        content: {type: 'string', description: 'Contenido completo final del archivo'}
      },
      ['path', 'content']),
];

const AG_ROUNDS = 14;
const AG_RESULT_MAX = 60000;
// Failures of a read that also doom the write: it must fail before a diff.
const AG_WRITE_STOPS =
    [NATIVE_ERRORS.protected, NATIVE_ERRORS.outsideFolder, NATIVE_ERRORS.folderGone];
const AG_BAD_ARGS = 'Los argumentos de la herramienta no son un objeto JSON válido';

// ── Other tool sets ─────────────────────────────────────────────────────

// Seam: whether the session has tools for the agent's turn, the folder's
// or another set's. Wrapped by ext/tools_turn.js (the tool servers it has
// on).
function agWantsTools(sess) { return !!sess.folder; }

// Seam: the tools other sets offer the turn `t` beside the folder's four:
// each set adds its definitions to `t.tools`; the answer is their system
// texts, in order ("" for none). Wrapped by ext/tools_turn.js (the tool
// servers').
async function agExtraTools(t) { return []; }

// Seam: the function that carries out a call to `name` another set offered
// the turn `t`, `(args, c, name)` like runTool's, or null when none did.
// Wrapped by ext/tools_turn.js (the tool servers' calls).
function agRunnerOf(name, t) { return null; }

// The last non-empty piece of a path, split at either kind of slash.
function folderName(path) {
  const parts = String(path || '').split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(path || '');
}

function agSystem(folder) {
  return `Trabajas dentro de la carpeta «${
             folderName(folder)}». Usa las herramientas: list_files, ` +
      'read_file y search_text para entender antes de responder; write_file para crear o cambiar ' +
      'archivos, siempre con el contenido COMPLETO del archivo. Cada escritura la aprueba la persona. ' +
      'No puedes borrar archivos, ejecutar programas ni salir de la carpeta. Usa rutas relativas. ' +
      'Al terminar explica en pocas líneas qué hiciste.';
}

// ── Arguments ───────────────────────────────────────────────────────────

// A call's arguments as an object: given as one, or as JSON text (an empty
// text is an empty object). Anything else is refused.
function agArgs(fn) {
  let a = fn.arguments;
  if (a === undefined || a === null) return {};
  if (typeof a === 'string') {
    if (!a.trim()) return {};
    try {
      a = JSON.parse(a);
    } catch {
      throw AG_BAD_ARGS;
    }
  }
  if (!a || typeof a !== 'object' || Array.isArray(a)) throw AG_BAD_ARGS;
  return a;
}

// A text argument, the fallback when absent; a number, list or object in its
// place is refused rather than turned into text nobody meant.
function agText(args, key, fallback) {
  const v = args[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== 'string') throw `El argumento «${key}» debe ser texto`;
  return v;
}

// The call as it goes back into the conversation: arguments always as an
// object, since the model server refuses them as text.
function agCallOut(c) {
  const fn = (c && c.function) || {};
  let args;
  try {
    args = agArgs(fn);
  } catch {
    args = {};
  }
  return {...c, function: {...fn, arguments: args}};
}

// ── Running one call ────────────────────────────────────────────────────

const agBad = (text) => `<span style="color:var(--bad)">${esc(text)}</span>`;

async function agList(args, c) {
  const r = await call('fs_list', {root: c.root, rel: agText(args, 'path', '') || '.'});
  const n = (r.entries || []).length;
  c.add({kind: 'list', html: `Listó <b>${esc(r.path || folderName(c.root))}</b> · ${n} elementos`});
  return JSON.stringify(r);
}

async function agRead(args, c) {
  const r = await call('fs_read', {root: c.root, rel: agText(args, 'path', '')});
  c.add({kind: 'read', html: `Leyó <b class="mono">${esc(r.path)}</b> · ${fmt(r.lines)} líneas`});
  return JSON.stringify(r);
}

async function agSearch(args, c) {
  const query = agText(args, 'query', '');
  const r = await call('fs_search', {root: c.root, query});
  const matches = r.matches || [];
  const files = new Set(matches.map((x) => x.file)).size;
  c.add({
    kind: 'search',
    html: `Buscó <span class="mono">«${esc(query)}»</span> · ${matches.length} coincidencias en ${
        files} archivo${files === 1 ? '' : 's'}`
  });
  return JSON.stringify(r);
}

const AG_RUN = {
  list_files: agList,
  read_file: agRead,
  search_text: agSearch,
  write_file: agWrite
};

// Carries out one call of the model into the reply's records and yields the
// text that goes back to the model. Nothing a model sends can break the
// loop: every failure becomes a red row and an "Error: " result.
async function runTool(callIn, t) {
  const fn = (callIn && callIn.function) || {};
  const msg = t.msg;
  const c = {
    msg,
    turn: t,
    repaint: t.repaint,
    root: t.root,
    add(rec) {
      msg.tools.push(rec);
      t.repaint();
    }
  };
  try {
    const args = agArgs(fn);
    const other = agRunnerOf(fn.name, t);
    if (other) return await other(args, c, fn.name);
    const run =
        t.root && Object.prototype.hasOwnProperty.call(AG_RUN, fn.name) ? AG_RUN[fn.name] : null;
    if (!run) return 'Herramienta desconocida.';
    return await run(args, c);
  } catch (e) {
    const text = errText(e);
    if (!c.quiet) c.add({kind: 'read', html: agBad(text)});
    return `Error: ${text}`;
  }
}

// ── Writes ──────────────────────────────────────────────────────────────

// The file as it is now. Only a missing file is new; one that cannot be read
// (too big, binary, unreadable) exists and will be replaced, with a backup.
async function agOldText(root, rel) {
  try {
    const r = await call('fs_read', {root, rel});
    return {text: r.text, created: false};
  } catch (e) {
    const text = errText(e);
    if (AG_WRITE_STOPS.some((stop) => text.includes(stop))) throw e;
    if (text.includes(NATIVE_ERRORS.noFile)) return {text: '', created: true};
    return {text: '', created: false, unread: text};
  }
}

// The new content with the old file's line ends: its final line feed and
// its carriage returns survive a model that writes plain line feeds.
function agLineEnds(old, text) {
  let out = text;
  if (old.endsWith('\n') && !out.endsWith('\n')) out += '\n';
  if (old.includes('\r\n') && !out.includes('\r\n')) out = out.replace(/\n/g, '\r\n');
  return out;
}

// A short fingerprint of a text, kept so that an undo can tell whether the
// file still holds what was written.
function agSum(text) {
  let h = 0x811c9dc5;
  for (let k = 0; k < text.length; k++) h = Math.imul(h ^ text.charCodeAt(k), 0x01000193);
  return `${text.length}:${(h >>> 0).toString(16)}`;
}

// Waits for the person's answer to the record's card (a write's: true or
// false; a tool server's call may also be 'always'). The turn keeps the
// record (`waiting`: its buttons alone are live) and the answer (`approve`),
// which stop calls with false.
function agAsk(t, rec) {
  return new Promise((resolve) => {
    t.waiting = rec;
    t.approve = (answer) => {
      t.approve = null;
      t.waiting = null;
      resolve(answer);
    };
  });
}

async function agApply(rec, content, c) {
  let r;
  try {
    r = await call('fs_write', {root: rec.root, rel: rec.path, content});
  } catch (e) {
    // The approved change was not written: the card says so and its buttons go.
    rec.state = 'fail';
    rec.error = errText(e);
    c.quiet = true;
    c.repaint();
    throw e;
  }
  Object.assign(rec, {state: 'ok', backup: r.backup ?? null, path: r.path, sum: agSum(content)});
  c.repaint();
  return `Listo: ${r.created ? 'archivo creado' : 'archivo actualizado'} (${r.path}).`;
}

async function agWrite(args, c) {
  const rel = agText(args, 'path', '');
  const given = agText(args, 'content', '');
  if (!rel.trim()) throw 'Falta la ruta del archivo';
  const old = await agOldText(c.root, rel);
  const content = agLineEnds(old.text, given);
  const a = old.text.replace(/\r\n/g, '\n');
  const b = content.replace(/\r\n/g, '\n');
  if (!old.created && old.unread === undefined && a === b)
    return 'Sin cambios: el archivo ya tenía ese contenido.';
  const rec = {
    kind: 'write',
    path: rel,
    root: c.root,
    created: old.created,
    diff: lineDiff(a, b),
    state: 'wait'
  };
  if (old.unread !== undefined) rec.unread = old.unread;
  c.add(rec);
  if ((await agAsk(c.turn, rec)) !== true) {
    rec.state = 'no';
    c.repaint();
    return 'La persona rechazó el cambio. No se escribió nada. Pregunta qué prefiere.';
  }
  return agApply(rec, content, c);
}

// ── The agent turn ──────────────────────────────────────────────────────

function agBody(t, conv, think) { return {...chatBody(t.m, [...conv], think), tools: t.tools}; }

// A result cut to its limit says so: a model that took a cut file for the
// whole of it would write the rest away.
function agCut(text) {
  if (text.length <= AG_RESULT_MAX) return text;
  return text.slice(0, AG_RESULT_MAX) +
      `\n[Resultado cortado: solo ves los primeros ${AG_RESULT_MAX} de ${
             text.length} caracteres. ` +
      'No reescribas el archivo a partir de este texto incompleto.]';
}

function agRecord(t, d, round) {
  const part = d.message || {};
  const msg = t.msg;
  if (part.thinking) {
    if (!t.thinkStart) t.thinkStart = Date.now();
    msg.thinking += part.thinking;
    msg.thinkMs = Date.now() - t.thinkStart;
  }
  if (part.content) {
    round.text += part.content;
    msg.content += part.content;
  }
  if (Array.isArray(part.tool_calls)) round.calls.push(...part.tool_calls);
  if (d.done) t.closing = d;
  t.repaint();
}

async function agRound(t, conv, think) {
  const round = {text: '', calls: []};
  const r = await turnStream(
      t, 'stream', {host: S.set.host, path: '/api/chat', body: agBody(t, conv, think)},
      (d) => agRecord(t, d, round));
  if (r.error !== null) t.error = r.error;
  return round;
}

async function agCalls(t, conv, round) {
  conv.push({role: 'assistant', content: round.text, tool_calls: round.calls.map(agCallOut)});
  if (round.text) t.msg.content += '\n\n';
  for (const c of round.calls) {
    if (t.stopAsked) return;
    // A set's result may bring images for a model that sees them.
    const out = await runTool(c, t);
    const text = typeof out === 'string' ? out : out.text;
    const msg = {
      role: 'tool',
      content: agCut(text),
      tool_name: String((c && c.function || {}).name ?? '')
    };
    if (out && out.images && out.images.length) msg.images = out.images;
    conv.push(msg);
    t.repaint();
  }
}

// The agent's loop: the model asks for tools round after round, until it
// answers without one, fails, is stopped or reaches the round limit. The
// thinking field is the core's, at the level chosen; the agent gives no
// budget (its rounds are not cut).
async function agLoop(t) {
  t.root = S.sess.folder || '';
  t.repaint = () => repaintSoon(t);
  t.tools = t.root ? [...TOOLS] : [];
  renderFolder();
  const extra = t.root ? [agSystem(t.root)] : [];
  extra.push(...(await agExtraTools(t)));
  const conv = buildMessages(S.sess, extra.filter(Boolean).join('\n\n'));
  const {think} = thinkParams(t.m);
  for (let n = 0; n < AG_ROUNDS; n++) {
    // A stop that came before the request went out ends the turn here.
    if (t.stopAsked) return;
    const round = await agRound(t, conv, think);
    if (t.error !== null || !round.calls.length || t.stopAsked) return;
    if (n === AG_ROUNDS - 1) {
      // Calls whose results nobody would read are not carried out.
      t.msg.content += `\n\n_Llegué al límite de ${AG_ROUNDS} rondas de herramientas: ` +
          'no hice lo último que pidió el modelo._';
      return;
    }
    await agCalls(t, conv, round);
  }
}

function agSettle(t) {
  const msg = t.msg;
  if (t.error !== null)
    msg.error = failureText(t.m, t.error);
  else if (t.stopAsked)
    msg.stopped = true;
  const n = msg.tools.length;
  const c = t.closing;
  msg.stats = c ? closingStats(c, `${n} herramienta${n === 1 ? '' : 's'}`) :
                  {tps: 0, tokens: 0, where: '—'};
  if (c) S.sess.ctx = {prompt: c.prompt_eval_count || 0, eval: c.eval_count || 0};
  msg.content = msg.content.trim();
}

// Takes the composer's message (or the retry) into the session.
function agTake(retry) {
  if (refused()) return false;
  if (retry) return takeRetry();
  const fresh = S.sess.title === NEW_SESSION_TITLE;
  const empty = !$('#ta').value.trim();
  if (!takeComposed()) return false;
  if (fresh && empty) S.sess.title = S.sess.folder ? 'Carpeta' : 'Herramientas';
  return true;
}

const AGENT_TURN = {
  take: agTake,
  reply: (m) => ({role: 'assistant', model: m.name, content: '', thinking: '', tools: []}),
  loop: agLoop,
  settle: agSettle,
  ended: () => renderFolder(),
};

// ── Seams ───────────────────────────────────────────────────────────────

// A session with a folder or another tool set, and a model that calls
// tools, takes the agent turn.
extend('send', (prev) => function(retry, notices) {
  if (S.turn) return stop();
  const m = curModel();
  const s = S.sess;
  const tools = s && agWantsTools(s);
  if (tools && m && !m.cloud && hasCap(m, 'tools')) return runTurn(AGENT_TURN, retry, notices);
  return prev(retry, notices);
});
