import { computed, ref, watch } from 'vue';

export type ThemeMode = 'light' | 'dark' | 'auto';
const KEY = 'tavrix.theme';

function stored(): ThemeMode {
  try {
    const v = localStorage.getItem(KEY);
    return v === 'light' || v === 'dark' || v === 'auto' ? v : 'auto';
  } catch {
    return 'auto';
  }
}

const media = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
const systemDark = ref(media?.matches ?? false);
media?.addEventListener?.('change', (e) => (systemDark.value = e.matches));

export const themeMode = ref<ThemeMode>(stored());
export const isDark = computed(() => (themeMode.value === 'auto' ? systemDark.value : themeMode.value === 'dark'));

function apply(dark: boolean) {
  document.documentElement.classList.toggle('dark', dark);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
}

export function installTheme(): void {
  apply(isDark.value);
  watch(isDark, apply);
  watch(themeMode, (mode) => {
    try {
      localStorage.setItem(KEY, mode);
    } catch {
      /* storage may be unavailable in an off-the-record profile; the choice then lasts for the session */
    }
  });
}

export function toggleTheme(): void {
  themeMode.value = isDark.value ? 'light' : 'dark';
}
