// Dictation through a real bridge: a stubbed microphone (a steady tone from
// the page's own audio stack, or a refusal), a fake whisper-cli in the speech
// folder and loopback servers for the engine and model downloads.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {access, chmod, mkdir, mkdtemp, readFile, rm, writeFile} from 'node:fs/promises';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {
  launchBrowser,
  screenshot,
  startedUp,
  toasts,
  toastText,
  until,
  waitForStored,
  withApp,
} from './lib/page.mjs';

const MIC_DENIED =
    'No tengo permiso para usar el micrófono. Revísalo en la configuración de sonido del sistema.';
const MODELS = [model('llama3.2:latest', {size: 1024 ** 3})];
const MiB = 1048576;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

// ── Fixtures ────────────────────────────────────────────────────────────

// Runs in the page before its scripts: getUserMedia answers a 440 Hz tone at
// half scale made by the page's own audio stack, or refuses. With
// `ignoreRate` the audio context behaves like a web view that does not
// honour the requested sample rate.
function fakeMic({ignoreRate = false} = {}) {
  const Real = window.AudioContext;
  window.__mic = {asked: [], deny: false, tracks: []};
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    window.__mic.asked.push(constraints);
    if (window.__mic.deny) throw new DOMException('Permission denied', 'NotAllowedError');
    const ctx = new Real();
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    gain.gain.value = 0.5;
    osc.frequency.value = 440;
    const dest = ctx.createMediaStreamDestination();
    osc.connect(gain).connect(dest);
    osc.start();
    window.__mic.tracks.push(...dest.stream.getTracks());
    return dest.stream;
  };
  if (ignoreRate) {
    window.AudioContext = class extends Real {
      constructor() {
        super();
        window.__mic.rate = this.sampleRate;
      }
    };
  }
}
const micScript = (opts = {}) => ({content: `(${fakeMic})(${JSON.stringify(opts)})`});

// A whisper-cli in the speech folder whose outcome the test sets through
// files: `out` (standard output), `err` (error output), `code` (exit code);
// while `hold` exists it waits.
async function installEngine(app, {withModel = true} = {}) {
  const voz = app.dataFile('voz');
  const ctl = join(voz, 'ctl');
  await mkdir(join(voz, 'bin'), {recursive: true});
  await mkdir(ctl, {recursive: true});
  const engine = join(voz, 'bin', 'whisper-cli');
  await writeFile(engine, `#!/bin/sh
while [ -f '${ctl}/hold' ]; do sleep 0.05; done
[ -f '${ctl}/out' ] && cat '${ctl}/out'
[ -f '${ctl}/err' ] && cat '${ctl}/err' >&2
exit $(cat '${ctl}/code' 2>/dev/null || echo 0)
`);
  await chmod(engine, 0o755);
  if (withModel) await writeFile(join(voz, 'ggml-base.bin'), 'modelo');
  const set = async (name, text) => {
    if (text === null)
      await rm(join(ctl, name), {force: true});
    else
      await writeFile(join(ctl, name), text);
  };
  await set('out', ' Hola mundo \n');
  return set;
}

// Records the arguments of every call of the given command.
function spyOn(app, cmd) {
  const seen = [];
  const call = app.bridge.call.bind(app.bridge);
  app.bridge.call = (name, args) => {
    if (name === cmd) seen.push(args);
    return call(name, args);
  };
  return seen;
}

// Runs fn with the app open on llama3.2 and a fake microphone.
function withVoice({voice, init = micScript(), bridgeArgs, ...rest}, fn) {
  const settings = {lastModel: 'llama3.2', ...(voice ? {voice} : {})};
  return withApp({
    browser,
    settings,
    models: MODELS,
    loaded: [MODELS[0].name],
    init,
    bridgeArgs,
    ...rest,
  }, async (app) => {
    await startedUp(app.page);
    app.transcribes = spyOn(app, 'transcribe');
    return fn(app);
  });
}

const boxClass = (page) => page.getAttribute('#box', 'class');
const recording = (page) => page.waitForSelector('#box.rec:not(.trans)');
const idle = (page) => page.waitForFunction(
    () => !$('#box').classList.contains('rec') && !$('#box').classList.contains('trans'));
// Waits until the recording has run past one second and the timer shows it.
const pastOneSecond = (page) =>
    page.waitForFunction(() => V.stream && /^0:0[1-9]$/.test($('#recTime').textContent));


