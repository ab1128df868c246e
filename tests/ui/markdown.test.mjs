// The Markdown renderer in Chromium: every rule as input → exact markup, the
// code blocks it reports and its hook, and hostile text that must neither run
// nor add markup of its own.
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser} from './lib/page.mjs';
import {ROOT} from './lib/server.mjs';

let browser;
let page;
let pageGlobals;
before(async () => {
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.setContent('<!doctype html><div id="out"></div>');
  pageGlobals = await page.evaluate(() => Object.getOwnPropertyNames(window));
  await page.addScriptTag({path: join(ROOT, 'ui/md.js')});
});
after(() => browser.close());

const render = (text) => page.evaluate((t) => MD.render(t), text);

// [what, input, exact html]
const INLINE = [
  [
    'escapes all but the single quote', 'a < b > & "c" \'d\'',
    '<p>a &lt; b &gt; &amp; &quot;c&quot; \'d\'</p>'
  ],
  ['bold and italic', '**b** and *i*, x*y*', '<p><b>b</b> and <i>i</i>, x<i>y</i></p>'],
  ['bold inside italic', '***x***', '<p><i><b>x</b></i></p>'],
  ['unclosed markers stay text', '**a *b', '<p>**a *b</p>'],
  [
    'code span keeps asterisks while bold around it applies', '**a `*b* **c**` d**',
    '<p><b>a <code class="i">*b* **c**</code> d</b></p>'
  ],
  [
    'code span is escaped once', '`<i>&amp;</i>`',
    '<p><code class="i">&lt;i&gt;&amp;amp;&lt;/i&gt;</code></p>'
  ],
  ['empty backticks stay text', 'a `` b', '<p>a `` b</p>'],
  [
    'https link with escaped address', '[x](https://a.b/?q=1&r="2")',
    '<p><a href="https://a.b/?q=1&amp;r=&quot;2&quot;" data-ext>x</a></p>'
  ],
  ['http link', 'see [x](http://a.b).', '<p>see <a href="http://a.b" data-ext>x</a>.</p>'],
  [
    'link text is formatted', '[**x** `y`](https://a)',
    '<p><a href="https://a" data-ext><b>x</b> <code class="i">y</code></a></p>'
  ],
  [
    'an image keeps its "!"', '![x](https://a/i.png)',
    '<p>!<a href="https://a/i.png" data-ext>x</a></p>'
  ],
  [
    'other addresses stay text', '[x](ftp://a) [y](javascript:z()) [w](HTTPS://a)',
    '<p>[x](ftp://a) [y](javascript:z()) [w](HTTPS://a)</p>'
  ],
  [
    'an address ends at white space', '[x](https://a b) [y](https://c)',
    '<p>[x](https://a b) <a href="https://c" data-ext>y</a></p>'
  ],
  ['code spans come first', '`[x](https://a)`', '<p><code class="i">[x](https://a)</code></p>'],
  ['a link needs text', '[](https://a)', '<p>[](https://a)</p>'],
  [
    'a link takes the text back to the first "["', '[[a](https://x)',
    '<p><a href="https://x" data-ext>[a</a></p>'
  ],
  [
    'a code span in an address makes no link', '[a](https://x/`y`) [b](https://z)',
    '<p>[a](https://x/<code class="i">y</code>) <a href="https://z" data-ext>b</a></p>'
  ],
  [
    'asterisks in an address stay in it', '[a](https://x/*y*) *z* [b](https://w/**)**',
    '<p><a href="https://x/*y*" data-ext>a</a> <i>z</i> <a href="https://w/**" data-ext>b</a>**</p>'
  ],
  [
    'NUL characters are dropped, not read as code spans', 'a\u00000\u0000 `b`\u0000',
    '<p>a0 <code class="i">b</code></p>'
  ],
  ['no other inline Markdown', '_a_ ~~b~~ https://c <br>', '<p>_a_ ~~b~~ https://c &lt;br&gt;</p>'],
];

