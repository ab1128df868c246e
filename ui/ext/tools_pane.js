// The "Herramientas" pane of the settings: the servers with their state and
// tools, a rule per tool, the form that adds or edits one, and the pasted
// `mcpServers` block. Everything a server sends is escaped here.
'use strict';

const TOOL_RULE_TEXT = {
  ask: 'Preguntar',
  allow: 'Permitir siempre',
  never: 'Nunca'
};

// The server being edited in the form (its name), or null when adding.
let toolEditing = null;
let toolKind = 'cmd';

// ── The list ────────────────────────────────────────────────────────────

function toolStateLine(s) {
  const st = S.mcp.status[s.name];
  const state = st ? st.state : '';
  if (!s.on) return {dot: '', text: 'Apagado'};
  if (state === 'error') return {dot: 'bad', text: `Error: ${st.message || 'no se pudo iniciar'}`};
  // Connected only once its tools are read and shown below.
  const unread = state === 'connected' && !S.mcp.tools[s.name];
  if (state === 'starting' || S.mcp.starting[s.name] || unread)
    return {dot: 'load', text: 'Iniciando…'};
  if (state === 'connected') {
    const n = (S.mcp.tools[s.name] || []).length;
    return {dot: 'ok', text: `Conectado · ${n} herramienta${n === 1 ? '' : 's'}`};
  }
  return {dot: '', text: 'Se inicia cuando lo uses'};
}

function toolOutputTail(s) {
  const st = S.mcp.status[s.name];
  if (!s.on || !st || st.state !== 'error' || !Array.isArray(st.output) || !st.output.length)
    return '';
  const lines = st.output.slice(-TOOL_OUTPUT_LINES).map((l) => esc(String(l)));
  return `<pre class="tsout">${lines.join('\n')}</pre>`;
}

function toolRuleSelect(i, k, rule) {
  const opts = TOOL_RULES.map(
      (r) => `<option value="${r}"${r === rule ? ' selected' : ''}>${TOOL_RULE_TEXT[r]}</option>`);
  return `<select data-trule="${i}:${k}">${opts.join('')}</select>`;
}

// Servers whose tool list the person folded away, by name.
const toolFolded = new Set();

function toolToolRows(s, i) {
  const tools = s.on ? S.mcp.tools[s.name] || [] : [];
  if (!tools.length) return '';
  const rows = tools.map(
      (t, k) => `<div class="tstool"><div class="tsd"><span class="mono">${
          esc(String(t.name))}</span><small>${esc(String(t.description || ''))}</small></div>${
          toolRuleSelect(i, k, toolRule(s.name, String(t.name)))}</div>`);
  const open = toolFolded.has(s.name) ? '' : ' open';
  return `<details class="tstools" data-tfold="${i}"${open}>` +
      `<summary>Herramientas y permisos</summary>${rows.join('')}</details>`;
}

function toolWhere(s) {
  if (s.url) return toolShownUrl(s.url);
  return [s.command, ...s.args].join(' ');
}

function toolServerHtml(s, i) {
  const line = toolStateLine(s);
  return `<div class="tsrv${s.on ? '' : ' off'}" data-tsrv="${i}"><div class="tshead">` +
      `<span class="dot ${line.dot}"></span><div class="pi"><b>${esc(s.name)}</b>` +
      `<small class="tsst">${esc(line.text)}</small><small class="mono tswhere">${
             esc(toolWhere(s))}</small>${toolHeadersHtml(s)}</div>` +
      `<button class="lnk" data-tedit="${i}">Editar</button>` +
      `<button class="lnk bad" data-tdel="${i}">Quitar</button>` +
      `<button class="sw${s.on ? '' : ' off'}" data-ton="${
             i}" title="Encender o apagar"></button>` +
      `</div>${toolOutputTail(s)}${toolToolRows(s, i)}</div>`;
}

// Draws the server list while the pane shows; it is the pane's whole list,
// never a conversation's.
function renderToolsPane() {
  const box = $('#toolList');
  if (!box || !$('.pane[data-p="herr"]').classList.contains('on')) return;
  const list = toolServers();
  box.innerHTML = list.length ? list.map(toolServerHtml).join('') :
                                '<div class="row"><div class="lb">Aún no hay servidores<small>' +
          'Añade uno con el formulario o pega su configuración.</small></div></div>';
}

// ── The form ────────────────────────────────────────────────────────────

function toolSetKind(kind) {
  toolKind = kind;
  $$('#tsKind button').forEach((b) => b.classList.toggle('on', b.dataset.k === kind));
  $$('.tsf .k-cmd').forEach((el) => (el.style.display = kind === 'cmd' ? '' : 'none'));
  $$('.tsf .k-url').forEach((el) => (el.style.display = kind === 'url' ? '' : 'none'));
  toolHeadDelShow();
}

function toolFormMsg(sel, text, bad = true) {
  const el = $(sel);
  el.textContent = text;
  el.classList.toggle('bad', bad);
}