function readWav(b64) {
  const buf = Buffer.from(b64, 'base64');
  const samples = new Int16Array(buf.length > 44 ? (buf.length - 44) / 2 : 0);
  for (let i = 0; i < samples.length; i++) samples[i] = buf.readInt16LE(44 + 2 * i);
  return {
    bytes: buf.length,
    riff: buf.toString('latin1', 0, 4),
    riffSize: buf.readUInt32LE(4),
    wave: buf.toString('latin1', 8, 16),
    fmtSize: buf.readUInt32LE(16),
    format: buf.readUInt16LE(20),
    channels: buf.readUInt16LE(22),
    rate: buf.readUInt32LE(24),
    byteRate: buf.readUInt32LE(28),
    align: buf.readUInt16LE(32),
    bits: buf.readUInt16LE(34),
    data: buf.toString('latin1', 36, 40),
    dataSize: buf.readUInt32LE(40),
    samples,
  };
}

function assertWavHeader(w) {
  assert.deepEqual(
      {
        riff: w.riff,
        riffSize: w.riffSize,
        wave: w.wave,
        fmtSize: w.fmtSize,
        format: w.format,
        channels: w.channels,
        rate: w.rate,
        byteRate: w.byteRate,
        align: w.align,
        bits: w.bits,
        data: w.data,
        dataSize: w.dataSize,
      },
      {
        riff: 'RIFF',
        riffSize: 36 + w.samples.length * 2,
        wave: 'WAVEfmt ',
        fmtSize: 16,
        format: 1,
        channels: 1,
        rate: 16000,
        byteRate: 32000,
        align: 2,
        bits: 16,
        data: 'data',
        dataSize: w.samples.length * 2,
      });
  assert.equal(w.bytes, 44 + w.dataSize);
}

const peak = (samples) => samples.reduce((m, s) => Math.max(m, Math.abs(s)), 0);

// Records for a little over a second with the mouse and ends it with a
// second press of the microphone.
async function dictate(page) {
  await page.click('#mic');
  await recording(page);
  await pastOneSecond(page);
  await page.click('#mic');
}

// ── Recording ───────────────────────────────────────────────────────────

