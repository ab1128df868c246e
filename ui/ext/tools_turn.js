// The tool servers in the agent's turn: their tools offered under names a
// model accepts, each call shown as a row, held on an approval card under
// "Preguntar", carried out through the native client (cancelled by a stop)
// and its result handed back as a tool message.
'use strict';

const TOOL_FN_NAME = /^[a-zA-Z0-9_-]{1,64}$/;
const TOOL_DESC_MAX = 2000;
const TOOL_SUMMARY_MAX = 160;
const TOOL_ARGS_SHORT = 90;
const TOOL_RESULT_MAX = 60000;
const TOOL_PLUG_SVG =
    '<svg viewBox="0 0 16 16"><path d="M6 1.8v3M10 1.8v3M4.2 4.8h7.6v2.6a3.8 3.8 0 0 1-7.6 0zM8 11.2v3"/></svg>';

const toolSystem = () => 'También tienes herramientas de servidores que la persona conectó; ' +
    'cada nombre empieza por el del servidor. Úsalas cuando ayuden. Algunas piden permiso ' +
    'a la persona: si rechaza una, no insistas y pregunta qué prefiere.';

// ── Names ───────────────────────────────────────────────────────────────

// A name the model's rules accept, made of the server's and the tool's,
// unique among `used` (which it joins).
function toolFnName(server, tool, used) {
  // Accented letters keep their letter; anything else outside the rules is "_".
  const safe = (text) => String(text)
                             .normalize('NFD')
                             .replace(/[\u0300-\u036f]/g, '')
                             .replace(/[^a-zA-Z0-9_-]+/g, '_')
                             .replace(/^_+|_+$/g, '');
  const base = `${safe(server) || 'servidor'}__${safe(tool) || 'herramienta'}`.slice(0, 64);
  let name = base;
  for (let n = 2; used.has(name); n++) {
    const tail = `_${n}`;
    name = base.slice(0, 64 - tail.length) + tail;
  }
  used.add(name);
  return name;
}

function toolDef(name, server, t) {
  const schema = isPlainMap(t.inputSchema) ? t.inputSchema : {type: 'object', properties: {}};
  const desc = String(t.description || t.title || t.name || '').slice(0, TOOL_DESC_MAX);
  return {
    type: 'function',
    function: {name, description: `[${server}] ${desc}`.trim(), parameters: schema}
  };
}

// Starts the conversation's servers and adds their tools (all but "Nunca")
// to the turn. A server that cannot start is left out with a warning.
async function toolPrepare(t) {
  t.mcpNames = new Map();
  const on = toolServersOn(S.sess);
  if (!on.length) return '';
  const got = await Promise.allSettled(on.map((s) => toolEnsure(s.name)));
  const used = new Set(t.tools.map((d) => d.function.name));
  got.forEach((r, k) => {
    const server = on[k].name;
    if (r.status === 'rejected') {
      // The native texts name the server already; others are told whose.
      const why = errText(r.reason);
      return toast(
          why.includes(`«${server}»`) ? why : `No pude iniciar «${server}»: ${why}`, 'bad');
    }
    for (const tool of toolsOffered(server)) {
      const name = toolFnName(server, tool.name, used);
      if (!TOOL_FN_NAME.test(name)) continue;
      t.mcpNames.set(name, {server, tool: String(tool.name)});
      t.tools.push(toolDef(name, server, tool));
    }
  });
  return t.mcpNames.size ? toolSystem() : '';
}

// ── Results ─────────────────────────────────────────────────────────────

function toolPartText(p, vision) {
  if (!isPlainMap(p)) return '';
  if (p.type === 'text') return String(p.text ?? '');
  if (p.type === 'image')
    return vision ? '[Imagen adjunta]' : `[Imagen ${p.mimeType || ''}: este modelo no ve imágenes]`;
  if (p.type === 'audio') return `[Audio ${p.mimeType || ''}]`;
  if (p.type === 'resource_link')
    return `[Recurso ${p.name || ''} ${p.uri || ''}]`.replace(/ +]/, ']');
  if (p.type === 'resource') {
    const r = isPlainMap(p.resource) ? p.resource : {};
    return typeof r.text === 'string' ? r.text : `[Recurso ${r.uri || ''}]`;
  }
  return '';
}

