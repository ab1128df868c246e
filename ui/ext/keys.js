// Providers and keys: the providers pane of the settings sheet, the key
// dialog that guides the user to a key, stores it and proves it, and the
// first-use cloud dialog. A key crosses the page once, from the key field to
// key_set; proving it goes through the relay, which attaches the stored key.
'use strict';

// ── Guide data ──────────────────────────────────────────────────────────

// The key guide of each provider: its steps, given the console host (the
// host of its key page) and its key prefix, and its facts as label and value
// pairs.
const KEY_GUIDE = {
  groq: {
    steps: (host, prefix) => [
      `Entra a <b>${host}</b> e inicia sesión con Google, GitHub o tu correo.`,
      'Abre <b>API Keys</b> y pulsa <b>Create API Key</b>. Ponle de nombre «Tovira».',
      `Copia la llave (empieza por ${prefix}). Solo se muestra una vez.`,
    ],
    facts: ['Gratis', '≈ 30 pedidos por minuto y 1.000 al día. Sin tarjeta'],
  },
  google: {
    steps: (host, prefix) => [
      `Entra a <b>${host}</b> con tu cuenta de Google.`,
      'Pulsa <b>Get API key</b> y luego <b>Create API key</b>.',
      `Copia la llave (empieza por ${prefix}).`,
    ],
    facts: [
      'Gratis', 'Flash-Lite ≈ 500 al día; Flash ≈ 20 al día. Sin tarjeta', 'Ojo',
      'En el plan gratis Google puede usar tus chats para mejorar sus modelos'
    ],
  },
  nvidia: {
    steps: (host, prefix) => [
      `Entra a <b>${host}</b> y crea tu cuenta gratis de NVIDIA Developer.`,
      'Abre <b>API Keys</b> y pulsa <b>Generate API Key</b>.',
      `Copia la llave (empieza por ${prefix}).`,
    ],
    facts: ['Gratis', '≈ 40 pedidos por minuto. Sin tarjeta. Suele ser más lento'],
  },
  github: {
    steps: (host, prefix) => [
      `Entra a <b>${host}</b> con tu cuenta (o crea una gratis).`,
      'Crea un token: <b>Fine-grained token</b>, y en <b>Permissions → Models</b> elige <b>Read-only</b>.',
      `Copia el token (empieza por ${prefix}).`,
    ],
    facts: [
      'Gratis', '150 pedidos al día en modelos chicos, 50 en los grandes', 'Ojo',
      'Cada pedido admite hasta 8.000 tokens: conversaciones cortas'
    ],
  },
  openrouter: {
    steps: (host, prefix) => [
      `Crea una cuenta en <b>${host}</b> con tu correo o con Google.`,
      'Entra a <b>Keys</b> y pulsa <b>Create Key</b>. Ponle de nombre «Tovira» y deja el límite de crédito en 0.',
      `Copia la llave (empieza por ${prefix}). Solo se muestra una vez.`,
    ],
    facts: [
      'Gratis', 'Modelos «:free», 20 por minuto y 50 al día', 'Ojo',
      'Tus mensajes pasan por OpenRouter y por el modelo que use'
    ],
  },
  cloudflare: {
    steps: (host) => [
      `Entra a <b>${host}</b> (cuenta gratis).`,
      'Abre <b>Workers AI → Use REST API</b> y copia tu <b>Account ID</b>.',
      'En la misma página pulsa <b>Create a Workers AI API Token</b> y copia el token.',
    ],
    facts: ['Gratis', 'Cupo diario pequeño. Buen último respaldo'],
  },
  mistral: {
    steps: (host) => [
      `Entra a <b>${host}</b> y elige el plan <b>Experiment</b> (gratis). Pide verificar tu teléfono.`,
      'Ve a <b>API Keys</b> y pulsa <b>Create new key</b>.',
      'Copia la llave.',
    ],
    facts: ['Gratis', 'Plan Experiment', 'Ojo', 'Exige aceptar que usen tus chats para entrenar'],
  },
  ollama: {
    steps: (host) => [
      `Entra a <b>${host}</b> y crea tu cuenta o inicia sesión.`,
      'Ve a <b>Settings → Keys</b> y pulsa <b>Add API Key</b>.',
      'Copia la llave.',
    ],
    facts: ['Gratis', 'Cupo pequeño al mes y un pedido a la vez'],
  },
};