describe('recording', () => {
  test('a recording becomes an exact 16 kHz mono WAV and lands for review', async () => {
    await withVoice({voice: {model: 'base', lang: 'pt', after: 'review'}}, async (app) => {
      const {page} = app;
      await installEngine(app);
      await page.fill('#ta', '  Ya escrito  ');
      await page.click('#mic');
      await recording(page);
      assert.deepEqual(
          await page.evaluate(() => window.__mic.asked),
          [{audio: {echoCancellation: true, noiseSuppression: true}}]);
      // The level display: 46 bars driven by the tone, not the idle animation.
      await page.waitForFunction(() => $('#wave').lastElementChild.style.height === '100%');
      assert.equal(await page.$$eval('#wave > *', (bars) => bars.length), 46);
      assert.equal(await page.$eval('#wave > *', (b) => getComputedStyle(b).animationName), 'none');
      // The button that ends the recording stays within reach.
      assert.ok(await page.isVisible('#mic'));
      assert.ok(await page.isVisible('#recDone'));
      await pastOneSecond(page);
      await screenshot(page, 'voice-recording.png');
      await page.click('#mic');
      assert.equal(await toastText(page), 'Revisa el texto y pulsa Enter para enviar');
      assert.equal(await page.inputValue('#ta'), 'Ya escrito Hola mundo');
      assert.equal(await boxClass(page), 'box');
      assert.ok(
          await page.evaluate(() => window.__mic.tracks.every((t) => t.readyState === 'ended')));

      assert.equal(app.transcribes.length, 1);
      const {wav, model, lang} = app.transcribes[0];
      assert.deepEqual({model, lang}, {model: 'base', lang: 'pt'});
      const w = readWav(wav);
      assertWavHeader(w);
      // Whole 4096-sample blocks, over a second of them, at half scale.
      assert.equal(w.samples.length % 4096, 0);
      assert.ok(w.samples.length >= 16000, `${w.samples.length} samples`);
      assert.ok(Math.abs(peak(w.samples) - 16383) < 1640, `peak ${peak(w.samples)}`);
      assert.equal(app.ollama.requests.filter((r) => r.path === '/api/chat').length, 0);
      assert.deepEqual(app.errors, []);
    });
  });

  test('a web view that ignores the 16 kHz request is resampled to 16 kHz', async () => {
    await withVoice(
        {init: micScript({ignoreRate: true}), voice: {after: 'review'}},
        async (app) => {
      const {page} = app;
      await installEngine(app);
      await dictate(page);
      await idle(page);
      const rate = await page.evaluate(() => window.__mic.rate);
      assert.notEqual(rate, 16000);
      const w = readWav(app.transcribes[0].wav);
      assertWavHeader(w);
      // Exactly what whole blocks at the context's rate come to at 16 kHz.
      const blocks = Math.round((w.samples.length * rate) / 16000 / 4096);
      assert.equal(w.samples.length, Math.floor((blocks * 4096) / (rate / 16000)));
      assert.ok(Math.abs(peak(w.samples) - 16383) < 1640, `peak ${peak(w.samples)}`);
    });
  });

  test('packing: clamping, truncation toward zero and resampling', async () => {
    await withVoice({}, async (app) => {
      const out = await app.page.evaluate(() => {
        const b64 = wavB64(
            [
              new Float32Array([-1, 1, 0.5, -0.5, 2, -2, 0.00001]),
              new Float32Array([-0.99999, NaN])
            ],
            16000);
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const view = new DataView(bytes.buffer);
        const samples = [];
        for (let at = 44; at < bytes.length; at += 2) samples.push(view.getInt16(at, true));
        const tone =
            new Float32Array(4800).map((_, i) => Math.sin((2 * Math.PI * 1000 * i) / 48000));
        const down = resampleTo([new Float32Array(4800).fill(0.25)], 48000, 16000);
        const toneDown = resampleTo([tone], 48000, 16000);
        const up = resampleTo([new Float32Array([0, 1])], 8000, 16000);
        return {
          samples,
          down: [down.length, Math.min(...down), Math.max(...down)],
          toneDown: toneDown.length,
          up: [...up]
        };
      });
      assert.deepEqual(out.samples, [-32767, 32767, 16383, -16383, 32767, -32767, 0, -32766, 0]);
      assert.deepEqual(out.down, [1600, 0.25, 0.25]);
      assert.equal(out.toneDown, 1600);
      assert.deepEqual(out.up, [0, 0.5, 1, 1]);
    });
  });
});

// ── Transcript placement and failures ───────────────────────────────────

describe('transcript', () => {
  test('"after: send" sends at once, but not over a reply that is streaming', async () => {
    await withVoice({}, async (app) => {
      const {page} = app;
      const set = await installEngine(app);
      await dictate(page);
      await until(() => app.ollama.requests.some((r) => r.path === '/api/chat'));
      const chat = app.ollama.requests.find((r) => r.path === '/api/chat');
      assert.equal(chat.body.messages.at(-1).content, 'Hola mundo');
      await page.waitForFunction(() => !S.streamId);

      // A reply that keeps streaming while the next transcript arrives.
      app.ollama.chatScripts.push([{content: 'Largo'}, {hold: true}, {done: {}}]);
      await page.fill('#ta', 'Cuéntame algo');
      await page.press('#ta', 'Enter');
      await page.waitForFunction(() => S.streamId);
      await set('out', 'Y otra cosa\n');
      const cancels = spyOn(app, 'cancel');
      await dictate(page);
      assert.equal(await toastText(page), 'Revisa el texto y pulsa Enter para enviar');
      assert.equal(await page.inputValue('#ta'), 'Y otra cosa');
      assert.ok(await page.evaluate(() => S.streamId));
      assert.deepEqual(cancels, []);
      app.ollama.release();
      await page.waitForFunction(() => !S.streamId);
    });
  });

  test('empty transcripts and a failing engine, with and without output', async () => {
    await withVoice({voice: {after: 'review'}}, async (app) => {
      const {page} = app;
      const set = await installEngine(app);
      await page.fill('#ta', 'Se queda');
      const cases = [
        {out: '[BLANK_AUDIO]\n', toast: 'No entendí nada. Intenta más cerca del micrófono.'},
        {
          out: null,
          err: 'cargando\nerror: modelo dañado\n',
          code: '3',
          toast: 'No pude transcribir: error: modelo dañado'
        },
        {out: null, err: null, code: '1', toast: 'No pude transcribir: Falló el dictado'},
      ];
      for (const c of cases) {
        await set('out', c.out);
        await set('err', c.err ?? null);
        await set('code', c.code ?? null);
        await toasts(page);  // only the toasts from here on
        await dictate(page);
        await idle(page);
        await page.waitForFunction(() => !V.busy);
        assert.deepEqual(await toasts(page), [[c.toast, c.code ? 'bad' : 'warn']], c.toast);
        assert.equal(await page.inputValue('#ta'), 'Se queda');
      }
      assert.equal(app.transcribes.length, 3);
    });
  });

  test('inert while transcribing: no second recording, no shortcut', async () => {
    await withVoice({voice: {after: 'review'}}, async (app) => {
      const {page} = app;
      const set = await installEngine(app);
      await set('hold', '');
      await dictate(page);
      await page.waitForSelector('#box.rec.trans');
      assert.ok(await page.isVisible('.trtxt'));
      assert.ok(!(await page.isVisible('#mic')));
      await page.evaluate(() => micClick());
      await page.keyboard.down('Control');
      await page.keyboard.press('Space');
      await page.keyboard.up('Control');
      await set('hold', null);
      await idle(page);
      assert.equal(await page.evaluate(() => window.__mic.asked.length), 1);
      assert.equal(app.transcribes.length, 1);
    });
  });
});

