// Failures a person can read. Where a server could not be reached or
// answered with a failure, the native side names the kind beside the text:
// the rejection (or a stream's `error`) is then a String object with `kind`
// (and `status`). Each kind becomes a plain Spanish sentence here; the
// original text stays one click away under "Detalles". A failure without a
// kind reads as its text, as before. Loaded before state.js, whose errText
// and toast use it from the first call on; what it uses of the rest runs
// only when called.

const OLLAMA_FAILURE = 'No pude hablar con Ollama';

// "127.0.0.1:11434" of "http://127.0.0.1:11434/".
function hostPort(address) {
  return String(address || '').replace(/^[a-z]+:\/\//i, '').replace(/[/?#].*$/, '');
}

function hostName(address) {
  return hostPort(address).replace(/^\[([^\]]*)\].*$/, '$1').replace(/:\d+$/, '');
}

function statusSentence(status) {
  if (status === 401 || status === 403) return `El proveedor no aceptó la llave (HTTP ${status}).`;
  if (status === 402 || status === 429) return `Se acabó la cuota por ahora (HTTP ${status}).`;
  if (status === 404) return 'El servidor no encontró lo que pedí (HTTP 404).';
  if (status >= 500) return `El servidor tuvo un fallo (HTTP ${status}). Prueba más tarde.`;
  return `El servidor respondió con un error (HTTP ${status}).`;
}

// The sentence for a failure of known kind, or '' when there is none.
function errSentence(e) {
  const kind = e && typeof e.kind === 'string' ? e.kind : '';
  const ollama = String(e).startsWith(OLLAMA_FAILURE);
  const where = ollama ? S.set.host : '';
  switch (kind) {
    case 'connection_refused':
      return ollama ? `Ollama no está en marcha en ${hostPort(where)}.` :
                      'El servidor no aceptó la conexión: revisa tu conexión a internet.';
    case 'dns':
      return ollama ? `No encuentro el servidor ${hostName(where)}: revisa la dirección o tu conexión.` :
                      'No encuentro el servidor: revisa tu conexión a internet.';
    case 'timeout':
      return 'El servidor tardó demasiado en responder.';
    case 'tls':
      return 'La conexión segura falló: el certificado del servidor no es válido o la hora de tu equipo está mal.';
    case 'connection_lost':
      return 'Se cortó la conexión con el servidor.';
    case 'http_status':
      // The server's own message (Ollama's "model requires more memory", a
      // provider's "HTTP 401: …" that the cloud already classifies) says
      // more than any sentence; only a reply with nothing readable in it
      // (empty, or a web page) gets one.
      return /^\s*(<|$)/.test(String(e)) ? statusSentence(e.status) : '';
    default:
      return '';
  }
}

// The markup of a failure: the sentence with the original text under
// "Detalles", or the escaped text alone.
function errHtml(e) {
  const sentence = errSentence(e);
  const text = String(e);
  if (!sentence) return esc(text);
  return `${esc(sentence)} <details class="errdet"><summary>Detalles</summary><code>${
      esc(text)}</code></details>`;
}

// Messages built around a failure's sentence → the original text, for
// "Detalles" beside them. A reply keeps it in its `errorDetail` when it is
// stored (keepFailureDetail), so it outlives a reload; readers that do not
// know the field pass it over.
const ERR_DETAILS = new Map();

// The sentence-led text `lead` + the failure's sentence, its original text
// kept for "Detalles"; `lead` + the text itself where the kind is unknown.
function withDetails(lead, error) {
  const sentence = errSentence(error);
  if (!sentence) return `${lead}${error}`;
  const message = `${lead}${sentence}`;
  ERR_DETAILS.set(message, String(error));
  return message;
}

// Writes into a settled reply the original text of its failure, or drops a
// stale one.
function keepFailureDetail(msg) {
  const detail = msg.error ? ERR_DETAILS.get(String(msg.error)) : undefined;
  if (detail === undefined)
    delete msg.errorDetail;
  else
    msg.errorDetail = detail;
}

// "Detalles" for a reply whose failure has an original text (stored with it
// or known from this page's life), else nothing.
function errDetails(msg) {
  const stored = typeof msg.errorDetail === 'string' ? msg.errorDetail : undefined;
  const detail = stored ?? ERR_DETAILS.get(String(msg.error));
  return detail === undefined ? '' : `<details class="errdet"><summary>Detalles</summary><code>${
      esc(detail)}</code></details>`;
}

// ── Used by the core's errText, toast and failureText ──────────────────

// The sentence errText gave last, for the toast that shows it next.
let errShown = null;

// The sentence for a failure of known kind, remembered for the toast that
// shows it; '' when there is none.
function failureSentence(e) {
  const sentence = errSentence(e);
  if (sentence) errShown = {sentence, detail: String(e)};
  return sentence;
}

// A toast that shows a failure's sentence gets "Detalles" with the original
// text; opening it keeps the toast up until the next one.
function toastDetails(text) {
  const shown = errShown && String(text).includes(errShown.sentence) ? errShown : null;
  errShown = null;
  let det = $('#toastDet');
  if (!det) {
    det = document.createElement('details');
    det.id = 'toastDet';
    det.className = 'errdet';
    det.innerHTML = '<summary>Detalles</summary><code></code>';
    det.addEventListener('toggle', () => det.open && clearTimeout(toastTimer));
    $('#toast').append(det);
  }
  det.open = false;
  det.hidden = !shown;
  det.querySelector('code').textContent = shown ? shown.detail : '';
  $('#toast').classList.toggle('withdet', !!shown);
}

// A reply that failed says why in a sentence, the original text under
// "Detalles"; '' when the failure has no known kind.
function replyFailure(error) {
  return errSentence(error) ? withDetails('No pude terminar: ', error) : '';
}
