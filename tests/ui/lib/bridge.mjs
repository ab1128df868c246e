// A real tovira-bridge process with its own folders: calls go to its stdin
// as JSON lines, its stdout lines answer them, and events are handed on in
// the order they arrive.
import {spawn} from 'node:child_process';
import {chmod, mkdir, mkdtemp, rm, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {createInterface} from 'node:readline';

import {ROOT} from './server.mjs';

export const BRIDGE_PATH = process.env.TOVIRA_BRIDGE || join(ROOT, 'build/tests/tovira-bridge');

// A stand-in nvidia-smi that prints one CSV reading, or fails like a
// computer without a usable card when `line` is null.
async function writeFakeNvidiaSmi(binDir, line) {
  const script = line === null ? '#!/bin/sh\nexit 9\n' :
                                 `#!/bin/sh\nprintf '%s\\n' '${line.replace(/'/g, '')}'\n`;
  const file = join(binDir, 'nvidia-smi');
  await writeFile(file, script);
  await chmod(file, 0o755);
}

export class Bridge {
  // gpuLine: the CSV line the fake nvidia-smi prints (null: no card).
  // routes: --route values ("PREFIX=URL") sending cloud addresses to fakes.
  // dialogAnswers: the answers of the native dialogs, in order (null: cancelled).
  // args: further options of the bridge (e.g. the speech download addresses).
  static async start({gpuLine = 'NVIDIA GeForce RTX 4060, 8192, 1043, 47', routes = [], dialogAnswers, args = []} = {}) {
    const base = await mkdtemp(join(tmpdir(), 'tovira-ui-'));
    const dirs = {
      base,
      config: join(base, 'config'),
      data: join(base, 'datos'),
      temp: join(base, 'tmp'),
      bin: join(base, 'bin'),
    };
    for (const d of [dirs.config, dirs.data, dirs.temp, dirs.bin])
      await mkdir(d, {recursive: true});
    await writeFakeNvidiaSmi(dirs.bin, gpuLine);
    if (dialogAnswers) {
      const file = join(base, 'dialogs.json');
      await writeFile(file, JSON.stringify(dialogAnswers));
      dirs.dialogs = file;
    }
    return new Bridge(dirs, routes, args);
  }

  constructor(dirs, routes = [], args = []) {
    this.dirs = dirs;
    this.pending = new Map();
    this.nextCall = 1;
    this.onEvent = () => {};
    this.calls = [];
    // Error text → the kind (and status) its answer carried: calls reject
    // with the plain text, and the page fixture hands the kind on beside it.
    this.kinds = new Map();
    this.proc = spawn(
        BRIDGE_PATH,
        [
          '--config-dir',
          dirs.config,
          '--default-data-dir',
          dirs.data,
          '--temp-dir',
          dirs.temp,
          '--keystore',
          'memory',
          ...routes.flatMap((r) => ['--route', r]),
          ...(dirs.dialogs ? ['--dialog-answers', dirs.dialogs] : []),
          ...args,
        ],
        {
          env: {...process.env, PATH: `${dirs.bin}:${process.env.PATH}`, TMPDIR: dirs.temp},
          stdio: ['pipe', 'pipe', 'inherit'],
        });
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
    this.proc.on('error', (e) => this.failAll(`no pude iniciar ${BRIDGE_PATH}: ${e.message}`));
    createInterface({input: this.proc.stdout}).on('line', (line) => this.onLine(line));
  }

  onLine(line) {
    const msg = JSON.parse(line);
    if ('event' in msg) return this.onEvent(msg.event, msg.payload);
    const waiter = this.pending.get(msg.call);
    if (!waiter) return;
    this.pending.delete(msg.call);
    if (!('err' in msg)) return waiter.resolve(msg.ok);
    if (typeof msg.kind === 'string') this.kinds.set(msg.err, {kind: msg.kind, status: msg.status});
    waiter.reject(msg.err);
  }

  failAll(text) {
    for (const w of this.pending.values()) w.reject(text);
    this.pending.clear();
  }

  // Resolves with the command's value or rejects with its error text.
  call(cmd, args = {}) {
    const call = this.nextCall++;
    this.calls.push(cmd);
    return new Promise((resolve, reject) => {
      this.pending.set(call, {resolve, reject});
      this.proc.stdin.write(JSON.stringify({call, cmd, args}) + '\n');
    });
  }

  async stop() {
    this.proc.stdin.end();
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 5000);
    await this.exited;
    clearTimeout(timer);
    await rm(this.dirs.base, {recursive: true, force: true});
  }
}
