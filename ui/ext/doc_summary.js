// Compaction of a conversation with documents. The summary is one request to
// the model, so it must fit the model's context like any other: when the
// conversation with its documents whole does not, the documents that do not
// fit go as a line naming them (pages and size), and the readings done go
// with the notes they took, shortened to the room left. The smallest
// documents go whole while they fit. Compaction by itself leaves alone a
// conversation that is full only because of its documents: the next
// question reads them by parts, where a summary would lose them.
'use strict';

const SUM_NOTE_MIN = 80;    // characters of a note below which notes are left out
const SUM_NOTE_FRAME = 40;  // characters of a note's line besides its text
const NOTES_HEAD = 'Notas de la lectura entera de los documentos:\n';
const NOTES_TAIL = '\n\nRespuesta:\n';

function fileBody(f) { return isDocument(f) ? markedText(f) : String(f.text || ''); }

function fileMention(f) {
  const unit = f.unit === 'page' ? 'páginas' : 'secciones';
  const pages = isDocument(f) ? `${fmt(f.pages.length)} ${unit}, ` : '';
  return `[Documento adjunto «${f.name}»: ${pages}unos ${
      fmt(fileTokens(f))} tokens; no cabe entero en este pedido.]`;
}

// What a file whole costs beyond its mention, in tokens: its text in the
// frame a file goes in (see userForModel), one token of rounding.
function wholeCost(f) {
  const frame = readTokens(`\n\nArchivo «${f.name}»:\n\`\`\`\n\n\`\`\``) + 1;
  return readTokens(fileBody(f)) + frame - readTokens(fileMention(f));
}

// A user's message with the files of `short` named in its text instead.
function withMentions(msg, short) {
  const files = msg.files || [];
  const named = files.filter((f) => short.has(f));
  if (!named.length) return msg;
  const content = [msg.content, ...named.map(fileMention)].filter(Boolean).join('\n\n');
  return {...msg, content, files: files.filter((f) => !short.has(f))};
}

const usefulNotes = (msg) => ((msg.reading && msg.reading.done && msg.reading.notes) || [])
                                 .filter((n) => !READ_NOTHING.test(n.text));

// A finished reading's reply with its notes, each cut to `each` characters.
function withNotes(msg, each) {
  const notes = usefulNotes(msg);
  if (!each || !notes.length || !msg.content) return msg;
  const lines = notes.map((n) => noteLine({...n, text: n.text.slice(0, each)})).join('\n');
  return {...msg, content: `${NOTES_HEAD}${lines}${NOTES_TAIL}${msg.content}`};
}

// Characters each note may keep for the notes of `msgs` to fit `room`
// tokens; 0 when they do not fit at a useful length.
function noteRoom(msgs, room) {
  const readings = msgs.filter((x) => usefulNotes(x).length && x.content);
  const count = readings.reduce((n, x) => n + usefulNotes(x).length, 0);
  if (!count) return 0;
  const heads = readings.length * readTokens(NOTES_HEAD + NOTES_TAIL);
  const each = Math.floor(((room - heads) * CHARS_PER_TOKEN) / count) - SUM_NOTE_FRAME;
  return each >= SUM_NOTE_MIN ? each : 0;
}

function shortened(sess, short, each) {
  const cut = sess.cut || 0;
  const messages = sess.messages.map((msg, i) => {
    if (i < cut) return msg;
    return msg.role === 'user' ? withMentions(msg, short) : withNotes(msg, each);
  });
  return {...sess, messages};
}

extend('summaryMessages', (prev) => function(sess, m) {
  const whole = prev(sess, m);
  const files = sessionFiles(sess);
  const ctx = readingCtx(m);
  const room = ctx - readRooms(ctx).answer;
  if (!files.length || listTokens(whole) <= room) return whole;
  const short = new Set(files);
  let used = listTokens(prev(shortened(sess, short, 0), m));
  for (const f of [...files].sort((a, b) => wholeCost(a) - wholeCost(b))) {
    if (used + wholeCost(f) > room) break;
    used += wholeCost(f);
    short.delete(f);
  }
  const each = noteRoom(sess.messages.slice(sess.cut || 0), room - used);
  const out = prev(shortened(sess, short, each), m);
  // The notes' frames are estimated and may be short by a few tokens: then
  // the notes are left out rather than go past the room.
  return each && listTokens(out) > room ? prev(shortened(sess, short, 0), m) : out;
});

// The conversation, with its documents named instead of whole, is under
// the share of the context past which it is compacted.
function fullOfDocuments(sess, m) {
  const files = sessionFiles(sess);
  if (!files.length || !m) return false;
  const rest = listTokens(buildMessages(shortened(sess, new Set(files), 0)));
  return rest <= CTX_FULL * readingCtx(m);
}

extend('summarize', (prev) => function(auto) {
  if (auto && S.sess && fullOfDocuments(S.sess, curModel())) return;
  return prev(auto);
});
