// What the tool-server page tests share: the fake models (one that calls
// tools, one that does not, one that also sees), the scripted answers that
// ask for tool calls, and waits on the turn, the approval card and the pane.
import {model} from './fake_ollama.mjs';

const GiB = 1024 ** 3;

export const MODELS = [
  model('qwen3:8b', {size: GiB, caps: ['completion', 'tools']}),
  model('llama3.2:latest', {size: GiB}),
  model('qwen3-vl:8b', {size: GiB, caps: ['completion', 'tools', 'vision']}),
];
const DONE = {
  done: {prompt_eval_count: 30, eval_count: 40, eval_duration: 2e9}
};
export const tc = (name, args) => ({function: {name, arguments: args}});
export const asks = (...calls) => [{tool_calls: calls}, DONE];
export const answer = (text) => [{content: text}, DONE];

export const chats = (app) => app.ollama.requests.filter((r) => r.path === '/api/chat');
export const toolNames = (req) => (req.body.tools || []).map((t) => t.function.name);
export const lastTool = (req) => req.body.messages.filter((m) => m.role === 'tool').at(-1);

export async function type(page, text) {
  await page.fill('#ta', text);
  await page.press('#ta', 'Enter');
}

export const turnDone = (page) =>
    page.waitForFunction(() => !S.turn && S.sess.messages.at(-1)?.stats);
export const card = (page) =>
    page.waitForSelector('#msgs .tcard button[data-tyes]:not([disabled])');

export async function serverConnected(page, index = 0) {
  await page.waitForFunction(
      (i) => /^Conectado · \d+ herramientas?$/.test(
          document.querySelectorAll('#toolList .tsst')[i]?.textContent || ''),
      index, {timeout: 30000});
}
