// Stand-in cloud providers on loopback speaking the OpenAI-compatible
// formats: a model list at /models and streamed chat completions at
// /chat/completions as server-sent events ("chat.completion.chunk" records,
// a closing usage chunk with empty choices, then "data: [DONE]"), with the
// rate-limit headers real providers send. One server serves all eight
// providers; the bridge's --route sends each allowed address prefix to its
// own path here. Tests script each provider's next replies and read the
// requests it received.
import {createServer} from 'node:http';

// The allowed address prefixes of the relay, by provider id.
export const PROVIDER_PREFIXES = {
  groq: 'https://api.groq.com/',
  google: 'https://generativelanguage.googleapis.com/',
  nvidia: 'https://integrate.api.nvidia.com/',
  github: 'https://models.github.ai/',
  openrouter: 'https://openrouter.ai/',
  mistral: 'https://api.mistral.ai/',
  cloudflare: 'https://api.cloudflare.com/',
  ollama: 'https://ollama.com/',
};

// The model each provider lists by default: its first preference.
const DEFAULT_MODELS = {
  groq: ['openai/gpt-oss-120b', 'llama-3.3-70b-versatile'],
  google: ['models/gemini-2.5-flash-lite', 'models/gemini-2.5-flash'],
  nvidia: ['meta/llama-3.3-70b-instruct'],
  github: ['openai/gpt-4.1-mini'],
  openrouter: ['openai/gpt-oss-120b:free'],
  mistral: ['mistral-small-latest'],
  cloudflare: ['@cf/meta/llama-3.3-70b-instruct-fp8-fast'],
  ollama: ['gpt-oss:120b'],
};

const RATE_HEADERS = {
  'x-ratelimit-remaining-requests': '99',
  'x-ratelimit-limit-requests': '100',
  'x-ratelimit-reset-requests': '2m59.56s',
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function chunk(model, delta, finish = null) {
  return {
    id: 'chatcmpl-fake',
    object: 'chat.completion.chunk',
    created: 1765670400,
    model,
    choices: [{index: 0, delta, finish_reason: finish}],
  };
}

export class FakeProviders {
  constructor() {
    this.requests = [];    // {provider, method, path, auth, headers, body}
    this.scripts = {};     // provider id → list of the next chat replies
    this.lists = {};       // provider id → the model-list reply (any JSON)
    this.listStatus = {};  // provider id → an error status for the model list
    this.listGate = null;  // a promise: model lists wait for it to settle
    this.held = [];        // open streams of `hold` steps, released by release()
    this.server = createServer((req, res) => this.handle(req, res));
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.base = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  close() {
    this.release();
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(resolve));
  }

  // The bridge's --route values: each provider's prefix to its path here.
  routes() {
    return Object.entries(PROVIDER_PREFIXES).map(([id, prefix]) => `${prefix}=${this.base}/${id}/`);
  }

  // Queues the next chat replies of a provider. A step is an object:
  //   {text: ['Ho', 'la'], reasoning: [...], usage: {...} | null, headers}
  //   {status: 429, message: 'text' | body: any, headers}    an error reply
  //   {text: [...], drop: true}      the connection dies after the text
  //   {text: [...], errorEvent: {error: {...}}}   an error event mid-stream
  //   {delayMs: N, ...}              the first byte comes N ms late
  //   {hold: true, text: [...]}      sends the text, then waits for release()
  script(provider, ...steps) {
    (this.scripts[provider] ||= []).push(...steps);
    return this;
  }

  chats(provider) {
    return this.requests.filter(
        (r) => (!provider || r.provider === provider) && r.path.endsWith('/chat/completions'));
  }

  release() {
    for (const res of this.held.splice(0))
      if (!res.writableEnded) res.end('data: [DONE]\n\n');
  }

  async handle(req, res) {
    const body = await new Promise((resolve) => {
      let text = '';
      req.on('data', (c) => (text += c));
      req.on('end', () => resolve(text));
    });
    const [, provider, ...rest] = new URL(req.url, this.base).pathname.split('/');
    const path = '/' + rest.join('/');
    let parsed = null;
    try {
      parsed = body ? JSON.parse(body) : null;
    } catch {
      parsed = body;
    }
    this.requests.push({
      provider,
      method: req.method,
      path,
      auth: req.headers.authorization || '',
      headers: req.headers,
      body: parsed
    });
    if (path.endsWith('/chat/completions')) return this.chat(provider, parsed, res);
    if (path.endsWith('/models')) return this.modelList(provider, res);
    res.writeHead(404, {'Content-Type': 'application/json'});
    res.end(JSON.stringify({error: {message: 'not found'}}));
  }

  async modelList(provider, res) {
    if (this.listGate) await this.listGate;
    const status = this.listStatus[provider];
    if (status) {
      res.writeHead(status, {'Content-Type': 'application/json'});
      return res.end(JSON.stringify({error: {message: `list failed ${status}`}}));
    }
    const reply = this.lists[provider] ?? {
      object: 'list',
      data: (DEFAULT_MODELS[provider] || []).map((id) => ({id, object: 'model'}))
    };
    res.writeHead(200, {'Content-Type': 'application/json'});
    res.end(JSON.stringify(reply));
  }

  async chat(provider, body, res) {
    const step = (this.scripts[provider] || []).shift() || {};
    if (step.delayMs) await sleep(step.delayMs);
    const headers = {...RATE_HEADERS, ...(step.headers || {})};
    for (const k of Object.keys(headers))
      if (headers[k] === null) delete headers[k];
    if (step.status) {
      res.writeHead(step.status, {...headers, 'Content-Type': 'application/json'});
      const out = step.body !== undefined ? step.body : {error: {message: step.message || 'fail'}};
      return res.end(typeof out === 'string' ? out : JSON.stringify(out));
    }
    res.writeHead(
        200, {...headers, 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache'});
    const model = (body && body.model) || '';
    const send = (obj) => res.write(`data: ${JSON.stringify(obj)}\n\n`);
    send(chunk(model, {role: 'assistant', content: ''}));
    for (const r of step.reasoning || []) send(chunk(model, {reasoning: r}));
    const text = step.text || ['Hola', ' desde ', provider];
    for (const t of text) send(chunk(model, {content: t}));
    if (step.drop) {
      await sleep(50);
      return res.socket.destroy();
    }
    if (step.errorEvent) {
      res.write(`data: ${JSON.stringify(step.errorEvent)}\n\n`);
      return res.end();
    }
    if (step.hold) {
      // Empty chunks keep arriving, as from a model still thinking, so a
      // cancelled stream notices at its next chunk.
      const timer = setInterval(() => res.writableEnded || send(chunk(model, {})), 150);
      res.on('close', () => clearInterval(timer));
      this.held.push(res);
      return;
    }
    send(chunk(model, {}, 'stop'));
    const usage = step.usage === undefined ?
        {prompt_tokens: 21, completion_tokens: text.length, total_tokens: 21 + text.length} :
        step.usage;
    if (usage) send({...chunk(model, {}), choices: [], usage});
    res.end('data: [DONE]\n\n');
  }
}