// What the model reads of a result: its text parts joined (images handed
// over as such to a model that sees, described otherwise), the structured
// content when nothing else came, and "Error: " first for a failed call.
function toolResultOut(r, vision) {
  const content = Array.isArray(r && r.content) ? r.content : [];
  let text = content.map((p) => toolPartText(p, vision)).filter(Boolean).join('\n');
  if (!text && r && r.structuredContent !== undefined) text = JSON.stringify(r.structuredContent);
  const images = vision ?
      content.filter((p) => isPlainMap(p) && p.type === 'image' && typeof p.data === 'string')
          .map((p) => p.data) :
      [];
  const failed = !!(r && r.isError);
  return {text: (failed ? `Error: ${text}` : text).slice(0, TOOL_RESULT_MAX), images, failed};
}

const toolShort = (text, max) => {
  const one = String(text).replace(/\s+/g, ' ').trim();
  return one.length > max ? `${one.slice(0, max - 1)}…` : one;
};

// ── Running a call ──────────────────────────────────────────────────────

// The call under its own stream id, which the turn's stop cancels; progress
// arrives as stream payloads under that id. A stop that came first (while
// the subscription was made) keeps it from starting: it answers null, as a
// cancelled call does.
async function toolCall(t, rec, args, c) {
  const id = uid();
  const unlisten = await window.bridge.listen('stream', (p) => {
    if (!p || p.id !== id || !isPlainMap(p.data)) return;
    rec.progress = p.data;
    c.repaint();
  });
  if (t.stopAsked) {
    unlisten();
    return null;
  }
  t.stream = id;
  try {
    const timeout = S.set.toolTimeout;
    return await call(
        'mcp_call', {id, server: rec.server, tool: rec.tool, arguments: args, timeout});
  } finally {
    t.stream = '';
    unlisten();
  }
}

async function toolRun(args, c, name) {
  const t = c.turn;
  const {server, tool} = t.mcpNames.get(name);
  const rec = {kind: 'mcp', server, tool, args, state: 'run', summary: '', ms: 0};
  if (toolRule(server, tool) === 'never') return 'Esa herramienta no está permitida.';
  c.quiet = true;
  if (toolRule(server, tool) === 'ask') {
    rec.state = 'wait';
    c.add(rec);
    const answer = await agAsk(t, rec);
    if (answer !== true && answer !== 'always') {
      rec.state = 'no';
      c.repaint();
      return 'La persona rechazó usar esta herramienta. No se ejecutó. Pregunta qué prefiere.';
    }
    if (answer === 'always') {
      setToolRule(server, tool, 'allow');
      renderToolsPane();
    }
    rec.state = 'run';
    c.repaint();
  } else {
    c.add(rec);
  }
  return toolExecute(t, rec, args, c);
}

async function toolExecute(t, rec, args, c) {
  const start = Date.now();
  let r;
  try {
    r = await toolCall(t, rec, args, c);
  } catch (e) {
    Object.assign(rec, {state: 'error', summary: toolShort(errText(e), TOOL_SUMMARY_MAX)});
    rec.ms = Date.now() - start;
    c.repaint();
    return `Error: ${errText(e)}`;
  }
  rec.ms = Date.now() - start;
  delete rec.progress;
  if (r === null || r === undefined) {
    rec.state = 'cancel';
    c.repaint();
    return 'La persona detuvo la herramienta antes de que terminara.';
  }
  const vision = hasCap(t.m, 'vision');
  const out = toolResultOut(r, vision);
  rec.state = out.failed ? 'error' : 'ok';
  rec.summary = toolShort(toolResultOut(r, false).text || '(sin texto)', TOOL_SUMMARY_MAX);
  c.repaint();
  return out.images.length ? {text: out.text, images: out.images} : out.text;
}

