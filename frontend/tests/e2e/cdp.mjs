// A small page driver over the Chrome DevTools Protocol, for Qt WebEngine's remote debugging port.
// Qt WebEngine 6.4 (Chromium 102) serves page targets but no browser-context management, which
// Playwright's connectOverCDP needs; so the page's own target is driven here directly: real mouse
// and keyboard input through the Input domain, state read back with Runtime.evaluate.
import WebSocket from 'ws';
import { writeFile } from 'node:fs/promises';

const DEFAULT_TIMEOUT = 20_000;
const CALL_TIMEOUT = 30_000;
const POLL_MS = 50;

const delay = (ms) => new Promise((done) => setTimeout(done, ms));

/** One DevTools session on one target's WebSocket. */
export class CdpSession {
  #ws;
  #next = 1;
  #calls = new Map();
  #listeners = new Map();
  #closed = null;

  static async connect(url) {
    const ws = new WebSocket(url, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
    await new Promise((ok, fail) => {
      ws.once('open', ok);
      ws.once('error', fail);
    });
    return new CdpSession(ws);
  }

  constructor(ws) {
    this.#ws = ws;
    ws.on('message', (raw) => {
      const msg = JSON.parse(raw.toString());
      if (msg.id !== undefined) {
        const call = this.#calls.get(msg.id);
        if (!call) return;
        this.#calls.delete(msg.id);
        if (msg.error) call.fail(new Error(`${call.method}: ${msg.error.message}`));
        else call.ok(msg.result);
      } else {
        for (const f of this.#listeners.get(msg.method) ?? []) f(msg.params);
      }
    });
    ws.on('close', () => {
      this.#closed = new Error('the DevTools connection closed (did the program end?)');
      for (const call of this.#calls.values()) call.fail(this.#closed);
      this.#calls.clear();
    });
  }

  send(method, params = {}) {
    if (this.#closed) return Promise.reject(this.#closed);
    const id = this.#next++;
    return new Promise((ok, fail) => {
      // A page that hangs fails the call instead of the whole run.
      const timer = setTimeout(() => {
        this.#calls.delete(id);
        fail(new Error(`${method}: no answer within ${CALL_TIMEOUT / 1000}s`));
      }, CALL_TIMEOUT);
      const done = (f) => (v) => {
        clearTimeout(timer);
        f(v);
      };
      this.#calls.set(id, { ok: done(ok), fail: done(fail), method });
      this.#ws.send(JSON.stringify({ id, method, params }));
    });
  }

  on(method, f) {
    if (!this.#listeners.has(method)) this.#listeners.set(method, []);
    this.#listeners.get(method).push(f);
  }

  close() {
    this.#ws.close();
  }
}

/** Polls `probe()` (here, not in a page) until it gives a truthy value, and returns that value. */
export async function until(what, probe, timeout = DEFAULT_TIMEOUT) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeout / 1000}s waiting for ${what}`);
    await delay(POLL_MS);
  }
}

/** The page target of a DevTools HTTP endpoint for which `accept(url, id)` holds, waited for. */
export async function findPageTarget(endpoint, accept, timeout = 60_000) {
  const end = Date.now() + timeout;
  let last = 'no answer';
  while (Date.now() < end) {
    try {
      const targets = await (await fetch(`${endpoint}/json/list`)).json();
      const hit = targets.find((t) => t.type === 'page' && accept(t.url, t.id));
      if (hit) return hit;
      last = JSON.stringify(targets.map((t) => t.url));
    } catch (e) {
      last = e.message;
    }
    await delay(100);
  }
  throw new Error(`no page target at ${endpoint} within ${timeout / 1000}s (last: ${last})`);
}

// A locator is { css, text?, within? }: the first shown element matching the CSS selector whose
// visible text contains `text`, looked for inside the first shown match of the selector `within`.

/** The element with a data-testid. */
export function testId(id, extra = {}) {
  return { css: `[data-testid="${id}"]`, ...extra };
}

/** The text field of a form control by test id (Element Plus puts it on the input or a wrapper). */
export function field(id) {
  return {
    css: `input[data-testid="${id}"], textarea[data-testid="${id}"], [data-testid="${id}"] input, [data-testid="${id}"] textarea`,
  };
}

// Runs in the page: the element a locator means, or null. Only shown elements count.
function locate(spec) {
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none' && Number(s.opacity) > 0;
  };
  let roots = [document];
  if (spec.within) roots = [...document.querySelectorAll(spec.within)].filter(shown).slice(0, 1);
  const all = roots.flatMap((r) => [...r.querySelectorAll(spec.css)]);
  return all.find((el) => shown(el) && (spec.text == null || el.innerText.includes(spec.text))) ?? null;
}

const describe = (spec) =>
  `${spec.css}${spec.text != null ? ` with text "${spec.text}"` : ''}${spec.within ? ` inside ${spec.within}` : ''}`;

/** The application's page, driven like a user would. */
export class Page {
  constructor(session) {
    this.session = session;
    this.timeout = DEFAULT_TIMEOUT;
  }

  /** Runs `fn(...args)` in the page (a function or an expression text) and gives its value. */
  async evaluate(fn, ...args) {
    const expression = typeof fn === 'function' ? `(${fn})(...${JSON.stringify(args)})` : String(fn);
    return this.#run(expression);
  }

  // Runs `fn(element or null, ...args)` in the page for the element a locator means.
  #onElement(spec, fn, ...args) {
    return this.#run(`(${fn})((${locate})(${JSON.stringify(spec)}), ...${JSON.stringify(args)})`);
  }

  async #run(expression) {
    const { result, exceptionDetails } = await this.session.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
      userGesture: true,
    });
    if (exceptionDetails) {
      throw new Error(`page script failed: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    }
    return result.value;
  }

  // Polls `probe()` until it gives a truthy value, and returns that value.
  async #poll(what, probe) {
    const end = Date.now() + this.timeout;
    for (;;) {
      const value = await probe();
      if (value) return value;
      if (Date.now() > end) break;
      await delay(POLL_MS);
    }
    const state = await this.evaluate(() => ({
      hash: location.hash,
      pending: document.documentElement.dataset.bridgePending,
      errors: [...document.querySelectorAll('.tavrix-error-notification, [data-testid=envelope-error]')].map((e) => e.innerText.trim()),
    }));
    throw new Error(`timed out after ${this.timeout / 1000}s waiting for ${what}; the page: ${JSON.stringify(state)}`);
  }

