// Tool servers over Streamable HTTP on loopback ports: the reference server
// `@modelcontextprotocol/server-everything` behind a small relay that notes
// the Authorization header of every request it passes on, and the small
// server whose texts carry markup.
import {spawn} from 'node:child_process';
import {once} from 'node:events';
import http from 'node:http';
import net from 'node:net';
import {join} from 'node:path';

import {ROOT} from './server.mjs';

const EVERYTHING = join(ROOT, 'node_modules/@modelcontextprotocol/server-everything/dist/index.js');
const MARKUP_SERVER = join(ROOT, 'tests/ui/lib/mcp_markup_server.mjs');

async function freePort() {
  const probe = net.createServer().listen(0, '127.0.0.1');
  await once(probe, 'listening');
  const {port} = probe.address();
  probe.close();
  return port;
}

async function answering(url, tries = 300) {
  for (let i = 0; i < tries; i++) {
    try {
      await fetch(url);
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error(`nothing answers at ${url}`);
}

// A node program serving on a free port, once it answers there.
async function startServing(args) {
  const port = await freePort();
  const child = spawn('node', args(port), {
    env: {...process.env, PORT: String(port)},
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  await answering(`http://127.0.0.1:${port}/mcp`);
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill();
    await once(child, 'exit');
  };
  return {port, url: `http://127.0.0.1:${port}/mcp`, close: stop};
}

export function startMarkupServer() {
  return startServing((port) => [MARKUP_SERVER, 'http', String(port)]);
}

export async function startRemoteEverything() {
  const everything = await startServing(() => [EVERYTHING, 'streamableHttp']);
  const {port} = everything;
  const authorizations = [];
  const relay = http.createServer((req, res) => {
    authorizations.push(req.headers.authorization ?? null);
    const onward = http.request(
        {host: '127.0.0.1', port, method: req.method, path: req.url, headers: req.headers},
        (answer) => {
          res.writeHead(answer.statusCode, answer.headers);
          answer.pipe(res);
        });
    onward.on('error', () => res.destroy());
    req.pipe(onward);
  });
  relay.listen(0, '127.0.0.1');
  await once(relay, 'listening');
  return {
    url: `http://127.0.0.1:${relay.address().port}/mcp`,
    authorizations,
    async close() {
      relay.closeAllConnections();
      relay.close();
      await everything.close();
    },
  };
}