// ── Push-to-talk, cancelling and refusals ───────────────────────────────

describe('push-to-talk and cancelling', () => {
  test('Ctrl+Space: held records and letting go transcribes; repeats and short taps', async () => {
    await withVoice({voice: {after: 'review'}}, async (app) => {
      const {page} = app;
      const kb = page.keyboard;
      await installEngine(app);
      // Held: a key repeat neither stops nor restarts it; letting go ends it.
      await kb.down('Control');
      await kb.down('Space');
      await recording(page);
      await kb.down('Space');
      await pastOneSecond(page);
      await kb.up('Space');
      await kb.up('Control');
      await page.waitForFunction(() => $('#ta').value === 'Hola mundo');
      assert.equal(await page.evaluate(() => window.__mic.asked.length), 1);

      // A tap keeps recording; the next press ends it.
      await page.fill('#ta', '');
      await kb.press('Control+Space');
      await recording(page);
      await pastOneSecond(page);
      assert.match(await boxClass(page), /\brec\b/);
      await kb.press('Control+Space');
      await page.waitForFunction(() => $('#ta').value === 'Hola mundo');
      assert.equal(app.transcribes.length, 2);

      // Never inside an input-method composition.
      const handled = await page.evaluate(() => {
        const e = new KeyboardEvent(
            'keydown',
            {key: ' ', code: 'Space', ctrlKey: true, isComposing: true, cancelable: true});
        window.dispatchEvent(e);
        return {prevented: e.defaultPrevented, held: V.held, starting: V.starting};
      });
      assert.deepEqual(handled, {prevented: false, held: false, starting: false});
      assert.equal(await page.evaluate(() => window.__mic.asked.length), 2);
    });
  });

  test('a recording stops by itself at 2:00 and is transcribed', async () => {
    await withVoice({clock: true, voice: {after: 'review'}}, async (app) => {
      const {page} = app;
      await installEngine(app);
      await page.click('#mic');
      await recording(page);
      await pastOneSecond(page);
      // To 120.3 s after the start: the first frame past 2:00 ends it.
      const left = await page.evaluate(() => 120300 - (Date.now() - V.t0));
      await page.clock.fastForward(left);
      await page.waitForFunction(() => $('#ta').value === 'Hola mundo');
      assert.equal(await page.textContent('#recTime'), '2:00');
      assert.equal(app.transcribes.length, 1);
    });
  });

  test('cancel, Escape, too short, and a refused microphone', async () => {
    await withVoice({}, async (app) => {
      const {page} = app;
      await installEngine(app);
      await page.fill('#ta', 'Intacto');
      await page.click('#mic');
      await recording(page);
      await page.click('#recCancel');
      await idle(page);

      // Escape cancels the recording, and only it: the reply keeps running.
      app.ollama.chatScripts.push([{content: 'Largo'}, {hold: true}, {done: {}}]);
      await page.press('#ta', 'Enter');
      await page.waitForFunction(() => S.streamId);
      await page.click('#mic');
      await recording(page);
      await page.keyboard.press('Escape');
      await idle(page);
      assert.ok(await page.evaluate(() => S.streamId));
      app.ollama.release();
      await page.waitForFunction(() => !S.streamId);

      // A second press well under 0.6 s.
      await page.evaluate(async () => {
        await micClick();
        await micClick();
      });
      assert.equal(await toastText(page), 'Muy corto. Mantén pulsado mientras hablas.');
      await idle(page);

      await page.evaluate(() => {
        window.__mic.deny = true;
      });
      await toasts(page);  // only the toasts from here on
      await page.click('#mic');
      assert.deepEqual(await toasts(page, 1), [[MIC_DENIED, 'bad']]);
      assert.equal(await boxClass(page), 'box');

      assert.equal(app.transcribes.length, 0);
      assert.ok(
          await page.evaluate(() => window.__mic.tracks.every((t) => t.readyState === 'ended')));
      assert.equal(await page.evaluate(() => V.chunks.length), 0);
    });
  });
});

