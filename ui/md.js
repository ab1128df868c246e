// Markdown renderer of the page, exposed as the global `MD`.
// Machine-written text must never inject markup: everything is escaped first.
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

  // ── Block and inline rules ────────────────────────────────────────────
  // Not written yet: until the conversation renderer lands, a text renders
  // as escaped plain text with its line breaks and reports no code blocks.
  function render(text) { return {html: esc(text).replace(/\n/g, '<br>'), blocks: []}; }

  return {esc, render};
})();
