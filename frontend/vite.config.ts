import { fileURLToPath, URL } from 'node:url';
import { defineConfig, type Plugin } from 'vitest/config';
import vue from '@vitejs/plugin-vue';
import components from 'unplugin-vue-components/vite';
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers';

// The desktop shell loads dist/index.html straight from the file system. Chromium loads module
// scripts from there (the engine lets local pages read local files), so the build is split into
// modules: the first view's code alone, the other views and the chart library as chunks of their
// own that load when first needed. It refuses crossorigin stylesheets from file:// pages: the
// style sheet's tag loses that attribute.
function fileSafeTags(): Plugin {
  return {
    name: 'tavrix-file-safe-tags',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => html.replace(/<link rel="stylesheet" crossorigin href=/g, '<link rel="stylesheet" href='),
    },
  };
}

// The page holds the bridge to the whole program, so it may run nothing but its own bundle: no
// inline or injected script, no eval, no plugins, no connections but the reads of its bridge's
// large replies (the program's tavrix-reply: scheme) and no remote images.
// `'self'` is the app's own directory (file://…/dist) or, in development, the loopback server.
// Style attributes stay allowed: the chart tooltips are HTML with style attributes, and Vue and
// Element Plus place elements by style. Style elements are allowed in development only, where
// Vite injects the modules' CSS as <style> tags; the build links one style sheet.
const POLICY = {
  'default-src': ["'none'"],
  'script-src': ["'self'"],
  'style-src': ["'self'"],
  'style-src-attr': ["'unsafe-inline'"],
  'img-src': ["'self'", 'data:'],
  'font-src': ["'self'", 'data:'],
  'connect-src': ['tavrix-reply:'],
  'object-src': ["'none'"],
  'base-uri': ["'none'"],
  'form-action': ["'none'"],
};
const DEV_POLICY = {
  ...POLICY,
  'style-src': ["'self'", "'unsafe-inline'"],
  // Vite's module requests and its hot-reload socket.
  'connect-src': ["'self'", 'ws://127.0.0.1:5173', 'tavrix-reply:'],
};

export function contentSecurityPolicy(dev: boolean): string {
  return Object.entries(dev ? DEV_POLICY : POLICY)
    .map(([directive, sources]) => `${directive} ${sources.join(' ')}`)
    .join('; ');
}

/** Declares the policy first thing in the page's head, before any script or style loads. */
function policyMeta(): Plugin {
  let dev = false;
  return {
    name: 'tavrix-content-security-policy',
    configResolved(config) {
      dev = config.command === 'serve';
    },
    transformIndexHtml: () => [
      {
        tag: 'meta',
        attrs: { 'http-equiv': 'Content-Security-Policy', content: contentSecurityPolicy(dev) },
        injectTo: 'head-prepend',
      },
    ],
  };
}

// The scripts in seven-bit characters: every other character (Chinese texts, the locale, a few
// regular expressions) becomes a \u escape, which means the same in strings, templates,
// regular expressions and names. The engine then holds each script one byte per character
// from the file to the parser, and reads it into memory several times faster than as UTF-8
// text with a single Chinese character in it.
function asciiScript(): Plugin {
  return {
    name: 'tavrix-ascii-script',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk') continue;
        // An identity escape ("\中") is the character itself: its backslash goes.
        chunk.code = chunk.code.replace(/(\\*)([^\x00-\x7f])/g, (_m, slashes: string, c: string) => {
          const kept = slashes.length % 2 ? slashes.slice(1) : slashes;
          return `${kept}\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`;
        });
      }
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [
    vue(),
    // Element Plus components (and their styles) are imported where a template uses them: the
    // page loads the thirty-odd it shows, not the whole library, and starts that much sooner.
    // The unit tests (jsdom) take no styles: Node itself would load their CSS files and refuse.
    components({ resolvers: [ElementPlusResolver({ importStyle: process.env.VITEST ? false : 'css' })], dts: false }),
    fileSafeTags(),
    asciiScript(),
    policyMeta(),
  ],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  preview: { host: '127.0.0.1', port: 4173, strictPort: true },
  build: {
    // Qt WebEngine 6.4 is Chromium 102: no syntax newer than that may reach the page.
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    assetsInlineLimit: 0,
    // One linked style sheet, loaded with the page: a chunk's own sheet would be linked when the
    // chunk loads, with a crossorigin attribute that a file:// page refuses.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        // The chart library and its renderer in one chunk, shared by every view that draws.
        manualChunks: (id) => (/[\\/]node_modules[\\/](echarts|zrender)[\\/]/.test(id) ? 'echarts' : undefined),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts'],
  },
});
