// The app opened with one model chosen and loaded, and everything it does
// recorded for the test: every command call with its arguments (and its
// settled answer), every "opened" report of the bridge and every toast.
import {model} from './fake_ollama.mjs';
import {openApp, startedUp} from './page.mjs';

export const DONE = {
  done: {prompt_eval_count: 10, eval_count: 4, eval_duration: 1e9}
};
const MODELS = [model('llama3.2:latest', {size: 1024 ** 3}), model('qwen3:8b', {size: 1024 ** 3})];

// Replaces `toast` so that every toast is kept as [text, kind].
export function recordToasts(page) {
  return page.evaluate(() => {
    const show = toast;
    window.__toasts = [];
    toast = (text, kind = 'ok') => {
      window.__toasts.push([text, kind]);
      show(text, kind);
    };
  });
}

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

export async function openRecorded(browser, options = {}) {
  const app = await openApp(browser, {
    settings: {lastModel: 'llama3.2'},
    models: MODELS,
    loaded: ['llama3.2:latest'],
    ...options,
  });
  await startedUp(app.page);
  recordBridge(app);
  await recordToasts(app.page);
  return app;
}

// The toasts shown since the last call.
export const toasts = (page) => page.evaluate(() => window.__toasts.splice(0));

// The arguments of every call of one command so far.
export const calls = (app, cmd) => app.log.filter(([c]) => c === cmd).map(([, args]) => args);

// One whole turn: the text typed and sent, the reply streamed and stored.
export async function say(app, text, reply = 'Listo') {
  app.ollama.chatScripts.push([{content: reply}, DONE]);
  await app.page.fill('#ta', text);
  await app.page.press('#ta', 'Enter');
  await app.page.waitForFunction(() => !S.streamId && S.sess.messages.at(-1)?.stats);
}

export async function waitFor(check) {
  for (let i = 0; i < 400; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`never came true: ${check}`);
}
