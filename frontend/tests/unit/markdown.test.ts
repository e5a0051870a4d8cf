import { describe, expect, it } from 'vitest';
import { externalHref, renderMarkdown } from '@/markdown';

describe('note rendering', () => {
  it('renders markdown', () => {
    const html = renderMarkdown('# 复盘\n\n**稳健**\n\n| a | b |\n|---|---|\n| 1 | 2 |');
    expect(html).toContain('<h1>复盘</h1>');
    expect(html).toContain('<strong>稳健</strong>');
    expect(html).toContain('<td>1</td>');
  });

  it('keeps the alignment of table columns, as classes, while no style survives', () => {
    const html = renderMarkdown('| 名称 | 仓位 | 收益 |\n|:--|:-:|--:|\n| 沪深300 | 50% | 3.2% |');
    const cells = [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('th, td')].map((c) => c.className);
    expect(cells).toEqual(['md-align-left', 'md-align-center', 'md-align-right', 'md-align-left', 'md-align-center', 'md-align-right']);
    expect(html).not.toContain('style=');
    // Raw HTML in a note brings no style either, aligned or not.
    expect(renderMarkdown('<table><tr><td style="text-align:right;background:url(x)">1</td></tr></table>')).not.toContain('style');
  });

  it('lets no script run from a note', () => {
    const html = renderMarkdown(
      '<script>alert(1)</script><img src=x onerror="alert(2)"><a href="javascript:alert(3)">x</a>[y](javascript:alert(4))<iframe src="x"></iframe><div onclick="alert(5)" style="position:fixed">z</div>',
    );
    expect(html).not.toMatch(/<script|onerror|onclick|href="javascript|<iframe|style=/i);
    expect(html).toContain('<img src="x">');
  });

  it('sends only web and mail links to the browser', () => {
    const a = (href: string) => {
      const el = document.createElement('a');
      el.setAttribute('href', href);
      return el;
    };
    expect(externalHref(a('https://example.com'))).toBe('https://example.com');
    expect(externalHref(a('mailto:me@example.com'))).toBe('mailto:me@example.com');
    expect(externalHref(a('file:///etc/passwd'))).toBeNull();
    expect(externalHref(a('#/notes'))).toBeNull();
  });
});