// The guides join the provider table: steps and facts.
for (const [id, guide] of Object.entries(KEY_GUIDE)) {
  const p = PROV[id];
  const prefix = `<span class=mono>${esc(p.prefix)}</span>`;
  p.steps = guide.steps(esc(new URL(p.page).host), prefix);
  p.facts = guide.facts;
}

// The providers the first-use dialog offers: the largest free quotas.
const FIRST_PROVIDERS = ['groq', 'google', 'nvidia'];

// A replacement key is proved under this vault name first, so that a key
// that works is never given up for one that does not.
const KEY_TRIAL_SUFFIX = '-prueba';

const KEY_FAILED = 'La llave no es válida. Revisa que la copiaste completa.';
const PROOF_CUT = 160;

// The provider whose key dialog is open.
let keyFor = '';

// ── Small markup pieces ─────────────────────────────────────────────────

const ICON_UP = '<svg viewBox="0 0 16 16"><path d="M4.5 10l3.5-3.5 3.5 3.5"/></svg>';
const ICON_DOWN = '<svg viewBox="0 0 16 16"><path d="M4.5 6l3.5 3.5 3.5-3.5"/></svg>';

function provLogo(id) {
  const p = PROV[id];
  return `<span class="plogo" style="background:${esc(p.color)}">${esc(p.name[0])}</span>`;
}

function hasKey(id) { return C.keys.includes(id); }

// On: it has a key and its switch is not off (an absent entry counts as on).
function provIsOn(id) { return hasKey(id) && S.set.cloud.enabled[id] !== false; }

// ── Providers pane ──────────────────────────────────────────────────────

// The ids of the stored order that the table knows, each once, in order; an
// unknown id stays stored where it is but gets no row.
function paneRowIds() {
  return [...new Set(S.set.cloud.order)].filter((id) => provIds().includes(id));
}

function provStatus(id) {
  if (!hasKey(id)) return 'Sin llave';
  let state = `${fmt(useCount(id))} hoy`;
  if (blockedNow(id))
    state = C.why[id] === CLOUD_FAIL_REASON.key ? 'Llave no válida' : 'Sin cupo por ahora';
  return `${state}<br><button class="lnk" data-key="${esc(id)}">Cambiar llave</button> · ` +
      `<button class="lnk danger" data-delkey="${esc(id)}">Quitar</button>`;
}

function paneRow(id, i) {
  const p = PROV[id];
  const on = provIsOn(id);
  const train = p.train ? ' <span class="tag adj">Usa tus chats para entrenar</span>' : '';
  const end = hasKey(id) ? `<button class="sw${on ? '' : ' off'}" data-tog="${esc(id)}"></button>` :
                           `<button class="btn" data-key="${esc(id)}">Agregar</button>`;
  return `<div class="prow${on ? '' : ' off'}"><span class="pn">${i + 1}</span>` +
      `<span class="ud"><button data-up="${esc(id)}" title="Subir">${ICON_UP}</button>` +
      `<button data-dn="${esc(id)}" title="Bajar">${ICON_DOWN}</button></span>` +
      `${provLogo(id)}<div class="pi"><b>${esc(p.name)}</b><small>${esc(p.quota)}${train}</small></div>` +
      `<div class="pst">${provStatus(id)}</div>${end}</div>`;
}

function localRow() {
  const set = S.set;
  const model = set.lastLocal || 'tu modelo local';
  return `<div class="prow local"><span class="pn">—</span><span class="ud"></span>` +
      `<span class="plogo">${LOGO_SVG}</span><div class="pi"><b>Al final: tu equipo</b>` +
      `<small>Si todos se agotan, sigo con ${esc(model)} sin internet</small></div>` +
      `<button class="sw${set.cloud.toLocal ? '' : ' off'}" data-tolocal="1"></button></div>`;
}

function renderProv() {
  const list = $('#provList');
  if (!list) return;
  list.innerHTML = paneRowIds().map(paneRow).join('') + localRow();
}

// The picker's cloud section and this list show the same switches and keys.
function renderProvAndPicker() {
  renderModels();
  renderProv();
}

async function removeKey(id) {
  const yes = await ask(`¿Quitar la llave de ${PROV[id].name}?`,
                        'Se borra del llavero del sistema. Podrás agregarla de nuevo.', 'Quitar');
  if (!yes) return;
  try {
    await call('key_del', {provider: id});
  } catch (e) {
    toast(errText(e), 'bad');
  }
  await refreshKeys();
  if (isCloud() && !chain().length) backToLocal();
  renderProvAndPicker();
}

