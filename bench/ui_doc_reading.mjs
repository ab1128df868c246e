// A reading's cost beyond the model's own time: a 300-page PDF is attached
// in Chromium through a real bridge, and a question about it is read by
// parts at a 4,096-token context against a fake Ollama that answers every
// request at once. Prints the reading's time per request beside the same
// requests sent again from the page one after another as bare streams (the
// baseline: the bridge and the fake model's own time), their difference
// (what a part adds: building its messages, notes, painting the progress;
// the turn's one ending is spread over the parts), and how long planning
// the parts took. Asserts nothing.
//   node bench/ui_doc_reading.mjs     (TOVIRA_BRIDGE: the tovira-bridge to use)
import os from 'node:os';

import {model} from '../tests/ui/lib/fake_ollama.mjs';
import {launchBrowser, openApp, startedUp} from '../tests/ui/lib/page.mjs';
import {makePdf, numberedPages} from '../tests/ui/lib/pdf.mjs';

const PAGES = 300;
const LINES = 30;
const LOCAL = model('llama3.2:latest', {size: 1024 ** 3});

// Runs one turn from the page and resolves to its milliseconds.
function timedTurn(page, text) {
  return page.evaluate(async (text) => {
    document.getElementById('ta').value = text;
    const t0 = performance.now();
    const run = send();
    await run;
    return performance.now() - t0;
  }, text);
}

async function attach(page, pdf) {
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    addFiles([new File([bytes], 'informe.pdf')]);
  }, pdf.toString('base64'));
  await page.waitForFunction(() => S.attach.files[0] && !S.attach.files[0].reading);
}

async function main() {
  const browser = await launchBrowser();
  const app = await openApp(browser, {
    models: [LOCAL],
    loaded: [LOCAL.name],
    settings: {lastModel: 'llama3.2', numCtx: 4096},
  });
  try {
    const {page} = app;
    await startedUp(page);
    await attach(page, makePdf(numberedPages(PAGES, LINES)));
    const planMs = await page.evaluate(() => {
      const files = S.attach.files;
      const t0 = performance.now();
      const parts = planParts(files, 2400);
      return [performance.now() - t0, parts.length];
    });
    const before = app.ollama.requests.length;
    const total = await timedTurn(page, '¿Cuántas páginas mencionan el informe?');
    const bodies = app.ollama.requests.slice(before).filter((r) => r.path === '/api/chat').map((r) => r.body);
    const requests = bodies.length;
    const bare = await page.evaluate(async (bodies) => {
      const t0 = performance.now();
      for (const body of bodies) await listenStream('stream', {host: S.set.host, path: '/api/chat', body}, () => {});
      return performance.now() - t0;
    }, bodies);
    const plain = bare / requests;
    const reading = await page.evaluate(() => S.sess.messages.at(-1).reading);
    const perPart = total / requests;
    console.log(`Chromium ${browser.version()}, ${os.cpus().length} processors`);
    console.log(`document: ${PAGES} pages, ${fmtN(reading.total)} parts at a 4,096-token context`);
    console.log(`reading: ${total.toFixed(0)} ms for ${requests} requests (parts and the answer)`);
    console.log(`per part request: ${perPart.toFixed(2)} ms`);
    console.log(`the same requests as bare streams (baseline): ${plain.toFixed(2)} ms each`);
    console.log(`overhead per part beyond the bare request: ${(perPart - plain).toFixed(2)} ms`);
    console.log(`planning the parts: ${planMs[0].toFixed(2)} ms (${planMs[1]} parts of 2,400 tokens)`);
  } finally {
    await app.close();
    await browser.close();
  }
}

const fmtN = (n) => n.toLocaleString('en');

await main();
