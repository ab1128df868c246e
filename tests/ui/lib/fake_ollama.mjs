// A stand-in Ollama server on loopback speaking the real API formats:
// /api/tags, /api/ps, /api/show, /api/generate, /api/chat, /api/pull and
// /api/delete. Tests shape its models and read the requests it received.
import {createServer} from 'node:http';

const GiB = 1024 ** 3;

// model_info of a llama-like model file.
export function llamaInfo({layers = 32, kvHeads = 8, heads = 32, emb = 4096, ctx = 131072} = {}) {
  return {
    'general.architecture': 'llama',
    'llama.attention.head_count': heads,
    'llama.attention.head_count_kv': kvHeads,
    'llama.block_count': layers,
    'llama.context_length': ctx,
    'llama.embedding_length': emb,
  };
}

// A model record of the fake: name, size in bytes, digest, capabilities,
// model_info and details; `spill` makes it load partly into system memory.
export function model(name, {
  size = 4 * GiB,
  digest,
  caps = ['completion'],
  info = llamaInfo(),
  family = 'llama',
  params = '8B',
  spill = false
} = {}) {
  return {
    name,
    size,
    digest: digest || `sha256:${Buffer.from(name).toString('hex').padEnd(64, '0').slice(0, 64)}`,
    caps,
    info,
    family,
    params,
    spill
  };
}

const now = () => new Date().toISOString();

// Ollama's pull records: the manifest, then for each part [total, [completed…]]
// its progress records, then verifying, writing the manifest and success.
export function pullParts(parts) {
  const out = [{status: 'pulling manifest'}];
  parts.forEach(([total, steps], i) => {
    const digest = `sha256:${String(i + 1).repeat(64)}`;
    for (const completed of steps)
      out.push({status: `pulling ${digest.slice(7, 19)}`, digest, total, completed});
  });
  out.push({status: 'verifying sha256 digest'}, {status: 'writing manifest'}, {status: 'success'});
  return out;
}

const DEFAULT_CHAT = [
  {content: 'Hola'},
  {content: ' mundo'},
  {done: {prompt_eval_count: 12, eval_count: 2, eval_duration: 2e8}},
];

export class FakeOllama {
  constructor(models = []) {
    this.models = models;
    this.loaded = [];        // names as the server writes them
    this.requests = [];      // {method, path, body}
    this.down = false;       // drop every connection without an answer
    this.failLoad = null;    // error text answered to the next loads
    this.unloadDelayMs = 0;  // an unloaded model stays listed this long
    this.chatScripts = [];   // scripts of the next streamed chats (see chat)
    this.summaryReply = null;
    this.held = [];
    this.pullScripts = [];   // scripts of the next pulls (see pull)
    this.library = {};       // name → model record a finished pull installs
    this.holdShow = false;   // /api/show waits for releaseShow() while set
    this.heldShows = [];
    this.server = createServer((req, res) => this.handle(req, res));
  }

  // Listens on `port` of 127.0.0.1 (0: any free one).
  async start(port = 0) {
    await new Promise((resolve) => this.server.listen(port, '127.0.0.1', resolve));
    this.host = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  close() {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(resolve));
  }

  find(name) { return this.models.find((m) => m.name === name); }

  paths() {
    return this.requests.map(
        (r) => `${r.method} ${r.path}${r.body && r.body.model ? ' ' + r.body.model : ''}`);
  }

  async handle(req, res) {
    if (this.down) return req.socket.destroy();
    let raw = '';
    for await (const chunk of req) raw += chunk;
    const body = raw ? JSON.parse(raw) : null;
    this.requests.push({method: req.method, path: req.url, body});
    const route = `${req.method} ${req.url}`;
    const handlers = {
      'GET /api/tags': () => this.tags(),
      'GET /api/ps': () => this.ps(),
      'POST /api/show': () => (this.holdShow ? this.holdShowReply(body, res) : this.show(body)),
      'POST /api/generate': () => this.generate(body),
      'POST /api/chat': () => this.chat(body, res),
      'POST /api/pull': () => this.pull(body, res),
      'DELETE /api/delete': () => this.remove(body),
    };
    const handler = handlers[route];
    const [status, reply] = handler ? handler() || [] : [404, '404 page not found'];
    if (status === undefined) return;  // streamed
    res.writeHead(
        status, {'Content-Type': typeof reply === 'string' ? 'text/plain' : 'application/json'});
    res.end(typeof reply === 'string' ? reply : JSON.stringify(reply));
  }

  tags() {
    return [
      200, {
        models: this.models.map((m) => ({
                                  name: m.name,
                                  model: m.name,
                                  modified_at: now(),
                                  size: m.size,
                                  digest: m.digest,
                                  details: {
                                    format: 'gguf',
                                    family: m.family,
                                    parameter_size: m.params,
                                    quantization_level: 'Q4_K_M'
                                  },
                                })),
      }
    ];
  }

  ps() {
    return [
      200, {
        models: this.loaded.map((name) => {
          const m = this.find(name);
          const size = m.size + GiB / 2;
          return {
            name,
            model: name,
            size,
            size_vram: m.spill ? Math.floor(size / 2) : size,
            digest: m.digest,
            expires_at: now()
          };
        }),
      }
    ];
  }

  notFound(name) { return [404, {error: `model '${name}' not found`}]; }

