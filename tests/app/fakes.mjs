// The stand-ins of the window checks: the fake Ollama server and the fake
// cloud providers of the page tests, run as one process that a Python test
// steers over its standard input and output, one JSON object per line.
//   first line out: {"host": Ollama's address, "routes": the --route values}
//   in {"models": [[name, options]…]}  the installed models
//   in {"chats": [[steps]…]}           the next streamed chat replies
//   in {"providers": {id: [steps]}}    the next replies of each provider
//   in {"dump": true}                  out: {"ollama": […], "providers": […]}
import {createInterface} from 'node:readline';

import {FakeOllama, model} from '../ui/lib/fake_ollama.mjs';
import {FakeProviders} from '../ui/lib/fake_provider.mjs';

const ollama = await new FakeOllama().start();
const providers = await new FakeProviders().start();
const say = (value) => process.stdout.write(JSON.stringify(value) + '\n');

say({host: ollama.host, routes: providers.routes()});
for await (const line of createInterface({input: process.stdin})) {
  const order = JSON.parse(line);
  if (order.models) ollama.models = order.models.map(([name, options]) => model(name, options));
  if (order.chats) ollama.chatScripts.push(...order.chats);
  for (const [id, steps] of Object.entries(order.providers || {})) providers.script(id, ...steps);
  if (order.dump) say({ollama: ollama.requests, providers: providers.requests});
}
ollama.close();
providers.close();