function toggleProv(id) {
  const enabled = S.set.cloud.enabled;
  enabled[id] = enabled[id] === false;
  saveSettings();
  renderProvAndPicker();
}

function toggleToLocal() {
  const cloud = S.set.cloud;
  cloud.toLocal = !cloud.toLocal;
  saveSettings();
  // The picker's chain row names the computer at its end too.
  renderProvAndPicker();
}

// Swaps the provider with its shown neighbour; at either end nothing moves
// and nothing is written.
function moveProv(id, step) {
  const rows = paneRowIds();
  const at = rows.indexOf(id);
  const other = rows[at + step];
  if (at < 0 || !other) return;
  const order = S.set.cloud.order;
  const a = order.indexOf(id);
  const b = order.indexOf(other);
  [order[a], order[b]] = [order[b], order[a]];
  saveSettings();
  renderProvAndPicker();
}

function onProvClick(e) {
  const el = e.target.closest('[data-key],[data-delkey],[data-tog],[data-tolocal],[data-up],[data-dn]');
  if (!el) return;
  const d = el.dataset;
  if (d.key !== undefined) openKey(d.key);
  else if (d.delkey !== undefined) removeKey(d.delkey);
  else if (d.tog !== undefined) toggleProv(d.tog);
  else if (d.tolocal !== undefined) toggleToLocal();
  else if (d.up !== undefined) moveProv(d.up, -1);
  else moveProv(d.dn, 1);
}

// ── Key dialog ──────────────────────────────────────────────────────────

function guideStep(n, html) {
  return `<div class="gstep"><span class="n">${n}</span><div>${html}</div></div>`;
}

function guideSteps(p) {
  const open = ` <button class="lnk" data-openurl="${esc(p.page)}">Abrir la página</button>`;
  const rows = p.steps.map((s, i) => guideStep(i + 1, i === 0 ? s + open : s));
  rows.push(guideStep(p.steps.length + 1, 'Pégala aquí. La guardo en el llavero del sistema.'));
  return rows.join('');
}

function keyMsg(text, bad = false) {
  $('#kMsg').textContent = text;
  $('#kMsg').classList.toggle('bad', bad);
}

function openKey(id) {
  const p = PROV[id];
  if (!p) return;
  keyFor = id;
  $('#kLogo').style.background = p.color;
  $('#kLogo').textContent = p.name[0];
  $('#kTitle').textContent = `Conectar ${p.name}`;
  $('#kSub').textContent = 'Unos 2 minutos · sin tarjeta';
  $('#kFacts').innerHTML = p.facts.map((f) => `<span>${esc(f)}</span>`).join('');
  $('#kSteps').innerHTML = guideSteps(p);
  $('#kAccRow').style.display = p.account ? '' : 'none';
  $('#kAcc').value = S.set.cloud.cfAccount;
  $('#kKey').value = '';
  keyMsg('');
  $('#kYes').disabled = false;
  $('#dlgKey').classList.add('show');
  // At once, not after a delay: a field the person already clicked into
  // must not lose its focus, and what they type, to a late jump.
  $('#kKey').focus();
}

function closeKey() { $('#dlgKey').classList.remove('show'); }

// Fixed providers never list models, so a tiny chat request proves them.
async function proveByChat(id, vaultId, base) {
  const body = {
    model: provModel(id),
    messages: [{role: 'user', content: 'Hola'}],
    max_tokens: 5,
    stream: true
  };
  const url = `${base}/chat/completions`;
  const result = await listenStream('cloud_stream', {provider: vaultId, url, body}, () => {});
  if (result.error !== null) throw result.error;
}

// Rejects with the relay's failure text when the stored key does not work.
async function proveKey(id, vaultId, account) {
  if (PROV[id].fixed) return proveByChat(id, vaultId, account === null ? provBase(id) : provBase(id, account));
  await call('cloud_get', {provider: vaultId, url: modelListUrl(id)});
}

async function dropTrial(vaultId) {
  await call('key_del', {provider: vaultId}).catch(() => {});
}

