/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { OPERATION_NAMES } from '@/api/operations';

// The program's own list is the authority. scripts/test.sh builds the program and exports
// BUILD_DIR, so there a missing program fails the check; a bare `npm test` before any build
// reports it as skipped.
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const cli = resolve(root, process.env.BUILD_DIR ?? 'build', 'bin', 'tavrix-cli');
const required = process.env.BUILD_DIR !== undefined;

describe('the page’s operation list', () => {
  it.skipIf(!required && !existsSync(cli))('names exactly the operations that `tavrix-cli list` prints', () => {
    expect(existsSync(cli), `the program is not built: ${cli}`).toBe(true);
    const listed = execFileSync(cli, ['list'], { encoding: 'utf8' }).split('\n').filter(Boolean);
    expect([...OPERATION_NAMES].sort()).toEqual([...listed].sort());
  });
});
