import { createApp } from 'vue';
import { provideGlobalConfig } from 'element-plus';
import zhCn from 'element-plus/es/locale/lang/zh-cn';
// The base styles of every component (variables, reset); each component brings its own.
import 'element-plus/theme-chalk/base.css';
import 'element-plus/theme-chalk/dark/css-vars.css';
import './styles/main.css';
import App from './App.vue';
import { lastView, preloadViews, router } from './router';
import { installTheme } from './stores/theme';
import { showError } from './feedback';
import { MARK_OVERVIEW_FILLED, marking } from './marks';
import { afterPaint } from './paint';

installTheme();
document.documentElement.dataset.bridgePending = '0';

const app = createApp(App);
provideGlobalConfig({ locale: zhCn }, app, true);
app.use(router);

// Nothing fails silently: a fault in the page itself is shown like a failed operation.
app.config.errorHandler = (err) => {
  console.error(err);
  showError('页面错误', err instanceof Error ? err.message : String(err));
};
window.addEventListener('unhandledrejection', (e) => {
  showError('页面错误', e.reason instanceof Error ? e.reason.message : String(e.reason));
});

// A window opened on no particular page (the main window at start) shows the last view again.
const opened = location.hash.replace(/^#/, '');
const last = lastView();
if ((opened === '' || opened === '/') && last && last !== '/') void router.replace(last);

// Shown once the first route is resolved: a window opened on a view whose code is loaded on
// demand never shows another view's title meanwhile.
void router.isReady().then(() => app.mount('#app'));

// The code of the other views (and the chart library most of them draw with) loads once the
// first screen is there, never before the overview is filled: the start waits for the
// overview's own code alone. A window that opens on another view waits for that view's code,
// and the rest follows after its first paint.
void router.isReady().then(async () => {
  if (router.currentRoute.value.name === 'overview') await marking(MARK_OVERVIEW_FILLED);
  else await afterPaint();
  await preloadViews();
});
