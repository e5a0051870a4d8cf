import { ref } from 'vue';
import { createClient } from './client';
import { MARK_FIRST_BRIDGE_ANSWER, markOnce } from '@/marks';

/** Number of bridge calls in flight; also mirrored on <html data-bridge-pending> for tests. */
export const pendingCalls = ref(0);

export const api = createClient(() => window.api, {
  onPendingChange(pending) {
    pendingCalls.value = pending;
    document.documentElement.dataset.bridgePending = String(pending);
  },
  onError(operation, envelope) {
    console.warn(`[bridge] ${operation}: ${envelope.text}`);
  },
  onReply() {
    markOnce(MARK_FIRST_BRIDGE_ANSWER);
  },
});

export { bridgeAvailable, BRIDGE_UNAVAILABLE_TEXT } from './client';
export type { BridgeClient, OperationName } from './client';
export * from './types';