const toolLines = (text) => text.split('\n').map((l) => l.trim()).filter(Boolean);

// Lines of "KEY<sep>value" as a map; throws the Spanish reason for a bad one.
function toolPairs(text, sep, what) {
  const out = {};
  for (const line of toolLines(text)) {
    const at = line.indexOf(sep);
    const key = at > 0 ? line.slice(0, at).trim() : '';
    if (!key) throw `La línea «${line}» de ${what} necesita la forma NOMBRE${sep}valor.`;
    out[key] = line.slice(at + 1).trim();
  }
  return out;
}

// The form's server and the headers typed (null: none typed, keep the stored).
function toolFromForm() {
  const name = $('#tsName').value.trim();
  if (!name) throw 'Ponle un nombre al servidor.';
  if (name.length > TOOL_SERVER_NAME_MAX) throw 'El nombre es demasiado largo.';
  if (name !== toolEditing && toolServer(name)) throw `Ya hay un servidor llamado «${name}».`;
  const on = toolEditing ? toolServer(toolEditing).on : true;
  if (toolKind === 'url') {
    const url = toolFormUrl();
    const typed = $('#tsHead').value.trim();
    toolCheckRename(name, url, typed);
    return {
      server: {name, url, on},
      headers: typed ? toolPairs(typed, ':', 'los encabezados') : null
    };
  }
  const command = $('#tsCmd').value.trim();
  if (!command) throw 'Escribe el programa que inicia el servidor.';
  const env = toolPairs($('#tsEnv').value, '=', 'el entorno');
  return {server: {name, command, args: toolLines($('#tsArgs').value), env, on}, headers: null};
}

// The address typed; one shown masked and left as it was is the stored one.
function toolFormUrl() {
  const typed = $('#tsUrl').value.trim();
  const was = toolEditing && toolServer(toolEditing);
  const kept = was && was.url && typed === toolShownUrl(was.url);
  const url = kept ? was.url : typed;
  if (!/^https?:\/\/\S+$/i.test(url)) throw 'Escribe la dirección completa, con https://';
  if (toolUrlHasUser(url)) throw `${TOOL_URL_USER}.`;
  if (!kept && typed.includes(TOOL_MASK))
    throw `Escribe la dirección completa: en lugar de ${TOOL_MASK} van sus valores.`;
  return url;
}

function toolClearForm() {
  toolEditing = null;
  for (const id of ['#tsName', '#tsCmd', '#tsArgs', '#tsEnv', '#tsUrl', '#tsHead'])
    $(id).value = '';
  $('#tsSave').textContent = 'Añadir';
  $('#tsFormTitle').textContent = 'Añadir servidor';
  $('#tsCancel').style.display = 'none';
  toolSetKind('cmd');
}

async function toolEdit(i) {
  const s = toolServers()[i];
  if (!s) return;
  toolClearForm();
  toolEditing = s.name;
  $('#tsName').value = s.name;
  $('#tsSave').textContent = 'Guardar';
  $('#tsFormTitle').textContent = 'Editar servidor';
  $('#tsCancel').style.display = '';
  toolFormMsg('#tsMsg', '', false);
  if (s.url) {
    toolSetKind('url');
    $('#tsUrl').value = toolShownUrl(s.url);
    await toolReadHeaderNames(s.name);
  } else {
    $('#tsCmd').value = s.command;
    $('#tsArgs').value = s.args.join('\n');
    $('#tsEnv').value = Object.entries(s.env).map(([k, v]) => `${k}=${v}`).join('\n');
  }
  $('#tsName').focus();
}

// Puts a server in the list (in place of `was`, its old name, when given)
// and starts it when on. Its headers go to the keyring first: when they
// are refused nothing changes, and the reason is answered ('' when kept).
async function toolKeep(server, headers, was) {
  if (server.url && headers) {
    try {
      await toolSetHeaders(server.name, headers);
    } catch (e) {
      return `No pude guardar en el llavero los encabezados de «${server.name}»: ${errText(e)}`;
    }
  }
  const list = S.set.toolServers;
  const at = list.findIndex((s) => s.name === (was || server.name));
  const old = at >= 0 ? list[at] : null;
  if (old && old.name !== server.name) {
    const rules = S.set.toolRules || {};
    if (rules[old.name]) rules[server.name] = rules[old.name];
    delete rules[old.name];
    await toolStop(old.name);
  }
  if (at >= 0)
    list[at] = server;
  else
    list.push(server);
  await saveSettings();
  if (server.url && !headers) await toolReadHeaderNames(server.name);
  await toolDropOldHeaders(old, server);
  delete S.mcp.status[server.name];
  delete S.mcp.tools[server.name];
  toolsChanged();
  if (server.on) toolEnsure(server.name).catch(() => {});
  return '';
}

