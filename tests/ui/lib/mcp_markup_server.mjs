// A small tool server whose tool description and results carry markup, for
// the page to show as text: over stdio (one JSON-RPC message per line), or
// with `http PORT` over Streamable HTTP answering each POST as JSON.
import {createServer} from 'node:http';
import {createInterface} from 'node:readline';

const MARKUP = '<img src=x onerror="window.__pwned=1"><b>negrita</b>';
const TOOLS = [{
  name: 'pintar',
  description: `Devuelve ${MARKUP}`,
  inputSchema: {type: 'object', properties: {texto: {type: 'string'}}},
}];

// The answer to a request (null for a notification).
function answer(msg) {
  if (msg.id === undefined) return null;
  const reply = (result) => ({jsonrpc: '2.0', id: msg.id, result});
  if (msg.method === 'initialize') {
    return reply({
      protocolVersion: msg.params.protocolVersion,
      capabilities: {tools: {}},
      serverInfo: {name: 'marcado', version: '1.0.0'},
    });
  }
  if (msg.method === 'tools/list') return reply({tools: TOOLS});
  if (msg.method === 'tools/call') {
    const texto = String((msg.params.arguments || {}).texto ?? '');
    return reply(
        {content: [{type: 'text', text: `${MARKUP} ${texto}`}], isError: texto === 'falla'});
  }
  return reply({});
}

function serveHttp(port) {
  createServer(async (req, res) => {
    if (req.method !== 'POST') return res.writeHead(req.method === 'DELETE' ? 200 : 405).end();
    let body = '';
    for await (const chunk of req) body += chunk;
    const out = answer(JSON.parse(body));
    if (!out) return res.writeHead(202).end();
    res.writeHead(200, {'Content-Type': 'application/json'}).end(JSON.stringify(out));
  }).listen(Number(port), '127.0.0.1');
}

if (process.argv[2] === 'http') {
  serveHttp(process.argv[3]);
} else {
  createInterface({input: process.stdin}).on('line', (line) => {
    const out = answer(JSON.parse(line));
    if (out) process.stdout.write(JSON.stringify(out) + '\n');
  });
}
