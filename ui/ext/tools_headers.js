// A remote server's extra headers (a bearer token, …) as the page knows
// them: by name only. Their values go to the system keyring once and never
// come back; the pane shows each name with a masked value, the form can
// forget them on their own, and they follow the server's name.
'use strict';

// Header names by server name, as `mcp_headers_names` answered; null while
// asked, absent until then.
S.mcp.headers = {};

const toolHeaderNames = (name) => S.mcp.headers[name] || [];

async function toolReadHeaderNames(name) {
  S.mcp.headers[name] = null;
  const names = await call('mcp_headers_names', {name}).catch(() => []);
  S.mcp.headers[name] = Array.isArray(names) ? names.filter((n) => typeof n === 'string') : [];
  renderToolsPane();
  toolHeadDelShow();
  return S.mcp.headers[name];
}

// Stores a server's headers (null forgets them); the names are read back
// either way, so the page shows what the keyring holds.
async function toolSetHeaders(name, headers) {
  try {
    await call('mcp_headers_set', {name, headers});
  } finally {
    await toolReadHeaderNames(name);
  }
}

// The servers reached by address whose header names were never asked for.
function toolLoadHeaderNames() {
  for (const s of toolServers())
    if (s.url && S.mcp.headers[s.name] === undefined) toolReadHeaderNames(s.name);
}

function toolHeadersHtml(s) {
  const names = s.url ? toolHeaderNames(s.name) : [];
  if (!names.length) return '';
  const shown = names.map((n) => `${esc(n)}: ${TOOL_MASK}`).join(' · ');
  return `<small class="mono tshdr" title="Guardados en el llavero del sistema">${shown}</small>`;
}

// ── The form ────────────────────────────────────────────────────────────

// The headers the keyring holds for the server being edited by address.
function toolEditedHeaders() {
  const s = toolEditing && toolServer(toolEditing);
  return s && s.url && toolKind === 'url' ? toolHeaderNames(s.name) : [];
}

function toolHeadDelShow() {
  const names = toolEditedHeaders();
  $('#tsHeadDel').style.display = names.length ? '' : 'none';
  $('#tsHead').placeholder = names.length ?
      `En el llavero: ${names.join(', ')}. Vacío, se conservan.` :
      'Authorization: Bearer …';
}

async function toolForgetHeaders() {
  const name = toolEditing;
  if (!name || !toolEditedHeaders().length) return;
  try {
    await toolSetHeaders(name, null);
    toolFormMsg('#tsMsg', `Borré del llavero los encabezados de «${name}».`, false);
  } catch (e) {
    toolFormMsg('#tsMsg', `No pude borrar los encabezados del llavero: ${errText(e)}`);
  }
}

// The keyring keeps headers under the server's name: a new name needs them
// typed again (their values never come back to the page to be moved).
function toolCheckRename(name, url, typed) {
  const was = toolEditing && toolServer(toolEditing);
  if (!was || !was.url || !url || name === was.name || typed) return;
  const names = toolHeaderNames(was.name);
  if (names.length)
    throw `Con el nombre nuevo, escribe otra vez los encabezados (${names.join(', ')}): ` +
        'el llavero los guarda con el nombre del servidor.';
}

// Headers kept under a name the server no longer has, or for a server that
// is no longer an address (or is gone: `server` null), are forgotten.
async function toolDropOldHeaders(old, server) {
  if (!old || !old.url || (server && server.url && server.name === old.name)) return;
  await toolSetHeaders(old.name, null).catch(() => {});
  delete S.mcp.headers[old.name];
}

function bindToolHeaders() { on('#tsHeadDel', 'click', () => toolForgetHeaders()); }
