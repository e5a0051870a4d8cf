// An index code that the stored index list lacks is taken only after the user has read that
// updates will skip it: the updates look every candidate up in the index list and silently
// drop the codes it lacks.
import { ref } from 'vue';
import { api } from '@/api';
import { unknownIndexText } from '@/forms';

export function useIndexCheck() {
  /** The warning shown at the field, or ''. */
  const warning = ref('');
  let accepted = '';

  /** True when `code` may be saved: empty, in the index list, or accepted after the warning. */
  async function allows(code: string): Promise<boolean> {
    if (!code || code === accepted) return true;
    const env = await api.get_index_list(code);
    if (env.status === 'ok' && env.data?.some((i) => i.代码 === code)) {
      warning.value = '';
      return true;
    }
    warning.value = env.status === 'error' ? `无法核对指数列表（${env.text}）。${unknownIndexText(code)}` : unknownIndexText(code);
    return false;
  }

  /** The user read the warning and keeps the code. */
  function accept(code: string) {
    accepted = code;
    warning.value = '';
  }

  function reset() {
    accepted = '';
    warning.value = '';
  }

  return { warning, allows, accept, reset };
}
