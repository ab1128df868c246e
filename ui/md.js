// Markdown renderer of the page, exposed as the global `MD`.
// Machine-written text must never inject markup: everything is escaped first,
// and only the few elements built here (without any source attribute other
// than an http(s) link address) ever reach the page.
'use strict';

const MD = (() => {
  // ── Escaping ──────────────────────────────────────────────────────────
  // The single quote is left alone: markup of this page quotes attributes
  // with double quotes only.
  function esc(text) {
    return String(text ?? '')
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;');
  }

  // ── Inline rules ──────────────────────────────────────────────────────
  // Pieces set aside are marked with NUL characters, which `render` removes
  // from the source, so a mark can never be forged: "\0" n "\0" is the n-th
  // code span, "\0<" n "\0" opens the n-th link and "\0>\0" closes it. Every
  // NUL belongs to a mark and emphasis never cuts one, so reading the marks
  // left to right always starts at a mark's first NUL.
  const CODE_SPAN = /`([^`\n]+)`/g;
  // A link, or else the text up to the next "]" (and the failed address
  // after it) consumed whole, so that text without links is scanned once, not
  // once per bracket. An address stops at a mark: a code span inside it makes
  // it no link.
  const LINK = /\[([^\]]*)(?:\]\((https?:\/\/[^\s)\0]*)(\))?)?/g;
  const BOLD = /\*\*([^*\n]+)\*\*/g;
  const ITALIC = /(^|[^*])\*([^*\n]+)\*(?!\*)/g;
  const MARK = /\0(?:(\d+)|<(\d+)|>)\0/g;

  // Each rule first checks for the character it needs: most runs are short
  // and plain, and a replace that finds nothing still costs a new string.
  function codeSpans(run) {
    if (!run.text.includes('`')) return;
    run.text = run.text.replace(CODE_SPAN, (_, code) => `\0${run.spans.push(code) - 1}\0`);
  }

  function escapeText(run) {
    if (/[&<>"]/.test(run.text)) run.text = esc(run.text);
  }

  // Addresses are set aside before emphasis so that an asterisk in one never
  // becomes markup inside `href`.
  function linksAside(run) {
    if (!run.text.includes('](http')) return;
    run.text = run.text.replace(LINK, (whole, label, addr, close) => {
      if (!label || !close) return whole;
      return `\0<${run.links.push(addr) - 1}\0${label}\0>\0`;
    });
  }

  function bold(run) {
    if (run.text.includes('**')) run.text = run.text.replace(BOLD, '<b>$1</b>');
  }

  function italic(run) {
    if (run.text.includes('*')) run.text = run.text.replace(ITALIC, '$1<i>$2</i>');
  }

  function restore(run) {
    if (!run.text.includes('\0')) return;
    run.text = run.text.replace(MARK, (_, span, link) => {
      if (span !== undefined) return `<code class="i">${esc(run.spans[span])}</code>`;
      if (link !== undefined) return `<a href="${run.links[link]}" data-ext>`;
      return '</a>';
    });
  }

  const INLINE_RULES = [codeSpans, escapeText, linksAside, bold, italic, restore];

  function inline(text) {
    const run = {text, spans: [], links: []};
    for (const rule of INLINE_RULES) rule(run);
    return run.text;
  }

  // ── Block rules ───────────────────────────────────────────────────────
  // Each rule looks at the line at `st.i`; when it applies it closes the
  // paragraph in progress, emits its markup, moves past its lines and
  // answers true.

  // The info word is optional as a whole, so that two runs of white space
  // never meet (that would backtrack quadratically on a long blank tail).
  const FENCE_OPEN = /^\s*```(?:\s*([\w+#.-]+))?\s*$/;
  const FENCE_CLOSE = /^\s*```\s*$/;
  const BLANK = /^\s*$/;
  const HEADING = /^(#{1,4})\s+(.*)$/s;
  const RULE = /^\s*(?:---|\*\*\*)\s*$/;
  const TABLE_DASHES = /^\s*(?:\|\s*)?:?-{2,}/;
  const QUOTE = /^\s*> ?/;
  const ITEM = /^\s*([-*+]|\d+[.)])\s+(.*)$/s;
  const CONTINUATION = /^\s{2,}\S/;

  function flush(st) {
    if (!st.para.length) return;
    st.out.push(`<p>${inline(st.para.join(' '))}</p>`);
    st.para = [];
  }

  function emit(st, markup) {
    flush(st);
    st.out.push(markup);
  }

  function codeBlock(st, block) {
    const index = st.blocks.push(block) - 1;
    if (st.hook) return st.hook(index, block.lang, block.code, block.closed);
    return `<pre class="code"><code>${esc(block.code)}</code></pre>`;
  }

  // A text that ends inside a block leaves it unclosed with every line left.
  function fence(st) {
    const open = FENCE_OPEN.exec(st.lines[st.i]);
    if (!open) return false;
    let end = st.i + 1;
    while (end < st.lines.length && !FENCE_CLOSE.test(st.lines[end])) end++;
    const closed = end < st.lines.length;
    const code = st.lines.slice(st.i + 1, end).join('\n');
    emit(st, codeBlock(st, {lang: (open[1] || '').toLowerCase(), code, closed}));
    st.i = closed ? end + 1 : end;
    return true;
  }

  function blank(st) {
    if (!BLANK.test(st.lines[st.i])) return false;
    flush(st);
    st.i++;
    return true;
  }

  function heading(st) {
    const m = HEADING.exec(st.lines[st.i]);
    if (!m) return false;
    const tag = `h${m[1].length + 2}`;
    emit(st, `<${tag}>${inline(m[2])}</${tag}>`);
    st.i++;
    return true;
  }

  function rule(st) {
    if (!RULE.test(st.lines[st.i])) return false;
    emit(st, '<hr>');
    st.i++;
    return true;
  }

  function isRow(line) {
    const t = line.trim();
    return t.startsWith('|') && t.endsWith('|');
  }

  function cells(line, tag) {
    let t = line.trim().slice(1);
    if (t.endsWith('|')) t = t.slice(0, -1);
    return t.split('|').map((c) => `<${tag}>${inline(c.trim())}</${tag}>`).join('');
  }

  // The dash line is the table's second row, skipped; alignment is ignored.
  function table(st) {
    const {lines, i} = st;
    if (!isRow(lines[i]) || i + 1 >= lines.length || !TABLE_DASHES.test(lines[i + 1])) {
      return false;
    }
    let end = i + 2;
    while (end < lines.length && isRow(lines[end])) end++;
    const body = lines.slice(i + 2, end).map((l) => `<tr>${cells(l, 'td')}</tr>`).join('');
    emit(
        st,
        `<div class="tbl"><table><thead><tr>${cells(lines[i], 'th')}</tr></thead>` +
            `<tbody>${body}</tbody></table></div>`);
    st.i = end;
    return true;
  }

  function quote(st) {
    const parts = [];
    while (st.i < st.lines.length && QUOTE.test(st.lines[st.i])) {
      parts.push(st.lines[st.i].replace(QUOTE, ''));
      st.i++;
    }
    if (!parts.length) return false;
    emit(st, `<blockquote>${inline(parts.join(' '))}</blockquote>`);
    return true;
  }

  // Flat on purpose: indented items join the same list, and an ordered
  // list counts from 1 whatever numbers were written.
  function list(st) {
    const first = ITEM.exec(st.lines[st.i]);
    if (!first) return false;
    const items = [[first[2]]];
    for (st.i++; st.i < st.lines.length; st.i++) {
      const line = st.lines[st.i];
      const item = ITEM.exec(line);
      if (item) {
        items.push([item[2]]);
      } else if (CONTINUATION.test(line)) {
        items[items.length - 1].push(line.trim());
      } else {
        break;
      }
    }
    const tag = /\d/.test(first[1]) ? 'ol' : 'ul';
    const lis = items.map((parts) => `<li>${inline(parts.join(' '))}</li>`);
    emit(st, `<${tag}>${lis.join('')}</${tag}>`);
    return true;
  }

  const BLOCK_RULES = [fence, blank, heading, rule, table, quote, list];

  // NUL characters are removed first: they would collide with the marks of
  // the inline rules.
  function render(text, opts) {
    const source = String(text ?? '').replace(/[\r\0]/g, '');
    const st = {
      lines: source.split('\n'),
      i: 0,
      para: [],
      out: [],
      blocks: [],
      hook: opts && opts.block,
    };
    while (st.i < st.lines.length) {
      if (BLOCK_RULES.some((r) => r(st))) continue;
      st.para.push(st.lines[st.i].trim());
      st.i++;
    }
    flush(st);
    return {html: st.out.join(''), blocks: st.blocks};
  }

  return {esc, render};
})();
