import { afterEach, describe, expect, it } from 'vitest';
import { SVGRenderer } from 'echarts/renderers';
import { echarts, klineOption, lineOption, typedSeriesData } from '@/charts/echarts';
import { candles } from '@/shaping/series';
import type { Dataset } from '@/api/types';

echarts.use([SVGRenderer]);
echarts.setPlatformAPI({ measureText: (text = '') => ({ width: text.length * 12 }) });

const N = 520;
const dates = Array.from({ length: N }, (_, i) => `2020-01-${String(i).padStart(4, '0')}`);
// Gaps at the start (as a moving average has), inside and at the end.
const values = Array.from({ length: N }, (_, i) => (i < 3 || i === 300 || i === N - 1 ? null : 1000 + Math.sin(i / 7) * 50 + i / 3));
const history: Dataset = [
  ['日期', '开盘价', '收盘价', '最低价', '最高价', '涨跌幅', '成交量', '成交金额'],
  ...Array.from({ length: N }, (_, i) => [`2020${String(i).padStart(4, '0')}`, 10 + i, 11 + i, 9 + i, 12 + i, 0.5, i === 5 ? null : 1e6 + i, 2e6]),
];

let host: HTMLDivElement | undefined;
afterEach(() => host?.remove());

/** What the chart holds of each series (category index and value per point) and the text of its
 *  axis tooltip at each of `at`, once `option` is set. */
function drawn(option: object, at: number[]) {
  host = document.createElement('div');
  document.body.appendChild(host);
  const chart = echarts.init(host, undefined, { renderer: 'svg', width: 900, height: 400 });
  chart.setOption({ animation: false, ...option, tooltip: { ...(option as { tooltip?: object }).tooltip, className: 'tip', showDelay: 0 } });
  // The series' stored data, read through the chart's model (not part of its typed interface).
  type Stored = { count(): number; mapDimension(d: string): string; get(d: string, i: number): unknown };
  const model = (chart as unknown as { getModel(): { getSeries(): { getData(): Stored }[] } }).getModel();
  const series = model
    .getSeries()
    .map((s) => {
      const data = s.getData();
      const x = data.mapDimension('x');
      const y = data.mapDimension('y');
      return Array.from({ length: data.count() }, (_, i) => [data.get(x, i), data.get(y, i)]);
    });
  const tips = at.map((dataIndex) => {
    chart.dispatchAction({ type: 'showTip', seriesIndex: 0, dataIndex });
    return host?.querySelector('.tip')?.textContent;
  });
  chart.dispose();
  return { series, tips };
}

describe('long series handed to the chart as typed arrays', () => {
  const cases: [string, object][] = [
    ['a line chart with gaps', lineOption(dates, [{ name: '甲', data: values }, { name: '乙', data: values.map((v) => (v == null ? null : v * 2)) }])],
    ['the K-line with its averages and volume', klineOption(candles(history), 'candle')],
    ['the K-line as a close line', klineOption(candles(history), 'line')],
  ];
  it.each(cases)('draws and explains %s exactly as the plain option does', { timeout: 60_000 }, (_name, option) => {
    const typed = typedSeriesData(option);
    expect((typed as { series: { data: unknown }[] }).series.some((s) => s.data instanceof Float64Array)).toBe(true);
    const at = [1, 3, 300, 444, N - 1];
    const plain = drawn(option, at);
    expect(plain.tips.filter(Boolean).length).toBeGreaterThanOrEqual(3);
    expect(drawn(typed, at)).toEqual(plain);
  });

  it('draws and explains a long line on a time axis as its [time, value] points would', { timeout: 60_000 }, () => {
    const days = Array.from({ length: N }, (_, i) => new Date(2020, 0, 1 + i)).map(
      (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`,
    );
    const option = lineOption(days, [{ name: '甲', data: values }], { xAxis: 'day' }) as unknown as { series: { data: unknown; dimensions?: unknown }[] };
    const [typed] = option.series;
    expect(typed.data).toBeInstanceOf(Float64Array);
    const pairs = typed.data as Float64Array;
    const points = Array.from({ length: N }, (_, i) => [pairs[2 * i], Number.isNaN(pairs[2 * i + 1]) ? null : pairs[2 * i + 1]]);
    expect(points.map((p) => p[1])).toEqual(values);
    const plain = { ...option, series: [{ ...typed, data: points, dimensions: undefined }] };
    const at = [1, 3, 300, 444, N - 1];
    const expected = drawn(plain, at);
    expect(expected.tips.filter(Boolean).length).toBeGreaterThanOrEqual(3);
    expect(drawn(option, at)).toEqual(expected);
  });

  it('leaves short series, small bars and anything not a plain number as it was', () => {
    const long = (data: unknown[]) => ({ type: 'line', data });
    const kept = [
      { type: 'line', data: values.slice(0, 100) },
      { type: 'bar', data: values },
      { type: 'pie', data: values },
      long(values.map((v, i) => [i, v])),
      long([...values.slice(0, -1), '12']),
    ];
    const typed = typedSeriesData({ series: kept }) as { series: unknown[] };
    typed.series.forEach((s, i) => expect(s).toBe(kept[i]));
  });
});
