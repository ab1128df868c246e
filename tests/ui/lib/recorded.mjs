// The app opened with one model chosen and loaded, and everything it does
// recorded for the test: every command call with its arguments (and its
// settled answer) and every "opened" report of the bridge.
import {model} from './fake_ollama.mjs';
import {startedUp, toasts, withApp} from './page.mjs';

export const DONE = {
  done: {prompt_eval_count: 10, eval_count: 4, eval_duration: 1e9}
};
const MODELS = [model('llama3.2:latest', {size: 1024 ** 3}), model('qwen3:8b', {size: 1024 ** 3})];

// app.log: [command, arguments, its answer settled]; app.opened: payloads.
function recordBridge(app) {
  app.log = [];
  const call = app.bridge.call.bind(app.bridge);
  app.bridge.call = (cmd, args) => {
    const answer = call(cmd, args);
    app.log.push([cmd, args, answer.catch(() => {})]);
    return answer;
  };
  app.opened = [];
  const onEvent = app.bridge.onEvent;
  app.bridge.onEvent = (event, payload) => {
    if (event === 'opened') app.opened.push(payload);
    onEvent(event, payload);
  };
}

// Runs fn with the app open and recorded (withApp's options). Toasts are
// read with page.mjs's toasts(); those of start-up are already read.
export function withRecorded(options, fn) {
  return withApp({
    settings: {lastModel: 'llama3.2'},
    models: MODELS,
    loaded: ['llama3.2:latest'],
    ...options,
  }, async (app) => {
    await startedUp(app.page);
    recordBridge(app);
    await toasts(app.page);
    return fn(app);
  });
}

// The arguments of every call of one command so far.
export const calls = (app, cmd) => app.log.filter(([c]) => c === cmd).map(([, args]) => args);

// One whole turn: the text typed and sent, the reply streamed and stored.
export async function say(app, text, reply = 'Listo') {
  app.ollama.chatScripts.push([{content: reply}, DONE]);
  await app.page.fill('#ta', text);
  await app.page.press('#ta', 'Enter');
  await app.page.waitForFunction(() => !S.streamId && S.sess.messages.at(-1)?.stats);
}
