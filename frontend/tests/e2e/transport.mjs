// End to end: a reply too large for the web channel's messages (the whole history of an index)
// reaches the page through the program's reply scheme, identical to what the command line reads
// from the same database. Whether another origin or a second read is refused is checked with the
// test page (tests/e2e/page/test.js).
import assert from 'node:assert/strict';

// The size from which a reply takes the reply scheme (LARGE_REPLY_BYTES in the desktop shell).
const LARGE_REPLY_BYTES = 32 * 1024;

/** `history`: {args, envelope} of get_index_trade as the command line answered it. */
export async function largeReplies({ page, step, history }) {
  step('a large reply (an index\'s whole history) reaches the page whole, as the command line read it');
  assert.ok(Buffer.byteLength(JSON.stringify(history.envelope)) >= LARGE_REPLY_BYTES, 'the history is too short to test the reply scheme');
  const seen = await page.evaluate((a) => window.api.get_index_trade(...a), history.args);
  assert.deepEqual(seen, history.envelope);
}
