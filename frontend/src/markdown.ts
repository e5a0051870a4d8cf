import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';

const md = new MarkdownIt({ html: true, linkify: true, breaks: true, typographer: false });

// Table columns aligned with ":--:" / "--:" come out of markdown-it as style attributes, which the
// sanitiser removes with every other style. They become one of three fixed classes instead, so
// alignment survives while no style from a note ever reaches the page.
const ALIGN = /^text-align:(left|center|right)$/;
md.core.ruler.push('table_align_classes', (state) => {
  for (const token of state.tokens) {
    if (token.type !== 'th_open' && token.type !== 'td_open') continue;
    const style = token.attrGet('style');
    if (style == null) continue;
    token.attrs = (token.attrs ?? []).filter(([name]) => name !== 'style');
    const m = ALIGN.exec(String(style));
    if (m) token.attrJoin('class', `md-align-${m[1]}`);
  }
});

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
