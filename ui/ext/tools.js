// Tool servers: their configurations and per-tool rules in the settings,
// the pasted `mcpServers` block, their running state as the native client
// reports it, starting them on demand and which ones a conversation uses.
// Secrets never live here: an address's headers go to the system keyring.
'use strict';

// ── Constants ───────────────────────────────────────────────────────────

const TOOL_RULES = ['ask', 'allow', 'never'];
const TOOL_TIMEOUTS = [30, 60, 120, 300];  // seconds a call may take, as offered
const TOOL_TIMEOUT = 60;
const TOOL_SERVER_NAME_MAX = 100;
const TOOL_OUTPUT_LINES = 6;

// The running side, shared by every conversation: status by server name
// (as `mcp_status` answers it), tool lists by name, and the start running.
S.mcp = {
  status: {},
  tools: {},
  starting: {}
};

// ── Settings ────────────────────────────────────────────────────────────

const isTextList = (v) => Array.isArray(v) && v.every((x) => typeof x === 'string');
const isTextMap = (v) => isPlainMap(v) && Object.values(v).every((x) => typeof x === 'string');

// A server's configuration as stored, or null when it cannot be one:
// a name, and a command (with arguments and environment) or an address.
function toolServerClean(v) {
  if (!isPlainMap(v) || typeof v.name !== 'string') return null;
  const name = v.name.trim();
  if (!name || name.length > TOOL_SERVER_NAME_MAX) return null;
  const on = v.on !== false;
  if (typeof v.url === 'string' && v.url.trim()) return {name, url: v.url.trim(), on};
  if (typeof v.command !== 'string' || !v.command.trim()) return null;
  return {
    name,
    command: v.command.trim(),
    args: isTextList(v.args) ? [...v.args] : [],
    env: isTextMap(v.env) ? {...v.env} : {},
    on,
  };
}

extend('repairSettings', (prev) => function() {
  const set = prev();
  const seen = new Set();
  set.toolServers = (Array.isArray(set.toolServers) ? set.toolServers : [])
                        .map(toolServerClean)
                        .filter((s) => s && !seen.has(s.name) && seen.add(s.name));
  const rules = isPlainMap(set.toolRules) ? set.toolRules : {};
  for (const [server, map] of Object.entries(rules)) {
    if (!isPlainMap(map)) {
      delete rules[server];
      continue;
    }
    for (const [tool, rule] of Object.entries(map))
      if (!TOOL_RULES.includes(rule)) delete map[tool];
  }
  set.toolRules = rules;
  if (!TOOL_TIMEOUTS.includes(set.toolTimeout)) set.toolTimeout = TOOL_TIMEOUT;
  return set;
});

const toolServers = () => S.set.toolServers || [];
const toolServer = (name) => toolServers().find((s) => s.name === name);

function toolRule(server, tool) {
  const map = (S.set.toolRules || {})[server];
  return (map && TOOL_RULES.includes(map[tool]) && map[tool]) || 'ask';
}

function setToolRule(server, tool, rule) {
  const rules = (S.set.toolRules = S.set.toolRules || {});
  const map = (rules[server] = rules[server] || {});
  if (rule === 'ask')
    delete map[tool];
  else
    map[tool] = rule;
  if (!Object.keys(map).length) delete rules[server];
  saveSettings();
}

// ── Addresses ───────────────────────────────────────────────────────────

const TOOL_URL_USER = 'No pongas usuario ni contraseña en la dirección: escríbelos como ' +
    'encabezado (Authorization)';
// How the pane shows a secret: a header's value, an address's token.
const TOOL_MASK = '••••';

