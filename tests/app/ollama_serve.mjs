// A stand-in for `ollama serve` in the window checks: the page tests' fake
// Ollama, listening where OLLAMA_HOST says (as the real server does), with
// the models and chat replies of $HOME/fake-ollama.json
// ({"models": [[name, options]…], "chats": [[steps]…]}). Writes its process
// id to $HOME/ollama.pid so the test can end it: Tovira starts the server
// detached, to outlive the window.
import {readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

import {FakeOllama, model} from '../ui/lib/fake_ollama.mjs';

if (process.argv[2] !== 'serve') process.exit(2);
const home = process.env.HOME;
const orders = JSON.parse(readFileSync(join(home, 'fake-ollama.json'), 'utf8'));
const port = Number(/:(\d+)\/?$/.exec(process.env.OLLAMA_HOST || '')?.[1]);
const ollama = new FakeOllama((orders.models || []).map(([name, options]) => model(name, options)));
ollama.chatScripts.push(...(orders.chats || []));
await ollama.start(port);
writeFileSync(join(home, 'ollama.pid'), String(process.pid));
console.log(`listening on ${ollama.host}`);
