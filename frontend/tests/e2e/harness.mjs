// What a run of the packaged desktop program needs: the packaged build, a fresh user, and the
// programs around it (an X server of its own, the program, the source fixtures), each with its
// output in a file of one folder, all killed when the run ends. Used by the end-to-end test
// (desktop.mjs) and by the benchmarks of the window (bench/startup.mjs, bench/views.mjs).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, createWriteStream, existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { promisify } from 'node:util';

/** Installs the build into `prefix` (cmake --install): the program in production mode, with
 *  dist/ and the packaged-build marker beside it. */
export async function installPackage(cmake, build, prefix) {
  await promisify(execFile)(cmake, ['--install', build, '--prefix', prefix]);
  for (const f of ['tavrix', 'tavrix-cli', '.packaged-build', 'version.txt', 'dist/index.html', 'icon/logo.png']) {
    assert.ok(existsSync(join(prefix, f)), `the packaged build lacks ${f}`);
  }
}

/** A user of its own whose folders lie in `root`: `env(extra)` is this process's environment
 *  without display, Qt, XDG and program settings, with the user's XDG folders and HOME.
 *  The program keeps its files in `dataDir`. */
export function freshUser(root) {
  const dirs = { data: join(root, 'data'), run: join(root, 'run'), cache: join(root, 'cache'), home: join(root, 'home') };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  chmodSync(dirs.run, 0o700);
  const dataDir = join(dirs.data, 'tavrix-desk');
  mkdirSync(dataDir, { recursive: true });
  const env = (extra = {}) => {
    const own = {};
    for (const [k, v] of Object.entries(process.env)) {
      if (/^(XDG_|QT_QPA|QTWEBENGINE_|TAVRIX_)/.test(k) || ['HOME', 'DISPLAY', 'WAYLAND_DISPLAY'].includes(k)) continue;
      own[k] = v;
    }
    return { ...own, XDG_DATA_HOME: dirs.data, XDG_RUNTIME_DIR: dirs.run, XDG_CACHE_HOME: dirs.cache, HOME: dirs.home, ...extra };
  };
  return { ...dirs, dataDir, env };
}

export class Processes {
  #children = new Set();

  /** Output files go to `outDir`, which must exist before the first start. */
  constructor(outDir) {
    this.outDir = outDir;
    process.on('exit', () => this.killAll());
    for (const sig of ['SIGINT', 'SIGTERM']) {
      process.on(sig, () => {
        this.killAll();
        process.exit(1);
      });
    }
  }

  /** Starts a program whose output goes to <outDir>/<name>.txt (and to `onOutput`). With
   *  `group`, it leads a process group of its own, which killAll() ends whole. */
  start(name, program, args, env, { stdio, onOutput, group = false } = {}) {
    const child = spawn(program, args, { env, stdio: stdio ?? ['ignore', 'pipe', 'pipe'], detached: group });
    child.group = group;
    this.#children.add(child);
    const log = createWriteStream(join(this.outDir, `${name}.txt`));
    for (const stream of [child.stdout, child.stderr]) {
      stream?.on('data', (chunk) => {
        log.write(chunk);
        onOutput?.(chunk.toString());
      });
    }
    child.exited = new Promise((done) => {
      child.on('exit', (code, signal) => done({ code, signal }));
      child.on('error', (e) => {
        log.write(`\n${name}: ${e.message}\n`);
        done({ code: null, signal: e.message });
      });
    });
    child.exited.then(() => {
      if (!child.group) this.#children.delete(child);
    });
    return child;
  }

  /** Kills every program still running (and the process groups of those that lead one). */
  killAll() {
    for (const child of this.#children) {
      try {
        if (child.group) process.kill(-child.pid, 'SIGKILL');
        else if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      } catch {
        /* already gone */
      }
    }
    this.#children.clear();
  }

  /** An X server of our own: Xvfb picks a free display itself (-displayfd), so runs never clash.
   *  Gives the DISPLAY value. */
  async xvfb() {
    const child = this.start('xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], process.env, {
      stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    });
    const display = await new Promise((ok, fail) => {
      let text = '';
      child.stdio[3].on('data', (d) => {
        text += d.toString();
        if (text.includes('\n')) ok(text.trim());
      });
      child.exited.then(({ code }) => fail(new Error(`Xvfb ended (${code}) before it was ready; see ${this.outDir}/xvfb.txt`)));
    });
    return `:${display}`;
  }
}

/** Waits for `child` to print a line matching `pattern`; gives the match. */
export function waitForOutput(child, name, pattern, timeout = 30_000) {
  return new Promise((ok, fail) => {
    let seen = '';
    const timer = setTimeout(() => fail(new Error(`${name} printed no ${pattern} within ${timeout / 1000}s:\n${seen}`)), timeout);
    const look = (chunk) => {
      seen += chunk.toString();
      const m = pattern.exec(seen);
      if (m) {
        clearTimeout(timer);
        ok(m);
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.exited.then(({ code, signal }) => fail(new Error(`${name} ended (${code ?? signal}) before printing ${pattern}:\n${seen}`)));
  });
}

/** A loopback port that was free a moment ago. */
export function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}