const BLOCKS = [
  ['empty text', '', ''],
  ['paragraph lines trimmed and joined', '  a  \r\n b \n\n\t\nc', '<p>a b</p><p>c</p>'],
  [
    'headings h3 to h6', '# a\n## b\n### c\n#### **d**',
    '<h3>a</h3><h4>b</h4><h5>c</h5><h6><b>d</b></h6>'
  ],
  [
    'five hashes, an indented hash or no space are text', '##### e\n # f\n#g',
    '<p>##### e # f #g</p>'
  ],
  [
    'constructs close the paragraph', 'p\n# h\nq\n---\nr\n> s\nt\n- u',
    '<p>p</p><h3>h</h3><p>q</p><hr><p>r</p><blockquote>s</blockquote><p>t</p><ul><li>u</li></ul>'
  ],
  ['rules', '---\n  ***  \n----\n- - -', '<hr><hr><p>----</p><ul><li>- -</li></ul>'],
  [
    'table', '| a | *b* |\n|:--|--:|\n| 1 | `|` |\n|3|\n|x|y|z|\nafter',
    '<div class="tbl"><table><thead><tr><th>a</th><th><i>b</i></th></tr></thead><tbody>' +
        '<tr><td>1</td><td>`</td><td>`</td></tr><tr><td>3</td></tr>' +
        '<tr><td>x</td><td>y</td><td>z</td></tr></tbody></table></div><p>after</p>'
  ],
  [
    'table of a header only', '|a|\n--',
    '<div class="tbl"><table><thead><tr><th>a</th></tr>' +
        '</thead><tbody></tbody></table></div>'
  ],
  [
    'a dash line without bars', '|a|\n  :--\n|1|',
    '<div class="tbl"><table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr>' +
        '</tbody></table></div>'
  ],
  ['a table needs its dash line', '|a|b|\n|1|2|', '<p>|a|b| |1|2|</p>'],
  ['a dash line with one dash is no table', '|a|\n|-|', '<p>|a| |-|</p>'],
  ['quote lines join', '> a\n>b\n  >  **c**\nd', '<blockquote>a b  <b>c</b></blockquote><p>d</p>'],
  ['unordered list of any markers', '- a\n* b\n+ c', '<ul><li>a</li><li>b</li><li>c</li></ul>'],
  ['ordered list renumbered', '3. a\n4) *b*', '<ol><li>a</li><li><i>b</i></li></ol>'],
  ['an indented item joins a flat list', '- a\n  - b', '<ul><li>a</li><li>b</li></ul>'],
  ['the first marker decides the kind', '- a\n1. b', '<ul><li>a</li><li>b</li></ul>'],
  [
    'indented lines continue an item', '1. a\n   more  \n\t deep\n\tafter',
    '<ol><li>a more deep</li></ol><p>after</p>'
  ],
  ['a blank line ends a list', '1. a\n\n2. b', '<ol><li>a</li></ol><ol><li>b</li></ol>'],
  ['a marker needs white space', '-a\n1.5 b', '<p>-a 1.5 b</p>'],
  [
    'fenced block, escaped', 'p\n```js\nlet a = "<b>";\n\n```\nq',
    '<p>p</p><pre class="code"><code>let a = &quot;&lt;b&gt;&quot;;\n</code></pre><p>q</p>'
  ],
  ['a fence with two words is text', '```js extra\ncode', '<p>```js extra code</p>'],
];

describe('inline rules', () => {
  for (const [what, input, html] of INLINE) {
    test(what, async () => assert.equal((await render(input)).html, html));
  }
});

describe('block rules', () => {
  for (const [what, input, html] of BLOCKS) {
    test(what, async () => assert.equal((await render(input)).html, html));
  }
  test('a missing text renders as empty', async () => {
    assert.deepEqual(await page.evaluate(() => MD.render()), {html: '', blocks: []});
  });
});

// [what, input, blocks]
const FENCES = [
  [
    'info word in capitals gives a lower-case language', '```Python\nx = 1\n```',
    [{lang: 'python', code: 'x = 1', closed: true}]
  ],
  ['a bare fence with white space', '```  \nx\n```', [{lang: '', code: 'x', closed: true}]],
  [
    'white space around fences and an info word of symbols', '  ``` C++ \n  a\n\n b\n  ```  ',
    [{lang: 'c++', code: '  a\n\n b', closed: true}]
  ],
  [
    'an inner fence with a language does not close the block', '```md\n```js\nx\n```\nafter',
    [{lang: 'md', code: '```js\nx', closed: true}]
  ],
  [
    'an unclosed fence holds every remaining line', 'p\n```\na\n\n# b\n',
    [{lang: '', code: 'a\n\n# b\n', closed: false}]
  ],
  [
    'every block is reported in order', '```a\n1\n```\n- x\n```b-2\n2\n```\n```\n',
    [
      {lang: 'a', code: '1', closed: true}, {lang: 'b-2', code: '2', closed: true},
      {lang: '', code: '', closed: false}
    ]
  ],
  ['a fence with two words is no block', '```js x\n1\n```', [{lang: '', code: '', closed: false}]],
];

describe('code blocks', () => {
  for (const [what, input, blocks] of FENCES) {
    test(what, async () => assert.deepEqual((await render(input)).blocks, blocks));
  }

  test('the hook replaces each block with its markup', async () => {
    const {html, calls} = await page.evaluate(() => {
      const calls = [];
      const block = (...args) => {
        calls.push(args);
        return `[${args[0]}]`;
      };
      const out = MD.render('a\n```JS\n<x>\n```\nb\n```\ny', {block});
      return {html: out.html, calls};
    });
    assert.equal(html, '<p>a</p>[0]<p>b</p>[1]');
    assert.deepEqual(calls, [[0, 'js', '<x>', true], [1, '', 'y', false]]);
  });
});

test('MD.esc and nothing else reaches the page globals', async () => {
  const seen = await page.evaluate(
      (before) => ({
        esc: MD.esc('<a href="x">&\'</a>'),
        added: Object.getOwnPropertyNames(window).filter((n) => !before.includes(n)),
        inner: ['esc', 'render', 'inline', 'heading', 'linksAside', 'BLOCK_RULES'].filter(
            (n) => (0, eval)(`typeof ${n}`) !== 'undefined'),
      }),
      pageGlobals);
  assert.deepEqual(seen, {
    esc: '&lt;a href=&quot;x&quot;&gt;&amp;\'&lt;/a&gt;',
    added: [],
    inner: [],
  });
});

