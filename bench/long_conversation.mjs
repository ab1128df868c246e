// Stored conversations of ordinary replies for the long-conversation
// benchmarks: prose with inline marks, a list, a code block every third
// reply and a table every fifth; and a long reply as the fake Ollama's
// script, at 500 tokens per second. Run as a program it writes either to
// standard output as JSON (for bench/window_long_conversation.py):
//   node bench/long_conversation.mjs conversation N ID
//   node bench/long_conversation.mjs reply CHARS
const WORDS = ['receta', 'python', 'viaje', 'factura', 'correo', 'tesis', 'servidor', 'jardín'];

function code(i) {
  const lines = Array.from({length: 8}, (_, k) => `    total += paso(${i}, ${k})  # paso ${k}`);
  return [
    '```python', `def calcula_${i}(datos):`, '    total = 0', ...lines, '    return total', '```'
  ].join('\n');
}

function table(i) {
  const rows = Array.from({length: 4}, (_, k) => `| fila ${k} | ${i * k} | **ok** |`);
  return ['| Concepto | Valor | Nota |', '|---|---:|---|', ...rows].join('\n');
}

export function replyText(i) {
  const w = WORDS[i % WORDS.length];
  const parts = [
    `Sobre la ${w} de la pregunta ${i}: lo primero es ver qué se quiere conseguir, con **calma** ` +
        `y sin saltarse pasos. Conviene revisar \`config_${i}\` antes de seguir, y leer ` +
        `[la guía](https://example.com/${w}/${i}) si algo no cuadra.`,
    'Después se trata de ordenar lo que ya se sabe. Un buen punto de partida es escribir en ' +
        'una lista corta lo que falta, lo que sobra y lo que todavía no está claro, y volver ' +
        'sobre ella al final del día para ver qué cambió.',
    [
      `- revisar los datos de ${w}`, '- anotar lo que *no* cuadra', '  y por qué no cuadra',
      '- pedir ayuda cuando haga falta'
    ].join('\n'),
  ];
  if (i % 3 === 0) parts.push(code(i));
  if (i % 5 === 0) parts.push(table(i));
  parts.push(`Con eso la ${w} queda encaminada. Si quieres, seguimos con el siguiente paso.`);
  return parts.join('\n\n');
}

export function conversation(id, count, now = Date.now()) {
  const messages = [];
  for (let i = 0; messages.length < count; i++) {
    messages.push({
      role: 'user',
      content: `Pregunta ${i}: ¿cómo sigo con la ${WORDS[i % WORDS.length]}?`,
      images: [],
      files: []
    });
    if (messages.length < count) {
      messages.push({
        role: 'assistant',
        model: 'llama3.2',
        content: replyText(i),
        thinking: '',
        stats: {tps: 30, tokens: 260, where: 'GPU'}
      });
    }
  }
  return {
    id,
    title: `Conversación de ${count} mensajes`,
    model: 'llama3.2',
    created: now,
    updated: now,
    numCtx: 8192,
    messages,
    cut: 0,
    summary: '',
    ctx: {prompt: 100, eval: 100}
  };
}

const TOKEN_CHARS = 4;        // about four characters a token
const RECORDS_EVERY_MS = 20;  // ten one-token records every 20 ms: 500 tokens/s

export function longReply(chars) {
  let text = '';
  for (let i = 1; text.length < chars; i++) text += replyText(i) + '\n\n';
  return text.slice(0, chars);
}

export function replyScript(text) {
  const steps = [];
  for (let at = 0, n = 0; at < text.length; at += TOKEN_CHARS, n++) {
    if (n && n % 10 === 0) steps.push({wait: RECORDS_EVERY_MS});
    steps.push({content: text.slice(at, at + TOKEN_CHARS)});
  }
  const tokens = Math.ceil(text.length / TOKEN_CHARS);
  steps.push({done: {prompt_eval_count: 100, eval_count: tokens, eval_duration: tokens * 2e6}});
  return steps;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [what, n, id] = process.argv.slice(2);
  const out = what === 'reply' ? replyScript(longReply(Number(n))) :
                                 conversation(id || 'larga', Number(n) || 1000);
  process.stdout.write(JSON.stringify(out));
}