// ── First-use download ──────────────────────────────────────────────────

// Loopback download server. A file may be served with or without its
// length, answered 404, or held after `stallAt` bytes until release(path).
class FileServer {
  constructor() {
    this.files = new Map();
    this.gates = new Map();
    this.server = createServer((req, res) => this.answer(req, res));
  }
  async start() {
    await new Promise((r) => this.server.listen(0, '127.0.0.1', r));
    this.base = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }
  serve(path, body, {length = true, stallAt = null, status = 200} = {}) {
    this.files.set(path, {body, length, stallAt, status});
    if (stallAt !== null) {
      let open;
      const gate = new Promise((r) => (open = r));
      this.gates.set(path, {gate, open});
    }
  }
  release(path) { this.gates.get(path).open(); }
  async answer(req, res) {
    const f = this.files.get(req.url);
    if (!f || f.status !== 200) return res.writeHead(f ? f.status : 404).end();
    res.writeHead(200, f.length ? {'Content-Length': f.body.length} : {});
    if (f.stallAt === null) return res.end(f.body);
    res.write(f.body.subarray(0, f.stallAt));
    await this.gates.get(req.url).gate;
    // The rest trickles, so a cancel is seen at the next chunk.
    for (let at = f.stallAt; at < f.body.length && !res.destroyed; at += 65536) {
      res.write(f.body.subarray(at, at + 65536));
      await new Promise((r) => setTimeout(r, 5));
    }
    res.end();
  }
  close() {
    this.server.closeAllConnections();
    return new Promise((r) => this.server.close(r));
  }
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// A gzipped tar holding a whisper-cli, as a Linux engine download might be.
async function engineArchive() {
  const dir = await mkdtemp(join(tmpdir(), 'tovira-engine-'));
  await mkdir(join(dir, 'build', 'bin'), {recursive: true});
  await writeFile(join(dir, 'build', 'bin', 'whisper-cli'), '#!/bin/sh\necho Hola\n');
  execFileSync('tar', ['-czf', join(dir, 'engine.tar.gz'), '-C', dir, 'build']);
  const bytes = await readFile(join(dir, 'engine.tar.gz'));
  await rm(dir, {recursive: true, force: true});
  return bytes;
}

const exists = (file) => access(file).then(() => true, () => false);

// Keeps every text the progress label shows.
function watchProgress(page) {
  return page.evaluate(() => {
    window.__prog = [];
    new MutationObserver(() => window.__prog.push($('#vozPTxt').textContent))
        .observe($('#vozPTxt'), {childList: true, characterData: true, subtree: true});
  });
}

describe('first-use download', () => {
  let files;
  before(async () => {
    files = await new FileServer().start();
  });
  after(() => files.close());

  const downloadArgs = (prefix, sums = {}) =>
      ['--whisper-engine-url',
       `${files.base}/${prefix}/linux/engine.tar.gz`,
       '--whisper-model-url',
       `${files.base}/${prefix}/models/`,
       ...Object.entries(sums).flatMap(([f, s]) => ['--whisper-checksum', `${f}=${s}`]),
  ];

  test('engine and model with progress; a dismissed download toasts but stays quiet', async () => {
    const engine = await engineArchive();
    const modelBytes = Buffer.alloc(3 * MiB, 7);
    files.serve('/a/linux/engine.tar.gz', engine);
    files.serve('/a/models/ggml-base.bin', modelBytes, {stallAt: MiB});
    await withVoice({
      bridgeArgs:
          downloadArgs('a', {'motor.zip': sha256(engine), 'ggml-base.bin': sha256(modelBytes)}),
    }, async (app) => {
      const {page} = app;
      const gets = spyOn(app, 'whisper_get');
      await page.click('#mic');
      await page.waitForSelector('#dlgVoz.show');
      assert.equal(await page.textContent('#vozDlgModel'), 'Whisper Base · Hugging Face · 148 MB');
      assert.equal(await page.textContent('#vozYes'), 'Descargar 148 MB');
      assert.ok(!(await page.isVisible('#vozProg')));
      await screenshot(page, 'voice-dialog.png');
      await watchProgress(page);
      await page.click('#vozYes');
      await page.waitForFunction(() => $('#vozPTxt').textContent.startsWith('Modelo de voz'));
      assert.equal(await page.textContent('#vozPTxt'), 'Modelo de voz · 1 MB de 3 MB');
      assert.match(await page.textContent('#vozPN'), /^(1[7-9]|2\d|3[0-3]) %$/);
      // The engine's address says nothing of "whisper-bin", yet it is the engine.
      const seen = await page.evaluate(() => window.__prog);
      assert.ok(seen.includes('Motor · 0 MB de 0 MB'), seen.join(' | '));
      assert.ok(await page.isDisabled('#vozYes'));

      // Dismissed, then the microphone again: the running download is shown,
      // never offered twice.
      await page.keyboard.press('Escape');
      await page.waitForSelector('#dlgVoz:not(.show)');
      await page.click('#mic');
      await page.waitForSelector('#dlgVoz.show');
      assert.ok(await page.isVisible('#vozProg'));
      assert.ok(await page.isDisabled('#vozYes'));
      assert.equal(await page.textContent('#vozPTxt'), 'Modelo de voz · 1 MB de 3 MB');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#dlgVoz:not(.show)');

      files.release('/a/models/ggml-base.bin');
      assert.equal(await toastText(page), 'Dictado listo. Funciona sin internet.');
      assert.equal(gets.length, 1);
      assert.equal(await page.evaluate(() => window.__mic.asked.length), 0);
      assert.equal(await boxClass(page), 'box');
      assert.ok(await exists(app.dataFile('voz/ggml-base.bin')));

      // Everything is present now: the microphone records straight away.
      await page.click('#mic');
      await recording(page);
      await page.click('#recCancel');
    });
  });

  test('failed downloads keep the dialog; "Ahora no" cancels quietly', async () => {
    const good = Buffer.alloc(MiB, 3);
    files.serve('/b/models/ggml-small.bin', good);
    // No engine address: the engine cannot be fetched for this system.
    await withVoice({
      voice: {model: 'small'},
      bridgeArgs: [
        '--whisper-model-url', `${files.base}/b/models/`, '--whisper-checksum',
        `ggml-small.bin=${sha256(Buffer.from('otro'))}`
      ],
    }, async (app) => {
      const {page} = app;
      const gets = spyOn(app, 'whisper_get');
      await installEngine(app, {withModel: false});
      await page.click('#mic');
      await page.waitForSelector('#dlgVoz.show');
      assert.equal(await page.textContent('#vozDlgModel'), 'Whisper Small · Hugging Face · 488 MB');
      assert.equal(await page.textContent('#vozYes'), 'Descargar 488 MB');

      // The whole file arrives but does not match its checksum.
      await toasts(page);  // only the toasts from here on
      await page.click('#vozYes');
      assert.deepEqual(
          await toasts(page, 1),
          [['No pude descargar: La descarga no coincide con la esperada', 'bad']]);
      assert.ok(await page.isVisible('#dlgVoz.show'));
      assert.ok(await page.isEnabled('#vozYes'));

      // A missing file on the server.
      await page.evaluate(() => {
        S.set.voice.model = 'base';
        openVoiceDialog({engine: true});
      });
      files.serve('/b/models/ggml-base.bin', Buffer.alloc(0), {status: 404});
      await toasts(page);  // only the toasts from here on
      await page.click('#vozYes');
      assert.deepEqual(
          await toasts(page, 1),
          [['No pude descargar: La descarga falló (HTTP 404)', 'bad']]);

      // "Ahora no" in the middle of a download of unknown length: cancelled,
      // silently, nothing left behind.
      files.serve(
          '/b/models/ggml-base.bin', Buffer.alloc(3 * MiB, 5), {length: false, stallAt: MiB});
      await toasts(page);  // only the toasts from here on
      const ended = new Promise((resolve) => {
        const call = app.bridge.call.bind(app.bridge);
        app.bridge.call = (name, args) => {
          const p = call(name, args);
          if (name === 'whisper_get') p.catch((e) => resolve(e));
          return p;
        };
      });
      await page.click('#vozYes');
      await page.waitForFunction(() => $('#vozPTxt').textContent.startsWith('Modelo de voz'));
      assert.equal(await page.textContent('#vozPTxt'), 'Modelo de voz · 1 MB');
      assert.equal(await page.textContent('#vozPN'), '0 %');
      assert.equal(await page.$eval('#vozPB', (b) => b.style.width), '0%');
      await page.click('#vozNo');
      await page.waitForSelector('#dlgVoz:not(.show)');
      files.release('/b/models/ggml-base.bin');
      assert.equal(await ended, 'Cancelado');
      await page.waitForFunction(() => !voiceDownloadId);
      assert.deepEqual(await toasts(page), []);
      assert.ok(!(await exists(app.dataFile('voz/ggml-base.part'))));
      assert.ok(!(await exists(app.dataFile('voz/ggml-base.bin'))));
      assert.equal(gets.length, 3);
    });
  });
});

// ── Status and the pane ─────────────────────────────────────────────────

describe('pane "voz"', () => {
  test('status texts, the download offer and the stored settings', async () => {
    await withVoice({bridgeArgs: ['--whisper-model-url', 'http://127.0.0.1:9/']}, async (app) => {
      const {page} = app;
      await page.evaluate(() => openSettings('voz'));
      await page.waitForFunction(() => $('#vozState').textContent !== 'Revisando…');
      assert.equal(
          await page.textContent('#vozState'),
          'Falta descargar el motor y el modelo Base (148 MB)');
      assert.ok(await page.isVisible('#vozGet'));
      assert.deepEqual(
          await page.$$eval('#vozModel .on, #vozAfter .on', (b) => b.map((x) => x.dataset.v)),
          ['base', 'send']);
      assert.equal(await page.inputValue('#vozLang'), 'es');

      await installEngine(app);
      await page.click('#vozModel [data-v="small"]');
      await page.waitForFunction(() => $('#vozState').textContent.includes('Small'));
      assert.equal(await page.textContent('#vozState'), 'Falta descargar el modelo Small (488 MB)');
      await page.click('#vozAfter [data-v="review"]');
      await page.selectOption('#vozLang', 'en');
      const stored = await waitForStored(app, 'ajustes.json', (s) => s.voice?.lang === 'en');
      assert.deepEqual(stored.voice, {model: 'small', lang: 'en', after: 'review'});
      assert.deepEqual(
          await page.$$eval('#vozModel .on, #vozAfter .on', (b) => b.map((x) => x.dataset.v)),
          ['small', 'review']);

      await page.click('#vozModel [data-v="base"]');
      await page.waitForFunction(() => $('#vozState').textContent.endsWith('instalado'));
      assert.equal(await page.textContent('#vozState'), 'whisper.cpp · modelo Base instalado');
      assert.ok(!(await page.isVisible('#vozGet')));

      // A status query that fails counts as nothing installed.
      await page.evaluate(() => closeSettings());
      const call = app.bridge.call.bind(app.bridge);
      app.bridge.call = (name, args) =>
          (name === 'whisper_status' ? Promise.reject('roto') : call(name, args));
      await page.click('#mic');
      await page.waitForSelector('#dlgVoz.show');
      assert.equal(await page.textContent('#vozYes'), 'Descargar 148 MB');
      assert.equal(
          await page.textContent('#dlgVoz .facts > :nth-child(2)'),
          'whisper.cpp · programa whisper-cli');
      assert.equal(await page.evaluate(() => window.__mic.asked.length), 0);
    });
  });
});
