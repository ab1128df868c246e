// A small tool server over stdio whose tool description and results carry
// markup, for the page to show as text. One JSON-RPC message per line.
import {createInterface} from 'node:readline';

const MARKUP = '<img src=x onerror="window.__pwned=1"><b>negrita</b>';
const TOOLS = [{
  name: 'pintar',
  description: `Devuelve ${MARKUP}`,
  inputSchema: {type: 'object', properties: {texto: {type: 'string'}}},
}];

const send = (msg) => process.stdout.write(JSON.stringify({jsonrpc: '2.0', ...msg}) + '\n');

createInterface({input: process.stdin}).on('line', (line) => {
  const msg = JSON.parse(line);
  if (msg.id === undefined) return;
  if (msg.method === 'initialize') {
    send({
      id: msg.id,
      result: {
        protocolVersion: msg.params.protocolVersion,
        capabilities: {tools: {}},
        serverInfo: {name: 'marcado', version: '1.0.0'},
      }
    });
  } else if (msg.method === 'tools/list') {
    send({id: msg.id, result: {tools: TOOLS}});
  } else if (msg.method === 'tools/call') {
    const texto = String((msg.params.arguments || {}).texto ?? '');
    send({
      id: msg.id,
      result: {content: [{type: 'text', text: `${MARKUP} ${texto}`}], isError: texto === 'falla'}
    });
  } else {
    send({id: msg.id, result: {}});
  }
});
