// The user at the keyboard of the scenario's X display, for what the page cannot reach: the
// window's own dialogs (the save dialog, the quit confirmation) and its close button. Keys and
// the close request go through x_window_tool (tests/e2e/x_window_tool.c); nothing goes around
// the dialogs.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { until } from './cdp.mjs';

const run = promisify(execFile);

export class XUser {
  /** `tool`: the x_window_tool program; `display`: the DISPLAY of the scenario's X server. */
  constructor(tool, display) {
    this.tool = tool;
    this.env = { ...process.env, DISPLAY: display };
  }

  /** Runs the tool; true when it found a window to act on. */
  async x(...args) {
    try {
      await run(this.tool, args, { env: this.env });
      return true;
    } catch {
      return false;
    }
  }

  /** Asks the top-level window titled `title` to close, as its close button does. */
  closeWindow(title) {
    return this.x('close', title);
  }

  /** Waits until a dialog is open. */
  async dialogOpen() {
    await until('a dialog open', async () => ((await this.x('find-dialog', '-')) ? true : null));
  }

  /** Waits until no dialog is open any more. */
  async dialogClosed() {
    await until('the dialog closed', async () => ((await this.x('find-dialog', '-')) ? null : true));
  }

  /** Presses `key` in the open dialog until it goes away: a key sent before the dialog takes
   *  keys is lost. */
  async #pressUntilClosed(key) {
    await this.dialogOpen();
    await until(`the dialog closed by ${key}`, async () => ((await this.x('key', key)) ? null : true));
  }

  /** Accepts the open dialog with its default button (Return): the quit confirmation, or the
   *  save dialog with the name and folder it offers. */
  accept() {
    return this.#pressUntilClosed('Return');
  }

  /** Cancels the open dialog (Escape). */
  cancel() {
    return this.#pressUntilClosed('Escape');
  }

  /** In the save dialog: types `path` over the offered name and saves. */
  async saveAs(path) {
    await this.dialogOpen();
    // The dialog maps before its name field has the focus.
    await new Promise((r) => setTimeout(r, 500));
    await this.x('key', 'ctrl+a');
    await this.x('type', path);
    await this.#pressUntilClosed('Return');
  }
}
