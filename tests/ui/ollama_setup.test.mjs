// The first run without Ollama: the panel for each case through the real
// bridge's ollama_check and ollama_start, downloads held while Ollama is
// silent, and failures shown as Spanish sentences with their "Detalles".
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {existsSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {launchBrowser, startedUp, toastText, withApp} from './lib/page.mjs';

// Texts of the HTTP client that must never reach what the person reads.
const CLIENT_ENGLISH = /Failed to connect|Couldn't connect|Could not resolve|timed out|SSL|certificate|Empty reply|Recv failure/;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const hasOllama = (() => {
  try {
    execFileSync('sh', ['-c', 'command -v ollama'], {stdio: 'ignore'});
    return true;
  } catch {
    return ['/usr/local/bin', '/usr/bin', '/bin', '/snap/bin'].some((d) => existsSync(join(d, 'ollama')));
  }
})();

const panel = (page) => page.waitForSelector('.osetup');
const panelCase = (page, c) => page.waitForSelector(`.osetup[data-case="${c}"]`);
// What a person reads: the visible text of the conversation and the toasts,
// "Detalles" left closed.
const readable = (page) => page.evaluate(() => {
  const shown = (el) => [...el.childNodes].map((n) => {
    if (n.nodeType === 3) return n.textContent;
    if (n.nodeType !== 1 || n.tagName === 'DETAILS') return '';
    return shown(n);
  }).join(' ');
  return [shown(document.getElementById('msgs')), ...window.__shownToasts.shown.map(([text]) => text)].join('\n');
});

describe('Ollama setup', () => {
  test('installed but stopped: "Iniciar Ollama" starts it and the picker fills in', async () => {
    await withApp({
      browser,
      settings: {},
      down: true,
      models: [model('qwen3:4b')],
      programs: {
        ollama: 'echo "$$|$*|$OLLAMA_HOST" > "$TMPDIR/arranque"\nexec sleep 30\n',
      },
    }, async (app) => {
      const mark = join(app.bridge.dirs.temp, 'arranque');
      const {page} = app;
      await startedUp(page);
      await panelCase(page, 'stopped');
      assert.match(await page.textContent('.osetup'), /Ollama está instalado en este equipo, pero no está en marcha/);
      assert.ok(await page.isVisible('.osetup [data-firstcloud]'));
      // Downloads wait, with their reason.
      assert.equal(await page.getAttribute('#pullBtn', 'disabled'), '');
      assert.match(await page.getAttribute('#ggufBtn', 'title'), /Ollama no responde/);

      await page.click('[data-ostart]');
      await page.waitForSelector('.osetup .owait');
      assert.match(await page.textContent('.osetup .owait'), /Iniciando Ollama/);
      while (!existsSync(mark)) await new Promise((r) => setTimeout(r, 50));
      app.ollama.down = false;  // the stand-in "started" the server
      await page.waitForSelector('.osetup', {state: 'detached'});
      await page.waitForFunction(() => S.models.some((m) => m.name === 'qwen3:4b'));
      assert.equal(await page.getAttribute('#pullBtn', 'disabled'), null);
      const [pid, args, host] = readFileSync(mark, 'utf8').trim().split('|');
      assert.equal(args, 'serve');
      assert.equal(host, app.ollama.host);
      process.kill(Number(pid));
      assert.doesNotMatch(await readable(page), CLIENT_ENGLISH);
    });
  });

  test('not installed: how to install it, and it moves on once Ollama answers', {skip: hasOllama}, async () => {
    await withApp({browser, settings: {}, down: true, models: [model('qwen3:4b')]}, async (app) => {
      const {page} = app;
      await startedUp(page);
      await panelCase(page, 'missing');
      assert.match(await page.textContent('.osetup .ocmd code'),
                   /^curl -fsSL https:\/\/ollama\.com\/install\.sh \| sh$/);
      const opened = new Promise((resolve) => {
        const prev = app.bridge.onEvent;
        app.bridge.onEvent = (event, payload) => {
          if (event === 'opened') resolve(payload);
          prev(event, payload);
        };
      });
      await page.click('[data-odownload]');
      assert.deepEqual(await opened, {what: 'url', target: 'https://ollama.com/download/linux'});
      await page.click('[data-ocopy]');
      assert.equal(await toastText(page), 'Comando copiado. Pégalo en una Terminal.');
      // A download asked for anyway (the catalogue, Enter) is refused with the reason.
      await page.evaluate(() => pull());
      assert.equal(await toastText(page), 'Ollama no responde: inícialo para descargar o importar modelos.');

      app.ollama.down = false;
      // The background refresh may get there first and take the panel away.
      await page.evaluate(() => document.querySelector('[data-orecheck]')?.click());
      await page.waitForSelector('.osetup', {state: 'detached'});
      await page.waitForFunction(() => S.models.length === 1);
      assert.doesNotMatch(await readable(page), CLIENT_ENGLISH);
    });
  });

  test('another computer\'s address: it says which server is silent, with a way to the setting', async () => {
    await withApp({browser, settings: {host: 'http://tovira-prueba.invalid:11434'}}, async (app) => {
      const {page} = app;
      await startedUp(page);
      await panelCase(page, 'remote');
      const text = await page.textContent('.osetup');
      assert.match(text, /El servidor de Ollama en tovira-prueba\.invalid no responde/);
      assert.match(text, /No encuentro el servidor tovira-prueba\.invalid: revisa la dirección o tu conexión/);
      assert.doesNotMatch(await readable(page), CLIENT_ENGLISH);
      // The client's own text is one click away.
      await page.click('.osetup .errdet summary');
      // A resolver that is slow to say no (a loaded machine) runs out the
      // check's time instead; either way the client's text names the lookup.
      assert.match(await page.textContent('.osetup .errdet code'),
          /Could not resolve host: tovira-prueba\.invalid|Resolving timed out/);
      await page.click('[data-ohost]');
      await page.waitForSelector('.pane[data-p="general"].on');
    });
  });

  test('a reply that fails on a dead server says so in Spanish, the text under "Detalles"', async () => {
    await withApp({browser, settings: {}, models: [model('qwen3:4b')]}, async (app) => {
      const {page} = app;
      await startedUp(page);
      await page.evaluate(() => S.models.length || refreshModels(true));
      await page.waitForFunction(() => S.models.length === 1);
      await page.evaluate(() => {
        S.current = 'qwen3:4b';
      });
      // The server goes away between the refresh and the message.
      await page.evaluate((host) => {
        S.set.host = host;
      }, 'http://127.0.0.1:9');
      await page.fill('#ta', 'Hola');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.errmsg');
      assert.equal(await page.textContent('.msg.a .errmsg'),
                   'No pude terminar: Ollama no está en marcha en 127.0.0.1:9.');
      assert.equal(await page.textContent('.msg.a .errdet summary'), 'Detalles');
      assert.match(await page.textContent('.msg.a .errdet code'), /^No pude hablar con Ollama: /);
      assert.doesNotMatch(await readable(page), CLIENT_ENGLISH);
    });
  });
});
