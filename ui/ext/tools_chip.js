// The tools chip beside the folder control: how many tools this
// conversation offers the model, and a pop-over that switches each server
// on or off for this conversation alone.
'use strict';

// Why the conversation's model cannot use tools, or "" when it can.
function toolsRefusal() {
  const m = curModel();
  if (!m) return 'Elige un modelo primero';
  if (m.cloud) return 'Las herramientas funcionan con modelos de tu equipo';
  if (!hasCap(m, 'tools')) return 'Este modelo no usa herramientas';
  return '';
}

// A server whose tools are known: connected with its list, or failed (none).
function toolKnown(name) {
  const st = S.mcp.status[name];
  return !!S.mcp.tools[name] || !!(st && st.state === 'error');
}

// The chip's text: the tools on when every server on is known, else how
// many servers are on.
function toolsChipText(on) {
  if (!on.length) return 'Sin herramientas';
  if (on.every((s) => toolKnown(s.name))) {
    const n = on.reduce((sum, s) => sum + toolsOffered(s.name).length, 0);
    return `${n} herramienta${n === 1 ? '' : 's'}`;
  }
  return `${on.length} servidor${on.length === 1 ? '' : 'es'}`;
}

function renderToolsChip() {
  const chip = $('#toolsBtn');
  if (!chip) return;
  chip.style.display = toolServers().length ? '' : 'none';
  const why = toolsRefusal();
  $('#toolsTxt').textContent = why ? 'Sin herramientas' : toolsChipText(toolServersOn(S.sess));
  chip.title = why || 'Elige qué servidores usa esta conversación';
  chip.classList.toggle('dis', !!why);
}

function toolPopRow(s) {
  const own = (S.sess && isPlainMap(S.sess.servers)) ? S.sess.servers : {};
  const on = s.on && own[s.name] !== false;
  const line = toolStateLine(s);
  const sub = s.on ? line.text : 'Apagado en Configuración';
  return `<div class="tprow"><span class="dot ${line.dot}"></span><div class="pi"><b>${
             esc(s.name)}</b><small>${esc(sub)}</small></div>` +
      `<button class="sw${on ? '' : ' off'}" data-tsess="${esc(s.name)}"${
             s.on && !S.turn ? '' : ' disabled'}></button></div>`;
}

function renderToolsPop() {
  const pop = $('#toolsPop');
  if (!pop.classList.contains('show')) return;
  const why = toolsRefusal();
  const head =
      why ? `<div class="tpwarn">${esc(why)}: los mensajes van sin herramientas.</div>` : '';
  $('#toolsPopList').innerHTML = head + toolServers().map(toolPopRow).join('');
}

function openToolsPop(e) {
  togglePop($('#toolsPop'), e);
  renderToolsPop();
  // Opening the list is asking about these servers: the ones on start.
  for (const s of toolServersOn(S.sess)) toolEnsure(s.name).catch(() => {});
}

function bindToolsChip() {
  on('#toolsBtn', 'click', openToolsPop);
  on('#toolsPop', 'click', (e) => {
    e.stopPropagation();
    const b = e.target.closest('[data-tsess]');
    if (b && !b.disabled) toolSessionSwitch(b.dataset.tsess, b.classList.contains('off'));
    if (e.target.closest('[data-open]')) hidePops();
  });
}

extend('renderHeader', (prev) => function() {
  prev();
  renderToolsChip();
});
