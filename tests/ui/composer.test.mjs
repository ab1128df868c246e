// Toasts, the message box and attachments at their limits.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {model} from './lib/fake_ollama.mjs';
import {launchBrowser, startedUp, toasts, withApp} from './lib/page.mjs';

const MiB = 1048576;
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

const MODELS = [
  model('llava:7b', {size: MiB * 900, caps: ['completion', 'vision']}),
  model('llama3.2:latest', {size: MiB * 800, caps: ['completion']}),
];

// Runs fn with the app open and `current` loaded and chosen.
function withModel(current, options, fn) {
  const full = MODELS.find((m) => m.name.replace(/:latest$/, '') === current).name;
  return withApp(
      {browser, settings: {lastModel: current}, models: MODELS, loaded: [full], ...options},
      async (app) => {
        await startedUp(app.page);
        return fn(app);
      });
}

// Installs page helpers that build files: images drawn on a canvas, padded
// to an exact byte size when asked, and text files of a given size.
function installFileMakers(page) {
  return page.evaluate(() => {
    window.makeImage = async (name, w, h, bytes) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      c.getContext('2d').fillRect(0, 0, w / 2, h / 2);
      const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
      const parts = bytes ? [blob, new Uint8Array(bytes - blob.size)] : [blob];
      return new File(parts, name, {type: 'image/png'});
    };
    window.makeText = (name, bytes) => new File(['a'.repeat(bytes)], name, {type: 'text/plain'});
    window.transfer = (files) => {
      const dt = new DataTransfer();
      files.forEach((f) => dt.items.add(f));
      return dt;
    };
    window.pickInto = (id, files) => {
      const input = document.getElementById(id);
      input.files = transfer(files).files;
      input.dispatchEvent(new Event('change'));
    };
    window.dropOnBox = (files) => document.getElementById('box').dispatchEvent(
        new DragEvent('drop', {dataTransfer: transfer(files), bubbles: true, cancelable: true}));
    window.chips = () => [...document.querySelectorAll('#att .achip')].map(
        (c) => c.classList.contains('img') ? 'img' : c.querySelector('span').textContent);
  });
}

// Waits until the strip holds n chips; resolves to their labels.
async function chipsAfter(page, n) {
  await page.waitForFunction((n) => document.querySelectorAll('#att .achip').length === n, n);
  return page.evaluate(() => chips());
}

describe('toasts', () => {
  test('a second toast replaces the first and stays 3.2 s from when it was shown', async () => {
    await withModel('llava:7b', {clock: true}, async (app) => {
      const {page} = app;
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      await page.evaluate(() => {
        toast('Primero');
        setTimeout(() => toast('Segundo', 'bad'), 2000);
      });
      await page.clock.runFor(2000);
      const shown = () => page.evaluate(
          () =>
              [document.getElementById('toast').classList.contains('show'),
               document.getElementById('toastTxt').textContent,
               document.getElementById('toastDot').className]);
      assert.deepEqual(await shown(), [true, 'Segundo', 'dot bad']);
      await page.clock.runFor(3199);
      assert.deepEqual(await shown(), [true, 'Segundo', 'dot bad']);
      await page.clock.runFor(1);
      assert.equal((await shown())[0], false);
    });
  });
});

describe('message box', () => {
  test(
      'Enter sends through the current send, Shift+Enter and composition do not; the box grows',
      async () => {
        await withModel('llava:7b', {}, async (app) => {
          const {page} = app;
          // A wrapper assigned after start-up must be what the bound key reaches.
          await page.evaluate(() => {
            window.sent = 0;
            send = () => {
              window.sent++;
            };
          });
          await page.click('#ta');
          await page.keyboard.type('hola');
          await page.keyboard.press('Shift+Enter');
          await page.keyboard.type('mundo');
          await page.evaluate(
              () => document.getElementById('ta').dispatchEvent(new KeyboardEvent(
                  'keydown', {key: 'Enter', isComposing: true, bubbles: true, cancelable: true})));
          assert.equal(await page.evaluate(() => window.sent), 0);
          assert.equal(await page.inputValue('#ta'), 'hola\nmundo');
          await page.keyboard.press('Enter');
          assert.equal(await page.evaluate(() => window.sent), 1);
          assert.equal(await page.inputValue('#ta'), 'hola\nmundo', 'Enter adds no line break');
          const height = () =>
              page.evaluate(() => document.getElementById('ta').getBoundingClientRect().height);
          const twoLines = await height();
          assert.ok(twoLines >= 44 && twoLines < 220, `two lines: ${twoLines}`);
          await page.fill('#ta', 'x\n'.repeat(30));
          assert.equal(await height(), 220);
        });
      });
});

