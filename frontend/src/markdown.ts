import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';

const md = new MarkdownIt({ html: true, linkify: true, breaks: true, typographer: false });

/**
 * Renders a note to HTML that is safe to insert: notes are user text, so whatever markdown-it lets
 * through (raw HTML included) is sanitised; no script, event handler or javascript: URL survives.
 */
export function renderMarkdown(source: string | null | undefined): string {
  const html = md.render(source ?? '');
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
    FORBID_ATTR: ['style'],
  });
}

/** Links in rendered notes open in the system browser, never inside the application window. */
export function externalHref(anchor: Element): string | null {
  const href = anchor.getAttribute('href') ?? '';
  return /^(https?:|mailto:)/i.test(href) ? href : null;
}