// A first key is stored and proved, and stays stored when its proof fails.
// A replacement is stored under a trial name and proved there; only a key
// that works replaces the stored one.
async function storeAndProve(id, key, account) {
  const replacing = hasKey(id);
  const vaultId = replacing ? id + KEY_TRIAL_SUFFIX : id;
  await call('key_set', {provider: vaultId, key});
  try {
    if (!replacing) forgetProvider(id);
    await proveKey(id, vaultId, account);
    if (replacing) {
      await call('key_set', {provider: id, key});
      forgetProvider(id);
    }
  } finally {
    if (replacing) await dropTrial(vaultId);
  }
  if (!PROV[id].fixed) await resolveModel(id);
}

// A new key gets its model resolved again and its block lifted.
function forgetProvider(id) {
  delete C.models[id];
  delete C.blocked[id];
}

async function keyProved(id, account) {
  const cloud = S.set.cloud;
  if (account !== null) cloud.cfAccount = account;
  cloud.enabled[id] = true;
  await saveSettings();
  await refreshKeys();
  closeKey();
  toast(`${PROV[id].name} conectado`);
  renderFirst();
  renderProvAndPicker();
}

async function keyFailed(text) {
  const cut = [...text].slice(0, PROOF_CUT).join('');
  keyMsg(classify(text) === 'key' ? KEY_FAILED : `No pude probarla: ${cut}`, true);
  await refreshKeys();
  renderProvAndPicker();
}

// The account id as typed when it is valid, null for a provider without
// one, undefined when it is malformed.
function typedAccount(p) {
  if (!p.account) return null;
  const account = $('#kAcc').value.trim();
  return CF_ACCOUNT_RE.test(account) ? account : undefined;
}

async function saveKey() {
  const id = keyFor;
  const p = PROV[id];
  if (!p || $('#kYes').disabled) return;
  const key = $('#kKey').value.trim();
  if (!key) return keyMsg('Pega la llave primero.', true);
  const account = typedAccount(p);
  if (account === undefined) return keyMsg('El Account ID tiene 32 letras y números.', true);
  $('#kYes').disabled = true;
  keyMsg('Probando la llave…');
  $('#kKey').value = '';
  try {
    await storeAndProve(id, key, account);
    await keyProved(id, account);
  } catch (e) {
    await keyFailed(errText(e));
  } finally {
    $('#kYes').disabled = false;
  }
}

function onKeyDialogClick(e) {
  const link = e.target.closest('[data-openurl]');
  if (link) call('open_url', {url: link.dataset.openurl}).catch((err) => toast(errText(err), 'bad'));
}

// ── First-use dialog ────────────────────────────────────────────────────

function firstRow(id) {
  const p = PROV[id];
  const end = hasKey(id) ? '<span class="tag okc">Conectado</span>' :
                           `<button class="btn acc" data-key="${esc(id)}">Conectar</button>`;
  return `<div class="prow">${provLogo(id)}<div class="pi"><b>${esc(p.name)}</b>` +
      `<small>${esc(p.quota)}</small></div>${end}</div>`;
}

function renderFirst() {
  $('#firstList').innerHTML = FIRST_PROVIDERS.map(firstRow).join('');
  $('#firstYes').disabled = !chain().length;
}

function openFirst() {
  hidePops();
  closeSettings();
  renderFirst();
  $('#dlgFirst').classList.add('show');
}

function closeFirst() { $('#dlgFirst').classList.remove('show'); }

// ── Binding and seams ───────────────────────────────────────────────────

function bindKeys() {
  on('#provList', 'click', onProvClick);
  on('#dlgKey', 'click', onKeyDialogClick);
  on('#kNo', 'click', closeKey);
  on('#kYes', 'click', saveKey);
  on('#kKey', 'keydown', (e) => {
    if (e.key === 'Enter') saveKey();
  });
  on('#firstList', 'click', (e) => {
    const b = e.target.closest('[data-key]');
    if (b) openKey(b.dataset.key);
  });
  on('#firstNo', 'click', closeFirst);
  on('#firstYes', 'click', () => {
    closeFirst();
    pickCloud('auto');
  });
  on(document, 'keydown', (e) => {
    if (e.key !== 'Escape') return;
    closeKey();
    closeFirst();
  });
}

extend('showPane', (prev) => function(name, ...rest) {
  const out = prev(name, ...rest);
  if (name === 'prov') renderProv();
  return out;
});

extend('init', (prev) => async function() {
  bindKeys();
  await prev();
});
