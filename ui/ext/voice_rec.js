// Dictation, the recording itself: microphone capture, the level meter and
// timer, packing the audio as a 16-bit mono WAV at 16 kHz, transcribing it
// and placing the text in the message box.
'use strict';

const REC_RATE = 16000;
const REC_BLOCK = 4096;
const REC_MAX_S = 120;
const REC_MIN_MS = 600;
const MIC_DENIED =
    'No tengo permiso para usar el micrófono. Revísalo en la configuración de sonido del sistema.';

// A web view that refuses the 16 kHz request, or cannot feed the microphone
// into a context of that rate, records at its own rate; the audio is then
// resampled before packing.
function recGraph(stream) {
  const Ctx = window.AudioContext || window.webkitAudioContext;
  let ctx;
  try {
    ctx = new Ctx({sampleRate: REC_RATE});
    return {ctx, src: ctx.createMediaStreamSource(stream)};
  } catch {
    if (ctx) ctx.close().catch(() => {});
    ctx = new Ctx();
    return {ctx, src: ctx.createMediaStreamSource(stream)};
  }
}

// Loudness of one block from every eighth sample, scaled for the meter.
function recLevel(data) {
  let sum = 0;
  let n = 0;
  for (let i = 0; i < data.length; i += 8, n++) sum += data[i] * data[i];
  return Math.min(1, Math.sqrt(n ? sum / n : 0) * 6 + 0.06);
}

function onRecBlock(e) {
  const data = e.inputBuffer.getChannelData(0);
  V.chunks.push(new Float32Array(data));
  V.levels.push(recLevel(data));
  V.levels.shift();
}

async function startRec() {
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia(
        {audio: {echoCancellation: true, noiseSuppression: true}});
  } catch {
    toast(MIC_DENIED, 'bad');
    return;
  }
  let graph;
  try {
    graph = recGraph(stream);
  } catch (e) {
    stream.getTracks().forEach((t) => t.stop());
    toast(`No pude usar el micrófono: ${errText(e)}`, 'bad');
    return;
  }
  const {ctx, src} = graph;
  const proc = ctx.createScriptProcessor(REC_BLOCK, 1, 1);
  Object.assign(V, {stream, ctx, src, proc, chunks: [], levels: new Array(VOICE_BARS).fill(0.08)});
  proc.onaudioprocess = onRecBlock;
  src.connect(proc);
  proc.connect(ctx.destination);
  // A context made after an await may start suspended under autoplay rules.
  if (ctx.state === 'suspended') ctx.resume().catch(() => {});
  V.t0 = Date.now();
  $('#recTime').textContent = '0:00';
  $('#box').classList.add('rec');
  V.raf = requestAnimationFrame(recFrame);
}

function recFrame() {
  V.raf = 0;
  if (!V.stream) return;
  const s = Math.floor((Date.now() - V.t0) / 1000);
  $('#recTime').textContent = `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  const bars = $('#wave').children;
  for (let i = 0; i < bars.length; i++) {
    bars[i].style.height = `${Math.round((V.levels[i] ?? 0) * 100)}%`;
  }
  if (s >= REC_MAX_S) {
    stopRec();
    return;
  }
  V.raf = requestAnimationFrame(recFrame);
}

function endAudio() {
  if (V.raf) cancelAnimationFrame(V.raf);
  V.raf = 0;
  if (V.proc) {
    V.proc.onaudioprocess = null;
    V.proc.disconnect();
  }
  if (V.src) V.src.disconnect();
  if (V.stream) V.stream.getTracks().forEach((t) => t.stop());
  if (V.ctx) V.ctx.close().catch(() => {});
  Object.assign(V, {stream: null, ctx: null, src: null, proc: null});
}

function cancelRec() {
  endAudio();
  V.chunks = [];
  $('#box').classList.remove('rec', 'trans');
}

// ── Packing ─────────────────────────────────────────────────────────────

function flatSamples(chunks) {
  const out = new Float32Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// Shrinking averages the input samples that fall in each output sample,
// which also keeps tones above the new limit from folding back at full
// strength; growing interpolates linearly.
function resampleTo(chunks, from, to) {
  const src = flatSamples(chunks);
  const step = from / to;
  const out = new Float32Array(Math.floor(src.length / step));
  for (let i = 0; i < out.length; i++) {
    const a = i * step;
    if (step > 1) {
      const end = Math.min(src.length, Math.ceil(a + step));
      let sum = 0;
      for (let j = Math.floor(a); j < end; j++) sum += src[j];
      out[i] = sum / (end - Math.floor(a));
    } else {
      const j = Math.floor(a);
      const next = src[Math.min(j + 1, src.length - 1)];
      out[i] = src[j] + (next - src[j]) * (a - j);
    }
  }
  return out;
}

function bytesB64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
  }
  return btoa(text);
}

function wavB64(chunks, rate) {
  const n = chunks.reduce((sum, c) => sum + c.length, 0);
  const view = new DataView(new ArrayBuffer(44 + n * 2));
  const tag = (at, text) => [...text].forEach((ch, i) => view.setUint8(at + i, ch.charCodeAt(0)));
  tag(0, 'RIFF');
  view.setUint32(4, 36 + n * 2, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  tag(36, 'data');
  view.setUint32(40, n * 2, true);
  let at = 44;
  for (const c of chunks) {
    for (let i = 0; i < c.length; i++, at += 2) {
      view.setInt16(at, Math.trunc(Math.max(-1, Math.min(1, c[i])) * 32767), true);
    }
  }
  return bytesB64(new Uint8Array(view.buffer));
}

// ── Stop and transcribe ─────────────────────────────────────────────────

// The transcript joins what the box holds after one blank; "after: send"
// sends it unless a reply is still streaming, which a send would stop.
function placeTranscript(text) {
  const ta = $('#ta');
  const had = ta.value.trim();
  ta.value = had ? `${had} ${text}` : text;
  autoGrow();
  if (voiceSet().after === 'send' && !S.turn) {
    send();
    return;
  }
  ta.focus();
  toast('Revisa el texto y pulsa Enter para enviar');
}

async function stopRec() {
  if (!V.stream) return;
  const rate = V.ctx.sampleRate;
  const chunks = V.chunks;
  const ms = Date.now() - V.t0;
  endAudio();
  V.chunks = [];
  if (ms < REC_MIN_MS) {
    cancelRec();
    toast('Muy corto. Mantén pulsado mientras hablas.', 'warn');
    return;
  }
  const box = $('#box');
  box.classList.add('trans');
  V.busy = true;
  try {
    const pcm = rate === REC_RATE ? chunks : [resampleTo(chunks, rate, REC_RATE)];
    const v = voiceSet();
    const answer =
        await call('transcribe', {wav: wavB64(pcm, REC_RATE), model: v.model, lang: v.lang});
    const text = String(answer ?? '').trim();
    box.classList.remove('rec', 'trans');
    if (text)
      placeTranscript(text);
    else
      toast('No entendí nada. Intenta más cerca del micrófono.', 'warn');
  } catch (e) {
    box.classList.remove('rec', 'trans');
    toast(`No pude transcribir: ${errText(e)}`, 'bad');
  } finally {
    V.busy = false;
  }
}
