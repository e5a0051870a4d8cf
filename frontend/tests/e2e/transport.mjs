// End to end: replies reach the page as the command line reads them from the same database, a
// reply too large for the web channel's messages through the program's reply scheme (a long
// table packed). Whether
// another origin or a second read is refused is checked with the test page
// (tests/e2e/page/test.js).
import assert from 'node:assert/strict';

// The size from which a reply takes the reply scheme (LARGE_REPLY_BYTES in the desktop shell),
// and the cells from which a table is packed (PACKED_REPLY_CELLS).
const LARGE_REPLY_BYTES = 32 * 1024;
const PACKED_REPLY_CELLS = 4096;

/** A text whose echo is a large reply: Chinese, quotes, escapes, controls, a character beyond
 *  the basic plane, a line separator, numbers. */
export const LARGE_TEXT = Array.from({ length: 800 }, (_, i) => `第${i}行 "引号" \\ \n\t 😀 \u2028 ${i / 7}`).join('|');

/** `expected`: {history, etfShares, statistics: {args, envelope}, echo: envelope}, as the command line
 *  answered. */
export async function largeReplies({ page, step, expected }) {
  step('replies reach the page as the command line read them: an index\'s whole history, ETF shares packed, statistics, a large echo');
  const history = await page.evaluate((a) => window.api.get_index_trade(...a), expected.history.args);
  assert.deepEqual(history, expected.history.envelope);
  const rows = expected.etfShares.envelope.data;
  assert.ok((rows.length - 1) * rows[0].length >= PACKED_REPLY_CELLS, 'the ETF shares are too few to be packed');
  assert.deepEqual(await page.evaluate((a) => window.api.get_indexes_etf_shares(...a), expected.etfShares.args), expected.etfShares.envelope);
  // Records holding tables (each index's daily series), packed where they stand when long.
  assert.deepEqual(await page.evaluate((a) => window.api.get_index_statistics(...a), expected.statistics.args), expected.statistics.envelope);
  assert.ok(Buffer.byteLength(JSON.stringify(expected.echo)) >= LARGE_REPLY_BYTES, 'the echo is too short to take the reply scheme');
  assert.deepEqual(await page.evaluate((t) => window.api.echo(t), LARGE_TEXT), expected.echo);
}
