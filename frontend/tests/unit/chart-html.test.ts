import { afterEach, describe, expect, it } from 'vitest';
import { SVGRenderer } from 'echarts/renderers';
import { echarts, lineOption } from '@/charts/echarts';
import { escapeHtml, klineTooltip, matrixTooltip, pieTooltip, timeAxisTooltip, tooltipLines } from '@/charts/html';
import { fmtPercent } from '@/charts/format';

// Names as a source could send them: markup, entities, quotes that would close an attribute.
const HOSTILE = [
  '<img src=x onerror="window.pwned=1">',
  '"><svg onload=alert(1)>',
  "'><script>alert(2)</script>",
  '白酒Ⅲ &amp; <b>饮料</b>',
  '&lt;img src=x&gt;',
];

/** The markup as the page would show it: its elements and its text. */
function parse(html: string) {
  const div = document.createElement('div');
  div.innerHTML = html;
  return { tags: [...div.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()), lines: div.innerHTML.split('<br>').map(textOf) };
}
const textOf = (html: string) => {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div.textContent;
};

describe('text into tooltip markup', () => {
  it('shows every name as exactly its text, with no element of its own', () => {
    for (const name of HOSTILE) {
      expect(parse(escapeHtml(name))).toEqual({ tags: [], lines: [name] });
      expect(parse(tooltipLines(name, 12))).toEqual({ tags: ['br'], lines: [name, '12'] });
    }
    expect([escapeHtml(null), escapeHtml(undefined), escapeHtml(1.5)]).toEqual(['', '', '1.5']);
  });

  it('builds the industry slice tooltip from text only', () => {
    for (const name of HOSTILE) {
      expect(parse(pieTooltip({ name, value: 123456.789, percent: 12.5 }))).toEqual({ tags: ['br'], lines: [name, '123,456.79（12.5%）'] });
    }
  });

  it('builds a heat-map cell tooltip from its row and column names as text', () => {
    for (const name of HOSTILE) {
      const tip = matrixTooltip([name, '沪深300'], (row, column, figure) => [`${row}-${column}: ${figure}`]);
      expect(parse(tip({ value: [1, 0, 0.5] }))).toEqual({ tags: ['br'], lines: [`${name} × 沪深300`, '0-1: 0.5'] });
    }
  });
});

describe('tooltips of the time and candlestick charts', () => {
  const marker = '<span style="background-color:#4e79a7"></span>';
  it('write the time to the minute and every series name as text', () => {
    const tip = timeAxisTooltip('minute', (v) => fmtPercent(v, 'rate'));
    for (const name of HOSTILE) {
      const at = new Date(2026, 2, 5, 8, 30, 59).getTime();
      const html = tip([{ seriesName: name, marker, value: [at, 2.05], axisValue: at }]);
      const div = document.createElement('div');
      div.innerHTML = html;
      expect([...div.querySelectorAll('*')].map((e) => e.tagName.toLowerCase())).toEqual(['br', 'span']);
      expect(parse(html).lines).toEqual(['2026-03-05 08:30', `${name}：2.0500%`]);
    }
  });

  it('read a trading day in Chinese, with its change, volume and turnover', () => {
    const day = { date: '2026-03-05', open: 3500, close: 3535.5, low: 3490.25, high: 3550, change: 1.01, volume: 1500.5, amount: 3300 };
    const html = klineTooltip([day])([{ dataIndex: 0, seriesName: 'K线' }, { dataIndex: 0, seriesName: 'MA5', marker, value: 3510.123 }]);
    expect(parse(html).lines).toEqual(['2026-03-05', '开盘：3,500.00', '收盘：3,535.50', '最高：3,550.00', '最低：3,490.25', '涨跌幅：1.01%', '成交量：1,500.50万手', '成交额：3,300.00亿元', 'MA5：3,510.12']);
    expect(klineTooltip([])([{ dataIndex: 0 }])).toBe('');
  });
});

describe('tooltips drawn by the chart library', () => {
  // jsdom has no canvas: the SVG renderer draws, and text is measured by its length.
  echarts.use([SVGRenderer]);
  echarts.setPlatformAPI({ measureText: (text = '') => ({ width: text.length * 12 }) });
  let host: HTMLDivElement | undefined;
  afterEach(() => host?.remove());

  /** The tooltip's DOM after hovering the first data item of `option`. */
  function tooltipOf(option: object, trigger: { seriesIndex: number; dataIndex: number }) {
    host = document.createElement('div');
    document.body.appendChild(host);
    const chart = echarts.init(host, undefined, { renderer: 'svg', width: 600, height: 400 });
    chart.setOption({ animation: false, ...option, tooltip: { ...(option as { tooltip?: object }).tooltip, className: 'tip', showDelay: 0 } });
    chart.dispatchAction({ type: 'showTip', ...trigger });
    const tip = host.querySelector('.tip');
    chart.dispose();
    return tip;
  }

  it('keeps a hostile name as text in an item tooltip with the pie formatter', () => {
    const name = HOSTILE[0];
    const tip = tooltipOf(
      { tooltip: { trigger: 'item', formatter: pieTooltip }, series: [{ type: 'pie', data: [{ name, value: 3 }, { name: '银行', value: 1 }] }] },
      { seriesIndex: 0, dataIndex: 0 },
    );
    expect(tip?.querySelector('img')).toBeNull();
    expect(tip?.textContent).toContain(name);
  });

  it('keeps hostile series and category names as text in the default axis tooltip', () => {
    const name = HOSTILE[0];
    const tip = tooltipOf(lineOption([name, '2024-01-03'], [{ name, data: [1, 2] }]), { seriesIndex: 0, dataIndex: 0 });
    expect(tip?.querySelector('img')).toBeNull();
    expect(tip?.textContent?.split(name).length).toBe(3); // the axis value and the series name
  });
});

describe('the ways markup reaches the page', () => {
  // Every source file of the page, as text.
  const sources = import.meta.glob('/src/**/*.{ts,vue}', { query: '?raw', import: 'default', eager: true }) as Record<string, string>;
  const where = (pattern: RegExp) => Object.keys(sources).filter((file) => pattern.test(sources[file]));

  it('inserts HTML only where it is sanitised or escaped', () => {
    expect(Object.keys(sources).length).toBeGreaterThan(10);
    // Notes: markdown rendered and sanitised by renderMarkdown.
    expect(where(/v-html|innerHTML|outerHTML|insertAdjacentHTML|document\.write|createContextualFragment/)).toEqual(['/src/components/MarkdownView.vue']);
    expect(where(/dangerouslyUseHTMLString|raw-content|rawContent/)).toEqual([]);
    // A tooltip formatter of a view builds markup: it must be one of the escaping helpers.
    expect(where(/tooltip:\s*\{[^}]*\bformatter:\s*(?!\s)(?!(pieTooltip|tooltipLines|timeAxisTooltip|klineTooltip|matrixTooltip)\b)/)).toEqual([]);
  });
});