// Whether a user or password sits before the address's host: a secret that
// belongs in the headers, which the keyring keeps.
function toolUrlHasUser(url) {
  const m = /^[^:/?#]*:\/\/([^/?#]*)/.exec(url);
  return !!m && m[1].includes('@');
}

// The address as the pane shows it: a query's values (and a fragment, or a
// user an older address still holds) may be tokens, so they are masked.
function toolShownUrl(url) {
  const cut = url.search(/[?#]/);
  const base = (cut < 0 ? url : url.slice(0, cut))
                   .replace(/^([^:/?#]*:\/\/)[^/]*@/, `$1${TOOL_MASK}@`);
  if (cut < 0) return base;
  const rest = url.slice(cut);
  const hash = rest.indexOf('#');
  const query = hash < 0 ? rest : rest.slice(0, hash);
  const pairs = query.slice(1).split('&').map(
      (p) => (p.includes('=') ? `${p.slice(0, p.indexOf('='))}=${TOOL_MASK}` :
                                p && TOOL_MASK));
  const shown = query ? `?${pairs.join('&')}` : '';
  return base + shown + (hash < 0 ? '' : `#${rest.length > hash + 1 ? TOOL_MASK : ''}`);
}

// ── The pasted block ────────────────────────────────────────────────────

const TOOL_JSON_SHAPE = '{"mcpServers": {"nombre": {"command": "…", "args": ["…"]}}}';

// The servers of a pasted `mcpServers` block, each with the headers that go
// to the keyring ({} for none). Throws the Spanish reason on bad input.
function parseToolServers(text) {
  let doc;
  try {
    doc = JSON.parse(text);
  } catch (e) {
    throw `Ese texto no es JSON válido (${String(e.message || e).replace(/^.*?:\s*/, '')}). ` +
        'Revisa comas, comillas y llaves.';
  }
  const map = isPlainMap(doc) && isPlainMap(doc.mcpServers) ? doc.mcpServers : null;
  if (!map) throw `Falta «mcpServers». Pega un bloque como ${TOOL_JSON_SHAPE}`;
  const out = [];
  for (const [name, v] of Object.entries(map)) {
    const server = toolServerClean(isPlainMap(v) ? {...v, name} : null);
    if (!server)
      throw `El servidor «${name}» necesita «command» (un programa) o «url» (una dirección).`;
    if (server.url && toolUrlHasUser(server.url)) throw `«${name}»: ${TOOL_URL_USER}.`;
    if (v.headers !== undefined && !isTextMap(v.headers))
      throw `Los «headers» de «${name}» deben ser textos.`;
    if (v.env !== undefined && !isTextMap(v.env)) throw `El «env» de «${name}» debe tener textos.`;
    if (v.args !== undefined && !isTextList(v.args))
      throw `Los «args» de «${name}» deben ser una lista de textos.`;
    out.push({server, headers: server.url ? v.headers || {} : {}});
  }
  if (!out.length) throw 'El bloque «mcpServers» no tiene servidores.';
  return out;
}

// ── Running servers ─────────────────────────────────────────────────────

function toolStartArgs(s) {
  if (s.url) return {name: s.name, url: s.url};
  return {name: s.name, command: s.command, args: s.args, env: s.env};
}

// Something changed on the running side: the pane and the chip follow.
function toolsChanged() {
  renderToolsPane();
  renderToolsChip();
}

function toolSetStatus(st) {
  if (!isPlainMap(st) || typeof st.name !== 'string') return;
  S.mcp.status[st.name] = st;
  if (st.state !== 'connected') delete S.mcp.tools[st.name];
  toolsChanged();
}

// A status event: a connected server whose tool count changed (it said its
// list changed) has its list read again.
function toolOnEvent(st) {
  toolSetStatus(st);
  const known = S.mcp.tools[st.name];
  if (st.state === 'connected' && known && known.length !== st.tools && !S.mcp.starting[st.name])
    toolReadList(st.name).catch(() => {});
}

async function toolReadList(name) {
  const tools = await call('mcp_tools', {name});
  S.mcp.tools[name] = Array.isArray(tools) ? tools.filter(isPlainMap) : [];
  toolsChanged();
  return S.mcp.tools[name];
}

// The server's tools, starting it first when it is not connected. One start
// at a time per server: every caller waits for the same one.
function toolEnsure(name) {
  const st = S.mcp.status[name];
  if (st && st.state === 'connected' && S.mcp.tools[name])
    return Promise.resolve(S.mcp.tools[name]);
  if (S.mcp.starting[name]) return S.mcp.starting[name];
  const s = toolServer(name);
  if (!s) return Promise.reject(`No hay un servidor llamado «${name}»`);
  const run = (async () => {
    try {
      toolSetStatus({...(st || {}), name, state: 'starting', message: null});
      toolSetStatus(await call('mcp_start', toolStartArgs(s)));
      return await toolReadList(name);
    } catch (e) {
      const now = S.mcp.status[name] || {};
      const message = errText(e);
      toolSetStatus({...now, name, state: 'error', message: now.message || message});
      throw message;
    } finally {
      delete S.mcp.starting[name];
      toolsChanged();
    }
  })();
  S.mcp.starting[name] = run;
  return run;
}

async function toolStop(name) {
  delete S.mcp.tools[name];
  try {
    await call('mcp_stop', {name});
  } catch {
    // A server that never ran has nothing to stop.
  }
  S.mcp.status[name] = {name, state: 'stopped', message: null, tools: 0, output: []};
  toolsChanged();
}

// ── Per conversation ────────────────────────────────────────────────────

// A conversation's own choice (`sess.servers`: name → true or false) wins;
// without one, a server switched on in the settings is on.
function toolServersOn(sess) {
  const own = (sess && isPlainMap(sess.servers)) ? sess.servers : {};
  return toolServers().filter((s) => s.on && own[s.name] !== false);
}

// The tools a server offers, without those under "Nunca".
function toolsOffered(name) {
  return (S.mcp.tools[name] || []).filter((t) => toolRule(name, String(t.name)) !== 'never');
}

async function toolSessionSwitch(name, on) {
  const s = S.sess;
  s.servers = {...(isPlainMap(s.servers) ? s.servers : {}), [name]: !!on};
  renderToolsChip();
  renderToolsPop();
  await saveSession();
  if (on) toolEnsure(name).catch(() => {});
}

// ── Seams ───────────────────────────────────────────────────────────────

extend('init', (prev) => async function() {
  bindToolsPane();
  bindToolsChip();
  window.bridge.listen('mcp', toolOnEvent);
  await prev();
  call('mcp_status', {})
      .then((list) => (Array.isArray(list) ? list : []).forEach(toolSetStatus))
      .catch(() => {});
});
