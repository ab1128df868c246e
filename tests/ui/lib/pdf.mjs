// A small valid PDF for the page tests: one page per text, each line of a
// page drawn in Helvetica (ASCII only), with the cross-reference table
// PDF readers check.
export function makePdf(pages) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add('');
  const tree = add('');
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const kids = [];
  for (const text of pages) {
    const lines = String(text).split('\n');
    const drawn = lines.map((l, k) => `BT /F1 11 Tf 56 ${780 - 14 * k} Td (${
      l.replace(/[\\()]/g, (c) => '\\' + c)}) Tj ET`).join('\n');
    const content = add(`<< /Length ${Buffer.byteLength(drawn)} >>\nstream\n${drawn}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 595 842] ` +
                  `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`));
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] =
      `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, k) => {
    const at = Buffer.byteLength(out);
    out += `${k + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  out += offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// `count` pages, each of `lines` numbered lines, so every page differs.
export function numberedPages(count, lines = 6) {
  return Array.from({length: count}, (_, p) => Array.from(
      {length: lines}, (_, l) => `Pagina ${p + 1} linea ${l + 1} del informe de prueba`).join('\n'));
}