// The tool servers on for the session join the agent's turn after the
// sets wrapped before.
extend('agWantsTools', (prev) => function(sess) {
  if (prev(sess)) return true;
  return toolServersOn(sess).length > 0;
});

extend('agExtraTools', (prev) => async function(t) {
  const texts = await prev(t);
  return [...texts, await toolPrepare(t)];
});

extend('agRunnerOf', (prev) => function(name, t) {
  const before = prev(name, t);
  if (before) return before;
  return t.mcpNames && t.mcpNames.has(name) ? toolRun : null;
});

// ── Rows and the approval card ──────────────────────────────────────────

const TOOL_STATE_TEXT = {
  run: 'Ejecutando…',
  no: 'Rechazada',
  cancel: 'Detenida',
  cut: 'Interrumpida',
};

function toolTime(rec) { return rec.ms ? ` · ${dec1(rec.ms / 1000)} s` : ''; }

function toolProgress(rec) {
  const p = rec.progress;
  if (!p) return '';
  const n = Number(p.progress) || 0;
  return p.total ? ` ${fmt(n)}/${fmt(p.total)}` : ` ${fmt(n)}`;
}

function toolArgsText(args, spaced) {
  try {
    return JSON.stringify(args ?? {}, null, spaced ? 2 : 0);
  } catch {
    return '{}';
  }
}

function toolOutcome(rec) {
  if (rec.state === 'ok') return `→ ${esc(rec.summary)}`;
  if (rec.state === 'error') return `<span class="tbad">→ ${esc(rec.summary)}</span>`;
  return esc((TOOL_STATE_TEXT[rec.state] || '') + (rec.state === 'run' ? toolProgress(rec) : ''));
}

function toolRowHtml(rec) {
  return `<div class="tl tcall${rec.state === 'error' ? ' bad' : ''}">${TOOL_PLUG_SVG}<span>` +
      `<b>${esc(rec.server)}</b> · <span class="mono">${esc(rec.tool)}</span> ` +
      `<span class="mono targs">${
             esc(toolShort(toolArgsText(rec.args), TOOL_ARGS_SHORT))}</span> ` +
      `${toolOutcome(rec)}<span class="ttime">${toolTime(rec)}</span></span></div>`;
}

function toolCardHtml(rec, key) {
  const live = S.turn && S.turn.waiting === rec && S.turn.approve ? '' : ' disabled';
  return `<div class="dcard tcard"><div class="dh">${TOOL_PLUG_SVG}<span><b>${
             esc(rec.server)}</b> quiere usar <span class="mono">${
             esc(rec.tool)}</span></span></div>` +
      `<pre class="targsfull mono">${esc(toolArgsText(rec.args, true))}</pre>` +
      `<div class="df"><span>Revisa los datos que recibe la herramienta.</span>` +
      `<button class="btn" data-tno="${key}"${live}>Rechazar</button>` +
      `<button class="btn" data-talways="${key}"${live}>Permitir siempre</button>` +
      `<button class="btn acc" data-tyes="${key}"${live}>Permitir</button></div></div>`;
}

// A tool server's call is a row, or its approval card while it waits.
extend('agRecordHtml', (prev) => function(rec, key) {
  if (rec.kind !== 'mcp') return prev(rec, key);
  return rec.state === 'wait' ? toolCardHtml(rec, key) : toolRowHtml(rec);
});

function toolOnClick(e) {
  const b = e.target.closest('[data-tyes],[data-talways],[data-tno]');
  if (!b) return;
  const key = b.dataset.tyes ?? b.dataset.talways ?? b.dataset.tno;
  const [mi, k] = String(key).split(':').map(Number);
  const msg = S.sess && S.sess.messages[mi];
  const rec = msg && Array.isArray(msg.tools) ? msg.tools[k] : null;
  const t = S.turn;
  if (!rec || !t || rec !== t.waiting || !t.approve) return;
  t.approve(
      b.dataset.tyes !== undefined        ? true :
          b.dataset.talways !== undefined ? 'always' :
                                            false);
}

extend('init', (prev) => async function() {
  on('#msgs', 'click', toolOnClick);
  await prev();
});