// [input, text that must show as written (in the page's text)]
const PWN = 'window.__pwned=1';
const HOSTILE = [
  [`<script>${PWN}</script>`, `<script>${PWN}</script>`],
  [`<img src=x onerror="${PWN}">`, `<img src=x onerror="${PWN}">`],
  [`<svg onload=${PWN}><style>*{color:red}</style>`, `<svg onload=${PWN}>`],
  [`<a href="javascript:${PWN}">x</a>`, `<a href="javascript:${PWN}">x</a>`],
  [`[x](javascript:${PWN})`, `[x](javascript:${PWN})`],
  [`[x](data:text/html,<script>${PWN}</script>)`, `[x](data:text/html,<script>`],
  [`[x](https://a"onfocus="${PWN}"autofocus=")`, 'x'],
  [`[x](https://a/\`" onmouseover="${PWN}\`)`, `" onmouseover="${PWN}`],
  [`[x](https://a/*"onmouseover="${PWN}*) *y*`, 'x y'],
  [
    `&lt;script&gt;${PWN}&lt;/script&gt; &#x3c;img src=x onerror=${PWN}&#x3e;`,
    `&lt;script&gt;${PWN}&lt;/script&gt; &#x3c;img`
  ],
  [
    `\u0000<0\u0000[x](https://a)\u00000\u0000\`<img src=x onerror=${PWN}>\``,
    `<0x0<img src=x onerror=${PWN}>`
  ],
  [`\`\`\`html\n<script>${PWN}</script>\n<img src=x onerror=${PWN}>`, `<script>${PWN}</script>`],
  [`\`\`\`\n</code></pre><img src=x onerror=${PWN}>\n\`\`\``, `</code></pre><img`],
  [`|<img src=x onerror=${PWN}>|\n|--|\n|<script>${PWN}</script>|`, `<script>${PWN}</script>`],
  [
    `> <iframe src="javascript:${PWN}">\n- <style>*{}</style>\n# <svg/onload=${PWN}>`,
    '<iframe src="javascript:'
  ],
  ['**[*x*](https://a/**)*`**`*** <b>**<i>*y*</i>**</b> [[z](https://a)](https://b)', '<b>'],
];

describe('hostile text', () => {
  // Inserts the markup as the conversation does; answers what the page saw.
  const inspect = (text) => page.evaluate(async (t) => {
    const ALLOWED = {
      P: [],
      H3: [],
      H4: [],
      H5: [],
      H6: [],
      HR: [],
      TABLE: [],
      THEAD: [],
      TBODY: [],
      TR: [],
      TH: [],
      TD: [],
      BLOCKQUOTE: [],
      UL: [],
      OL: [],
      LI: [],
      B: [],
      I: [],
      BR: [],
      DIV: ['class'],
      PRE: ['class'],
      CODE: ['class'],
      A: ['href', 'data-ext'],
    };
    const classOk = (el) => {
      const c = el.getAttribute('class');
      if (el.tagName === 'DIV') return c === 'tbl';
      if (el.tagName === 'PRE') return c === 'code';
      if (el.tagName === 'CODE')
        return c === 'i' || (c === null && el.parentElement.matches('pre.code'));
      return c === null;
    };
    window.__pwned = 0;
    const out = document.getElementById('out');
    out.innerHTML = MD.render(t).html;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    const bad = [];
    for (const el of out.querySelectorAll('*')) {
      const allowed = ALLOWED[el.tagName];
      if (!allowed) bad.push(`element ${el.tagName}`);
      for (const a of el.getAttributeNames()) {
        if (!allowed || !allowed.includes(a)) bad.push(`attribute ${a} on ${el.tagName}`);
      }
      if (allowed && !classOk(el)) bad.push(`class ${el.getAttribute('class')} on ${el.tagName}`);
      if (el.tagName === 'A' &&
          (!el.hasAttribute('data-ext') || !/^https?:\/\//.test(el.getAttribute('href')))) {
        bad.push(`anchor ${el.outerHTML}`);
      }
    }
    return {pwned: window.__pwned, bad, text: out.textContent};
  }, text);

  for (const [input, shows] of HOSTILE) {
    test(JSON.stringify(input), async () => {
      const seen = await inspect(input);
      assert.equal(seen.pwned, 0);
      assert.deepEqual(seen.bad, []);
      assert.ok(seen.text.includes(shows), `${JSON.stringify(seen.text)} shows ${shows}`);
    });
  }

  test('an address with quotes stays one attribute', async () => {
    const href = await page.evaluate(() => {
      const out = document.getElementById('out');
      out.innerHTML = MD.render('[x](https://a"onfocus="y"autofocus=")').html;
      return out.querySelector('a').getAttribute('href');
    });
    assert.equal(href, 'https://a"onfocus="y"autofocus="');
  });
});
