// Documents in the real window: a PDF dropped on the message box (a drop
// event carrying the file, made in the page) becomes a chip; a 300-page PDF
// chosen in the system's file dialog is read by parts against the fake
// model, its progress on the reply, and the message with its documents'
// lines, the finished reading and the ring after it in both palettes (the
// dark one with the ring's pop-over open). window.__docPdf: the
// small PDF's bytes in base64, from the test.
function dropPdf(name, b64) {
  const dt = new DataTransfer();
  dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
  $('#box').dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
}

const chips = () => [...document.querySelectorAll('#att .achip')].map(
    (c) => [...c.children].map((e) => e.textContent).join(' '));
const chipsRead = (n) => () => S.attach.files.length === n && !S.attach.files.some((f) => f.reading);
const sentFiles = () => [...document.querySelectorAll('.msg.u .ufile')].map(
    (c) => [...c.children].map((e) => e.textContent).join(' '));
const readRow = () => (document.querySelector('.readrow') || {}).textContent || '';

__flow.run(async (f) => {
  dropPdf('carta.pdf', window.__docPdf);
  await f.until(chipsRead(1), 'the dropped PDF read');
  await f.step({step: 'pick', chips: chips(), click: await f.spot('#docBtn')}, chipsRead(2),
               'the chosen PDF read');
  $('#ta').value = '¿Cuántas veces aparece la palabra informe?';
  $('#ta').dispatchEvent(new Event('input'));
  await f.step({step: 'send', chips: chips(), click: await f.spot('#send')},
               () => /Leyendo 4 de \d+ partes…/.test(readRow()), 'the reading under way');
  await f.report({step: 'reading', row: readRow()});
  await f.until(() => !S.turn && S.index.some((x) => x.id === S.sess.id), 'the reading stored');
  const reply = f.lastMessage();
  await f.sleep(400);  // the ring's arc moves for 0.3 s
  await f.report({step: 'read', row: readRow(), files: sentFiles(), parts: reply.reading.total,
                  content: reply.content, ring: $('#ctxBtn').textContent.trim(),
                  reason: $('#ctxBtn').title, arc: $('#ringArc').getAttribute('stroke-dashoffset')});
  S.set.theme = 'dark';
  applyTheme();
  $('#ctxBtn').click();
  await f.sleep(300);
  await f.report({step: 'dark', note: $('#ctxpop.show #ctxNote')?.textContent});
});