describe('attachments', () => {
  test('the image button takes four of six images; a drop takes all six', async () => {
    await withModel('llava:7b', {}, async (app) => {
      const {page} = app;
      await installFileMakers(page);
      await page.evaluate(async () => {
        const six =
            await Promise.all([1, 2, 3, 4, 5, 6].map((i) => makeImage(`f${i}.png`, 40, 30)));
        pickInto('imgIn', six);
      });
      assert.deepEqual(await chipsAfter(page, 4), ['img', 'img', 'img', 'img']);
      assert.deepEqual(
          await page.evaluate(() => S.attach.images.map((i) => i.name)),
          ['f1.png', 'f2.png', 'f3.png', 'f4.png']);
      await page.evaluate(async () => {
        dropOnBox(await Promise.all([1, 2, 3, 4, 5, 6].map((i) => makeImage(`d${i}.png`, 40, 30))));
      });
      assert.equal((await chipsAfter(page, 10)).length, 10);
    });
  });

  test(
      'images are shrunk to 1344 px on their longer side; smaller ones keep their size',
      async () => {
        await withModel('llava:7b', {}, async (app) => {
          const {page} = app;
          await installFileMakers(page);
          const sizes = await page.evaluate(async () => {
            await addImages(
                [await makeImage('big.png', 4000, 3000), await makeImage('small.png', 800, 600)]);
            return Promise.all(S.attach.images.map(async (im) => {
              const img = new Image();
              img.src = `data:image/jpeg;base64,${im.b64}`;
              await img.decode();
              return [im.name, img.naturalWidth, img.naturalHeight];
            }));
          });
          assert.deepEqual(sizes, [['big.png', 1344, 1008], ['small.png', 800, 600]]);
        });
      });

  test(
      'size limits: 200 KB of text and 20 MB per image, the rest of the batch still added',
      async () => {
        await withModel('llava:7b', {}, async (app) => {
          const {page} = app;
          await installFileMakers(page);
          await toasts(page);  // only the toasts from here on
          await page.evaluate(async () => {
            dropOnBox([
              makeText('justo.txt', 204800), makeText('grande.log', 204801),
              await makeImage('justa.png', 64, 48, 20971520),
              await makeImage('enorme.png', 64, 48, 20971521)
            ]);
          });
          assert.deepEqual(await chipsAfter(page, 2), ['img', 'justo.txt']);
          const shown = await toasts(page, 2);
          assert.deepEqual(
              await page.evaluate(() => S.attach.files.map((f) => [f.name, f.text.length])),
              [['justo.txt', 204800]]);
          assert.deepEqual(shown, [
            ['grande.log es muy grande para el contexto (máx. 200 KB)', 'warn'],
            ['enorme.png pesa más de 20 MB', 'warn'],
          ]);
        });
      });

  test('removing the second of three chips keeps the first and third in order', async () => {
    await withModel('llava:7b', {}, async (app) => {
      const {page} = app;
      await installFileMakers(page);
      await page.evaluate(() => dropOnBox(['a.txt', 'b.md', 'c.json'].map((n) => makeText(n, 10))));
      assert.deepEqual(await chipsAfter(page, 3), ['a.txt', 'b.md', 'c.json']);
      await page.click('#att [data-rmfile="1"]');
      assert.deepEqual(await chipsAfter(page, 2), ['a.txt', 'c.json']);
      await page.click('#att [data-rmfile="0"]');
      await page.click('#att [data-rmfile="0"]');
      assert.equal(
          await page.evaluate(() => getComputedStyle(document.getElementById('att')).display),
          'none');
    });
  });

  test(
      'a model that cannot see refuses images, pasted ones included, and hides the image button',
      async () => {
        await withModel('llama3.2', {}, async (app) => {
          const {page} = app;
          await installFileMakers(page);
          assert.equal(await page.isVisible('#imgBtn'), false);
          await page.evaluate(async () => {
            const dt = transfer([await makeImage('captura.png', 20, 20)]);
            document.getElementById('ta').dispatchEvent(
                new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}));
          });
          await page.waitForSelector('#toast.show');
          assert.equal(
              await page.textContent('#toastTxt'),
              'Este modelo no ve imágenes. Usa uno con Visión.');
          assert.equal(await page.evaluate(() => S.attach.images.length), 0);
        });
      });
});
