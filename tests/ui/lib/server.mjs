// Serves the page straight from ui/ on loopback, with the fonts taken from
// the geist package the way the app embeds them under fonts/.
import {readFile} from 'node:fs/promises';
import {createServer} from 'node:http';
import {extname, join, normalize} from 'node:path';
import {fileURLToPath} from 'node:url';

export const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
// TOVIRA_UI: another checkout's page, for benchmarks run against it.
const UI_DIR = process.env.TOVIRA_UI || join(ROOT, 'ui');
const FONTS = {
  'Geist-Variable.woff2':
      join(ROOT, 'node_modules/geist/dist/fonts/geist-sans/Geist-Variable.woff2'),
  'GeistMono-Variable.woff2':
      join(ROOT, 'node_modules/geist/dist/fonts/geist-mono/GeistMono-Variable.woff2'),
};
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

function fileFor(urlPath) {
  const rel = normalize(decodeURIComponent(urlPath)).replace(/^[/\\]+/, '') || 'index.html';
  if (rel.startsWith('..')) return null;
  if (rel.startsWith('fonts/')) return FONTS[rel.slice('fonts/'.length)] || null;
  return join(UI_DIR, rel);
}

// Starts the server on an ephemeral loopback port; resolves to its base URL
// and a close function. startPage, when given, turns the start page's text
// into what is served (as the app writes the stored settings into it).
export async function startPageServer({startPage} = {}) {
  const server = createServer(async (req, res) => {
    const file = fileFor(new URL(req.url, 'http://127.0.0.1').pathname);
    try {
      if (!file) throw new Error('not found');
      let body = await readFile(file);
      if (startPage && file === join(UI_DIR, 'index.html'))
        body = await startPage(body.toString('utf8'));
      res.writeHead(200, {'Content-Type': TYPES[extname(file)] || 'application/octet-stream'});
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