  /** Polls `fn(...args)` in the page until it gives a truthy value, and returns that value. */
  waitFor(what, fn, ...args) {
    return this.#poll(what, () => this.evaluate(fn, ...args));
  }

  /** Waits until no bridge call is in flight. */
  idle() {
    return this.waitFor('the bridge calls to end', () => document.documentElement.dataset.bridgePending === '0');
  }

  /** Waits for an element to be shown and gives its visible text, trimmed. */
  text(spec) {
    return this.#poll(describe(spec), () => this.#onElement(spec, (el) => (el ? { text: el.innerText.trim() } : null))).then((r) => r.text);
  }

  /** Waits until an element shows exactly `expected` (a text, or a pattern it matches). */
  async textIs(spec, expected) {
    const ok = (t) => (typeof expected === 'string' ? t === expected : expected.test(t));
    let last = null;
    try {
      return await this.#poll(`${describe(spec)} to read ${expected}`, () =>
        this.#onElement(spec, (el) => (el ? el.innerText.trim() : null)).then((t) => {
          last = t;
          return t != null && ok(t) ? t : null;
        }),
      );
    } catch (e) {
      e.message += `\n  last text: ${JSON.stringify(last)}`;
      throw e;
    }
  }

  /** Waits for an element to be shown. */
  async shown(spec) {
    await this.text(spec);
  }

  /** Waits until no shown element matches. */
  gone(spec) {
    return this.#poll(`${describe(spec)} to go away`, () => this.#onElement(spec, (el) => !el));
  }

  /** Whether an element is shown now (no waiting). */
  has(spec) {
    return this.#onElement(spec, (el) => !!el);
  }

  /** Clicks an element with the mouse, as a user would, once it is enabled, holds still and is
   *  not covered by anything else. */
  async click(spec) {
    let at = await this.#clickPoint(spec);
    for (;;) {
      const again = await this.#clickPoint(spec);
      if (again.x === at.x && again.y === at.y) break;
      at = again;
    }
    const mouse = (type, extra) => this.session.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, ...extra });
    await mouse('mouseMoved', { button: 'none' });
    await mouse('mousePressed', { button: 'left', buttons: 1, clickCount: 1 });
    await mouse('mouseReleased', { button: 'left', buttons: 0, clickCount: 1 });
  }

  #clickPoint(spec) {
    return this.#poll(`${describe(spec)} to be clickable`, () =>
      this.#onElement(spec, (el) => {
        if (!el || el.disabled || el.closest('.is-disabled, [aria-disabled="true"]')) return null;
        // Not while it (or what holds it) is still sliding or fading in.
        const moving = document.getAnimations().some((a) => a.playState === 'running' && a.effect?.target?.contains?.(el));
        if (moving) return null;
        el.scrollIntoView({ block: 'center', inline: 'center' });
        const r = el.getBoundingClientRect();
        const x = Math.round(r.left + r.width / 2);
        const y = Math.round(r.top + r.height / 2);
        const hit = document.elementFromPoint(x, y);
        return hit && (el === hit || el.contains(hit) || hit.contains(el)) ? { x, y } : null;
      }),
    );
  }

  /** Replaces the text of an input or text area by typing `value` into it. */
  async fill(spec, value) {
    await this.click(spec);
    await this.#onElement(spec, (el) => {
      el.focus();
      el.select();
    });
    if (value === '') await this.press('Backspace');
    else await this.session.send('Input.insertText', { text: value });
  }

  /** Presses and releases one key: Enter, Escape, Backspace or Tab. */
  async press(key) {
    const code = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 }[key];
    const common = { key, code: key, windowsVirtualKeyCode: code, nativeVirtualKeyCode: code };
    await this.session.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...common });
    if (key === 'Enter') await this.session.send('Input.dispatchKeyEvent', { type: 'char', ...common, text: '\r' });
    await this.session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
  }

  /** Waits until the page is drawn and still, for a screenshot: every chart has finished
   *  drawing, no message is shown, no transition runs (spinners go on for ever and do not
   *  count), no bridge call is in flight, and the mouse rests where it hovers nothing. */
  async settled(what = 'the page') {
    await this.mouseAway();
    await this.waitFor(`${what} to settle`, () =>
      [...document.querySelectorAll('.echart')].every((c) => c.getBoundingClientRect().height === 0 || c.dataset.chartState === 'finished') &&
      !document.querySelector('.el-message, .el-notification') &&
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity) &&
      document.documentElement.dataset.bridgePending === '0',
    );
  }

  /** Moves the mouse to the page's bottom left corner, where it hovers nothing of interest. */
  async mouseAway() {
    const y = await this.evaluate(() => window.innerHeight - 1);
    await this.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 0, y, button: 'none' });
  }

  /** The data of an "ok" envelope of a bridge operation called through the page's own bridge. */
  async bridgeData(operation, ...args) {
    const env = await this.evaluate((op, a) => window.api[op](...a), operation, args);
    if (env.status !== 'ok') throw new Error(`${operation}: ${env.text}`);
    return env.data;
  }

  /** The cells' texts of the body rows of the table under `css`: a table component's, or a
   *  plain table's. */
  tableRows(css) {
    return this.evaluate((c) => {
      const rows = document.querySelectorAll(`${c} .el-table__body-wrapper tbody tr`);
      return [...(rows.length ? rows : document.querySelectorAll(`${c} tbody tr`))].map((r) => [...r.querySelectorAll('td')].map((td) => td.innerText.trim()));
    }, css);
  }

  /** The dates of the page's date range picker, YYYYMMDD. */
  dateRange() {
    return this.evaluate(() => [...document.querySelectorAll('.date-range input')].map((i) => i.value.replaceAll('-', '')));
  }

  /**
   * Hovers the chart `id` at fractions of its box (a negative `fx` counts pixels from its right
   * edge) and gives the text of the tooltip it shows.
   */
  async chartTooltip(id, fx, fy, what = 'a tooltip') {
    await this.waitFor(`${id} drawn`, (i) => document.querySelector(`[data-testid="${i}"]`)?.dataset.chartState === 'finished', id);
    const box = await this.evaluate((i) => {
      const r = document.querySelector(`[data-testid="${i}"]`).getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    }, id);
    const x = Math.round(box.x + (fx < 0 ? box.w + fx : fx * box.w));
    const y = Math.round(box.y + fy * box.h);
    await this.mouseAway();
    await this.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y, button: 'none' });
    const text = await this.waitFor(what, (i) => {
      const tip = [...document.querySelectorAll(`[data-testid="${i}"] > div`)].find(
        (d) => !d.querySelector('canvas') && getComputedStyle(d).display !== 'none' && getComputedStyle(d).visibility !== 'hidden' && d.innerText.trim(),
      );
      return tip?.innerText.trim() ?? null;
    }, id);
    await this.mouseAway();
    return text;
  }

  /** Writes a PNG of the page as it is shown now. */
  async screenshot(path) {
    const { data } = await this.session.send('Page.captureScreenshot', { format: 'png' });
    await writeFile(path, Buffer.from(data, 'base64'));
  }
}
