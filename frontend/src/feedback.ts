// The one way the pages tell the user about bridge replies: errors as notifications that stay
// until read, successes as short messages. Load failures are shown in place by EnvelopeAlert.
import { ElMessage, ElMessageBox, ElNotification } from 'element-plus';
// Services are called from scripts, not templates: their styles are imported here.
import 'element-plus/es/components/message/style/css';
import 'element-plus/es/components/message-box/style/css';
import 'element-plus/es/components/notification/style/css';
import type { Envelope } from '@/api/types';

export function showError(title: string, text: string): void {
  ElNotification({
    type: 'error',
    title,
    message: text || '未知错误',
    duration: 0,
    customClass: 'tavrix-error-notification',
    position: 'top-right',
  });
}

export function showSuccess(text: string): void {
  ElMessage({ type: 'success', message: text, customClass: 'tavrix-success-message', grouping: true });
}

/**
 * Shows the outcome of an action: an error envelope as an error notification titled `title`,
 * a success by its own text (or `fallback` when the bridge sends none). Returns the envelope.
 */
export async function report<T>(
  call: Promise<Envelope<T>> | Envelope<T>,
  title: string,
  fallback = '操作成功',
  quietSuccess = false,
): Promise<Envelope<T>> {
  const envelope = await call;
  if (envelope.status === 'error') showError(title, envelope.text);
  else if (!quietSuccess) showSuccess(envelope.text || fallback);
  return envelope;
}

/** Asks before something that cannot be undone; resolves true when the user confirms. */
export async function confirmDanger(message: string, title = '请确认', confirmText = '删除'): Promise<boolean> {
  try {
    await ElMessageBox.confirm(message, title, {
      type: 'warning',
      confirmButtonText: confirmText,
      cancelButtonText: '取消',
      confirmButtonClass: 'el-button--danger',
      customClass: 'tavrix-confirm',
    });
    return true;
  } catch {
    return false;
  }
}