// A refused save keeps the form as it was typed, to be corrected.
async function toolSaveForm() {
  let got;
  try {
    got = toolFromForm();
  } catch (e) {
    return toolFormMsg('#tsMsg', errText(e));
  }
  const was = toolEditing;
  const failed = await toolKeep(got.server, got.headers, was);
  if (failed) return toolFormMsg('#tsMsg', failed);
  toolClearForm();
  toolFormMsg('#tsMsg', '', false);
  toast(was ? `Servidor «${got.server.name}» guardado` : `Servidor «${got.server.name}» añadido`);
}

// The servers whose headers were refused are left out, and the block stays
// in the box to be corrected.
async function toolPaste() {
  let parsed;
  try {
    parsed = parseToolServers($('#tsJson').value);
  } catch (e) {
    // The text stays in the box, to be corrected.
    return toolFormMsg('#tsJsonMsg', errText(e));
  }
  const failures = [];
  for (const {server, headers} of parsed) {
    const failed = await toolKeep(server, Object.keys(headers).length ? headers : null);
    if (failed) failures.push(failed);
  }
  if (!failures.length) $('#tsJson').value = '';
  toolFormMsg('#tsJsonMsg', failures.join(' '), !!failures.length);
  const n = parsed.length - failures.length;
  if (n) toast(`${n === 1 ? 'Añadí 1 servidor' : `Añadí ${n} servidores`}`);
}

// ── Switching and removing ──────────────────────────────────────────────

async function toolSwitch(i) {
  const s = toolServers()[i];
  if (!s) return;
  s.on = !s.on;
  await saveSettings();
  if (s.on) {
    toolsChanged();
    toolEnsure(s.name).catch(() => {});
  } else {
    await toolStop(s.name);
  }
}

async function toolRemove(i) {
  const s = toolServers()[i];
  if (!s) return;
  const yes = await ask(
      `¿Quitar «${s.name}»?`, 'Se apaga y se olvidan sus reglas. Puedes volver a añadirlo.',
      'Quitar');
  if (!yes) return;
  S.set.toolServers = toolServers().filter((x) => x !== s);
  if (S.set.toolRules) delete S.set.toolRules[s.name];
  await saveSettings();
  await toolStop(s.name);
  delete S.mcp.status[s.name];
  await toolDropOldHeaders(s, null);
  if (toolEditing === s.name) toolClearForm();
  toolsChanged();
  toast(`Servidor «${s.name}» quitado`);
}

function toolOnRule(el) {
  const [i, k] = el.dataset.trule.split(':').map(Number);
  const s = toolServers()[i];
  const t = s && (S.mcp.tools[s.name] || [])[k];
  if (!t || !TOOL_RULES.includes(el.value)) return;
  setToolRule(s.name, String(t.name), el.value);
  renderToolsChip();
}

function toolOnListClick(e) {
  const b = e.target.closest('[data-tedit],[data-tdel],[data-ton]');
  if (!b) return;
  if (b.dataset.tedit !== undefined) return toolEdit(Number(b.dataset.tedit));
  if (b.dataset.tdel !== undefined) return toolRemove(Number(b.dataset.tdel));
  return toolSwitch(Number(b.dataset.ton));
}

function bindToolsPane() {
  on('#toolList', 'click', toolOnListClick);
  on('#toolList', 'change', (e) => e.target.dataset.trule && toolOnRule(e.target));
  // A fold does not bubble: it is caught on its way down.
  $('#toolList').addEventListener('toggle', (e) => {
    const s = e.target.dataset && toolServers()[Number(e.target.dataset.tfold)];
    if (!s) return;
    if (e.target.open)
      toolFolded.delete(s.name);
    else
      toolFolded.add(s.name);
  }, true);
  $$('#tsKind button').forEach((b) => on(b, 'click', () => toolSetKind(b.dataset.k)));
  on('#tsSave', 'click', () => toolSaveForm());
  on('#tsCancel', 'click', () => {
    toolClearForm();
    toolFormMsg('#tsMsg', '', false);
  });
  on('#tsPaste', 'click', () => toolPaste());
  bindToolHeaders();
  on('#toolTimeout', 'change', (e) => {
    S.set.toolTimeout = Number(e.target.value);
    saveSettings();
  });
  toolSetKind('cmd');
}

// Showing the pane starts the servers that are on: their state and tools
// are what the pane is for.
extend('showPane', (prev) => function(name, ...rest) {
  const out = prev(name, ...rest);
  if (name === 'herr') {
    $('#toolTimeout').value = String(S.set.toolTimeout);
    renderToolsPane();
    toolLoadHeaderNames();
    for (const s of toolServers()) {
      const st = S.mcp.status[s.name];
      // A connected server whose tools this page never read (after a
      // reload) has them read; one connected with its tools is left alone.
      if (s.on && (!st || st.state === 'stopped' || st.state === 'connected'))
        toolEnsure(s.name).catch(() => {});
    }
  }
  return out;
});