  show(body) {
    const m = this.find(body.model);
    if (!m) return this.notFound(body.model);
    return [
      200, {
        modelfile: '',
        parameters: '',
        template: '{{ .Prompt }}',
        details: {
          format: 'gguf',
          family: m.family,
          parameter_size: m.params,
          quantization_level: 'Q4_K_M'
        },
        model_info: m.info,
        capabilities: m.caps,
      }
    ];
  }

  holdShowReply(body, res) {
    this.heldShows.push({
      model: body.model,
      answer: () => {
        const [status, reply] = this.show(body);
        res.writeHead(status, {'Content-Type': 'application/json'});
        res.end(JSON.stringify(reply));
      },
    });
  }

  // Answers the held /api/show requests of the named models (all without names).
  releaseShow(names) {
    const go = this.heldShows.filter((h) => !names || names.includes(h.model));
    this.heldShows = this.heldShows.filter((h) => !go.includes(h));
    go.forEach((h) => h.answer());
  }

  generate(body) {
    const m = this.find(body.model);
    if (!m) return this.notFound(body.model);
    if (body.keep_alive === 0) {
      const drop = () => {
        this.loaded = this.loaded.filter((n) => n !== m.name);
      };
      if (this.unloadDelayMs)
        setTimeout(drop, this.unloadDelayMs);
      else
        drop();
      return [
        200, {model: m.name, created_at: now(), response: '', done: true, done_reason: 'unload'}
      ];
    }
    if (this.failLoad) return [500, {error: this.failLoad}];
    if (!this.loaded.includes(m.name)) this.loaded.push(m.name);
    return [200, {model: m.name, created_at: now(), response: '', done: true, done_reason: 'load'}];
  }

  // Streamed chats play the next script of `chatScripts` (or the default
  // two-word reply). A script is a list of steps:
  //   {thinking: 'text'} or {content: 'text'}  one record with that message
  //   {tool_calls: [...]}  one record whose message carries these tool calls
  //   {done: {...}}      the closing record, with these fields merged in
  //   {error: 'text'}    an error record as Ollama writes it mid-stream
  //   {wait: ms}         a pause
  //   {hold: true}       waits until release() is called
  //   {drop: true}       closes the connection without a closing record
  //   {status: N, body: value}  answers a plain error reply instead (first step only)
  // Replies without streaming (summaries) answer `summaryReply`: {content}
  // or {status, error}.
  chat(body, res) {
    if (!this.find(body.model)) return this.notFound(body.model);
    if (body.stream === false) return this.summary(body);
    const script = this.chatScripts.length ? this.chatScripts.shift() : DEFAULT_CHAT;
    if (script[0] && script[0].status) return [script[0].status, script[0].body];
    this.play(body.model, script, res);
  }

  summary(body) {
    const r = this.summaryReply || {content: 'Resumen.'};
    if (r.status) return [r.status, {error: r.error}];
    return [
      200, {
        model: body.model,
        created_at: now(),
        message: {role: 'assistant', content: r.content},
        done: true,
        prompt_eval_count: 10,
        eval_count: 3,
        eval_duration: 1e8
      }
    ];
  }

  // Resolves every step that waits on {hold: true}.
  release() {
    const waiting = this.held;
    this.held = [];
    waiting.forEach((resolve) => resolve());
  }

  async play(name, script, res) {
    res.writeHead(200, {'Content-Type': 'application/x-ndjson'});
    const record = (fields) => res.write(JSON.stringify({model: name, created_at: now(), ...fields}) + '\n');
    for (const step of script) {
      if (res.destroyed) return;
      if (step.wait) await new Promise((r) => setTimeout(r, step.wait));
      else if (step.hold) await new Promise((r) => this.held.push(r));
      else if (step.drop) return res.socket.destroy();
      else if (step.error !== undefined) record({error: step.error});
      else if (step.done) {
        record({message: {role: 'assistant', content: ''}, done: true, done_reason: 'stop', ...step.done});
      } else {
        const message = {role: 'assistant', content: step.content || ''};
        if (step.thinking !== undefined) message.thinking = step.thinking;
        if (step.tool_calls !== undefined) message.tool_calls = step.tool_calls;
        record({message, done: false});
      }
    }
    res.end();
  }

  // Pulls play the next script of `pullScripts` (default: a small model
  // that ends in success). A script is a list of records written as they
  // stand (see pullParts), plus the steps {wait}, {hold}, and
  // {status: N, body} (first step only) as in chat. A pull that reaches
  // {status: 'success'} installs the model of `library` with that name.
  pull(body, res) {
    const script = this.pullScripts.length ? this.pullScripts.shift() : pullParts([[1e6, [1e6]]]);
    if (script[0] && typeof script[0].status === 'number') return [script[0].status, script[0].body];
    this.playPull(body.model, script, res);
  }

  async playPull(name, script, res) {
    res.writeHead(200, {'Content-Type': 'application/x-ndjson'});
    for (const step of script) {
      if (res.destroyed) return;
      if (step.wait) await new Promise((r) => setTimeout(r, step.wait));
      else if (step.hold) await new Promise((r) => this.held.push(r));
      else {
        if (step.status === 'success' && this.library[name]) this.models.push(this.library[name]);
        res.write(JSON.stringify(step) + '\n');
      }
    }
    res.end();
  }

  remove(body) {
    const m = this.find(body.model);
    if (!m) return this.notFound(body.model);
    this.models = this.models.filter((x) => x !== m);
    this.loaded = this.loaded.filter((n) => n !== m.name);
    return [200, ''];
  }
}
