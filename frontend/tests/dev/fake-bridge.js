// Development-only stand-in of the desktop bridge (window.api), for looking at the pages in a plain
// browser. It keeps its data in memory and answers envelopes shaped like the real bridge's. Never
// part of the shipped bundle: the screenshot script injects it before the page loads.
(function () {
  if (window.api) return;
  let seed = 7;
  const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const pad = (n) => String(n).padStart(2, '0');
  const ymd = (d) => `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}`;
  const iso = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  const today = new Date();
  const days = (n) => {
    const out = [];
    for (let i = n; i >= 0; i--) {
      const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i);
      if (d.getDay() !== 0 && d.getDay() !== 6) out.push(d);
    }
    return out;
  };
  const ok = (data = null, text = '') => Promise.resolve({ text, data, status: 'ok' });
  const err = (text) => Promise.resolve({ text, data: null, status: 'error' });

  const indexes = [
    { 代码: '000300', 名称: '沪深300', 指数公司: '中证指数有限公司', base: 3800 },
    { 代码: '000905', 名称: '中证500', 指数公司: '中证指数有限公司', base: 5600 },
    { 代码: '399006', 名称: '创业板指', 指数公司: '深圳证券信息有限公司', base: 2100 },
    { 代码: '000922', 名称: '中证红利', 指数公司: '中证指数有限公司', base: 5100 },
  ];
  const trade = {};
  const tradeDays = days(365 * 4);
  for (const ix of indexes) {
    let p = ix.base;
    trade[ix.代码] = tradeDays.map((d) => {
      const open = p;
      p = Math.max(100, p * (1 + (rnd() - 0.49) * 0.03));
      const hi = Math.max(open, p) * (1 + rnd() * 0.01);
      const lo = Math.min(open, p) * (1 - rnd() * 0.01);
      return [ymd(d), ix.代码, ix.名称, +open.toFixed(2), +p.toFixed(2), +hi.toFixed(2), +lo.toFixed(2), +(((p - open) / open) * 100).toFixed(2), Math.round(1e8 + rnd() * 2e8), Math.round(1e11 + rnd() * 2e11)];
    });
  }
  const FX = { USDCNH: '美元兑离岸人民币', USDCNYC: '美元人民币中间价', CNYHKDC: '人民币港币中间价', EURUSD: '欧元兑美元' };
  const TRADE_COLS = ['日期', '指数代码', '指数名称', '开盘价', '收盘价', '最高价', '最低价', '涨跌幅', '成交量', '成交金额'];
  const inRange = (d, s, e) => d >= s && (!e || d <= e);

  const stocks = [
    ['600519', '贵州茅台', '食品饮料', '白酒Ⅱ', '白酒Ⅲ'], ['300750', '宁德时代', '电力设备', '电池', '锂电池'],
    ['601318', '中国平安', '非银金融', '保险Ⅱ', '保险Ⅲ'], ['600036', '招商银行', '银行', '股份制银行Ⅱ', '股份制银行Ⅲ'],
    ['000333', '美的集团', '家用电器', '白色家电', '空调'], ['601899', '紫金矿业', '有色金属', '工业金属', '铜'],
    ['600900', '长江电力', '公用事业', '电力', '水力发电'], ['300059', '东方财富', '非银金融', '证券Ⅱ', '证券Ⅲ'],
    ['601166', '兴业银行', '银行', '股份制银行Ⅱ', '股份制银行Ⅲ'], ['000858', '五粮液', '食品饮料', '白酒Ⅱ', '白酒Ⅲ'],
    ['002594', '比亚迪', '汽车', '乘用车', '电动乘用车'], ['600030', '中信证券', '非银金融', '证券Ⅱ', '证券Ⅲ'],
  ];
  const weights = [5.8, 3.1, 2.9, 2.6, 2.2, 1.9, 1.8, 1.5, 1.4, 1.3, 1.2, 1.1];
  const constituents = (code, name) => stocks.map((s, i) => ({ 日期: `${today.getFullYear()}-01-31`, 指数代码: code, 指数名称: name, 成分股代码: s[0], 成分股名称: s[1], 权重: weights[i] }));
  const industry = Object.fromEntries(stocks.map((s) => [s[0], { 股票代码: `${s[0]}.SH`, 代码简称: s[0], 股票简称: s[1], 申万1级: s[2], 申万2级: s[3], 申万3级: s[4], 纳入时间: '2021-07-30' }]));

  const bondDays = days(365 * 6);
  let cn = [2.4, 2.6, 2.9, 3.3], us = [4.2, 4.0, 4.1, 4.3];
  const bonds = bondDays.map((d) => {
    cn = cn.map((v) => Math.max(0.8, v + (rnd() - 0.505) * 0.02));
    us = us.map((v) => Math.max(0.1, v + (rnd() - 0.5) * 0.04));
    const r = (v) => +v.toFixed(4);
    return [ymd(d), ...cn.map(r), r(cn[2] - cn[0]), 5.0, ...us.map(r), r(us[2] - us[0]), 2.5];
  });
  const BOND_COLS = ['日期', '中国国债收益率2年', '中国国债收益率5年', '中国国债收益率10年', '中国国债收益率30年', '中国国债收益率10年-2年', '中国GDP年增率', '美国国债收益率2年', '美国国债收益率5年', '美国国债收益率10年', '美国国债收益率30年', '美国国债收益率10年-2年', '美国GDP年增率'];
  const repo = days(360).filter((_, i) => i % 5 === 0).map((d, i) => [ymd(d), '7天', i < 20 ? 1.5 : 1.4, '1000亿元', '1000亿元']);

  const db = {
    watch: [
      { 代码: '000300', 名称: '沪深300', 资产类型: '指数', 分组: ['宽基'], 估值指标: ['PE', 'PB'] },
      { 代码: '000922', 名称: '中证红利', 资产类型: '指数', 分组: ['红利', '宽基'], 估值指标: ['PE'] },
      { 代码: '600519', 名称: '贵州茅台', 资产类型: '股票', 分组: ['消费'], 估值指标: ['PE'] },
    ],
    holdings: [
      { ID: 1, 名称: '沪深300ETF', 代码: '510300', 资产类别: '场内交易基金', 指数代码: '000300', 指数名称: '沪深300', 市场: '上海', 市值: 200000, 盈亏: 12000, 份额: 50000, 标签: '核心' },
      { ID: 2, 名称: '红利ETF', 代码: '515080', 资产类别: '场内交易基金', 指数代码: '000922', 指数名称: '中证红利', 市场: '上海', 市值: 80000, 盈亏: -3000, 份额: 60000, 标签: '卫星' },
      { ID: 3, 名称: '货币基金', 代码: null, 资产类别: '现金', 指数代码: null, 指数名称: null, 市场: '场外', 市值: 50000, 盈亏: 600, 份额: 50000, 标签: null },
    ],
    notes: [
      { ID: 1, 标题: '2025 年度复盘', 内容: '# 年度复盘\n\n- 红利策略表现**稳健**\n- 成长风格回撤较大\n\n| 资产 | 收益 |\n|---|---|\n| 沪深300 | 6% |\n\n<script>alert(1)</script><img src=x onerror="alert(2)">', 创建日期: '2025-12-31T20:00:00', 更新日期: '2026-01-02T09:30:00' },
      { ID: 2, 标题: '定投计划', 内容: '每月 10 日定投沪深300。\n\n> 越跌越买，纪律第一。', 创建日期: '2025-06-01T10:00:00', 更新日期: '2025-06-01T10:00:00' },
      { ID: 3, 标题: 'BUILTIN_NOTE_MACRO_DATA', 内容: '## 宏观观察\n\nCPI 与 PMI 关注要点。', 创建日期: '2025-06-01T10:00:00', 更新日期: '2025-06-01T10:00:00' },
    ],
    events: [
      { ID: 2, 事件时间: '2026-03-02T18:05:11.204311', 事件类型: '机会事件', 事件描述: '当前30年期国债收益率 2.25% 高于安全线 2.0，建议投资。', 已读标记: false },
      { ID: 1, 事件时间: '2026-02-20T18:04:09', 事件类型: '风险事件', 事件描述: '当前30年期国债收益率 1.75% 低于风险线 1.9，建议谨慎投资或处理资产。', 已读标记: true },
    ],
    trends: [0, 1, 2, 3, 4, 5].map((i) => ({ ID: i + 1, 市值总和: 300000 + i * 6000, 盈亏总和: 2000 + i * 1800, 成本: 298000 + i * 4200, 收益率: +(((2000 + i * 1800) / (298000 + i * 4200)) * 100).toFixed(2), 备注: i === 5 ? '月末' : '', 创建时间: `2026-0${i + 1}-28T20:00:00`, 修改时间: `2026-0${i + 1}-28T20:00:00` })),
    schedule: { times: ['08:30', '20:00'], enabled: true },
    lastUpdated: '2026-03-02T18:05:10.918211',
    seq: { holding: 4, note: 4, event: 3, trend: 7 },
  };

  const etfShares = (code) => days(365).map((d, i) => [ymd(d), Math.round((4e9 + i * 1.2e7 + rnd() * 2e8) * (code === '000300' ? 2 : 1))]);
  const find = (code) => indexes.find((i) => i.代码 === code);
  const slow = (p, ms) => new Promise((res) => setTimeout(() => res(p), ms));

  window.api = {
    echo: (m) => ok(null, m),
    get_version: () => Promise.resolve({ text: '', data: '0.1.0-dev', status: 'ok' }),
    get_app_state: (k) => ok(k === 'app_state_last_database_updated_time' ? db.lastUpdated : null),
    open_database: () => ok(null, '数据库连接成功'),
    close_database: () => ok(null, '数据库连接已关闭'),
    open_data_dir: () => Promise.reject(new Error('目录不存在: /root/.local/share/tavrix-desk')),
    open_url: () => ok(null, '已在浏览器中打开'),
    open_component_in_window: () => ok(null, '已在新窗口中打开'),
    destroy_window: () => Promise.resolve({ text: '窗口已关闭', data: null, status: 'ok' }),
    get_index_trade: (code, s, e, fields) => {
      if (fields && fields.some((f) => !TRADE_COLS.includes(f))) return err(`获取指数数据失败：不支持的列名 ${fields.find((f) => !TRADE_COLS.includes(f))}`);
      return ok([TRADE_COLS, ...(trade[code] ?? []).filter((r) => inRange(r[0], s, e))]);
    },
    get_indexes_trade: (codes, field, s, e) => {
      const i = TRADE_COLS.indexOf(field);
      const have = codes.filter((c) => trade[c]);
      if (!have.length) return err('未获取到任何数据');
      const rows = trade[have[0]].filter((r) => inRange(r[0], s, e)).map((r, k) => [r[0], ...have.map((c) => trade[c][trade[have[0]].indexOf(r)]?.[i] ?? k)]);
      return ok([['日期', ...have], ...rows]);
    },
    get_index_etf_shares: (code, s, e) => (find(code) ? ok([['日期', '场内基金份额'], ...etfShares(code).filter((r) => inRange(r[0], s, e))], `成功获取指数 ${code} 的 3 个ETF的份额数据`) : err(`未找到指数 ${code} 的跟踪ETF产品`)),
    get_indexes_etf_shares: (codes, s, e) => {
      const have = codes.filter(find);
      if (!have.length) return err('未找到任何指数的ETF份额数据');
      const cols = have.map((c) => etfShares(c));
      return ok([['日期', ...have.map((c) => `${c}_场内基金份额`)], ...cols[0].filter((r) => inRange(r[0], s, e)).map((r) => [r[0], ...cols.map((c) => c.find((x) => x[0] === r[0])?.[1] ?? null)])], `成功获取 ${codes.length} 个指数的共 ${have.length * 3} 个ETF的份额数据`);
    },
    download_index_trade: (code) => (find(code) ? slow(ok(null, '下载指数交易数据成功'), 600) : err('未找到该指数')),
    delete_index_trade: (code) => { delete trade[code]; return ok(null, '删除指数交易数据成功'); },
    get_index_constituent: (code) => (find(code) ? ok(constituents(code, find(code).名称)) : err('未找到该指数的成分股数据')),
    get_index_list: (code, name) => ok(indexes.filter((i) => (code != null ? i.代码.includes(code) : name != null ? i.名称.includes(name) : true)).map(({ base, ...i }) => i)),
    get_index_data_status: (codes) => {
      const dashed = (d) => (d ? `${d.slice(0, 4)}-${d.slice(4, 6)}-${d.slice(6)}` : null);
      const asked = codes ?? indexes.map((i) => i.代码).filter((c) => trade[c] || find(c));
      return ok([...new Set(asked)].map((c) => {
        const rows = trade[c] ?? [];
        const shares = find(c) ? etfShares(c) : [];
        return { 代码: c, 行情行数: rows.length, 行情最新日期: dashed(rows.at(-1)?.[0]), ETF份额天数: shares.length, ETF份额最新日期: dashed(shares.at(-1)?.[0]), 成分股日期: find(c) ? `${today.getFullYear()}-01-31` : null };
      }));
    },
    get_industry_constituent: (code) => (industry[code] ? ok([industry[code]]) : err('未找到该行业的成分股数据')),
    get_reverse_repo_rate: () => ok([['日期', '期限', '操作利率', '投标量', '中标量'], ...repo.slice().reverse()]),
    get_national_bond: (s, e) => (/^\d{8}$/.test(s) ? ok([BOND_COLS, ...bonds.filter((r) => inRange(r[0], s, e))]) : err(`获取数据失败：日期格式错误：${s}，应为 YYYYMMDD`)),
    get_realtime_exchange_rate: (code) => (FX[code] ? ok({ 序号: 12, 代码: code, 名称: FX[code], 最新价: 7.1234, 涨跌额: 0.0123, 涨跌幅: 0.17, 今开: 7.1111, 最高: 7.1301, 最低: 7.1052, 昨收: 7.1111 }) : err('汇率数据不存在')),
    get_realtime_exchange_rate_list: () => ok(Object.entries(FX).sort().map(([代码, 名称]) => ({ 代码, 名称 }))),
    get_holding_industry_statistics: () => {
      if (!db.holdings.length) return err('未找到持仓列表数据');
      const out = [];
      for (const h of db.holdings) {
        if (!h.指数代码) { out.push({ code: h.代码, name: h.名称, sw1: '未知', sw2: '未知', sw3: '未知', market_value: h.市值 ?? 0 }); continue; }
        for (const c of find(h.指数代码) ? constituents(h.指数代码, '') : []) {
          const ind = industry[c.成分股代码];
          out.push({ code: c.成分股代码, name: c.成分股名称, sw1: ind?.申万1级 ?? '未知', sw2: ind?.申万2级 ?? '未知', sw3: ind?.申万3级 ?? '未知', market_value: ((h.市值 ?? 0) * c.权重) / 100 });
        }
      }
      return ok(out);
    },
    get_holding_look_through: () => {
      if (!db.holdings.length) return err('未找到持仓列表数据');
      const v = (h) => h.市值 ?? 0;
      const whole = db.holdings.reduce((s, h) => s + v(h), 0);
      const of = (value) => (whole > 0 ? value / whole : 0);
      const part = (holdings) => {
        const value = holdings.reduce((s, h) => s + v(h), 0);
        return { holdings: holdings.map((h) => ({ ...h })), value, share: of(value) };
      };
      const direct = db.holdings.filter((h) => !h.指数代码);
      const unlooked = db.holdings.filter((h) => h.指数代码 && !find(h.指数代码));
      const stocks = [];
      for (const h of db.holdings.filter((x) => x.指数代码 && find(x.指数代码))) {
        for (const c of constituents(h.指数代码, '')) {
          const ind = industry[c.成分股代码];
          stocks.push({ code: c.成分股代码, name: c.成分股名称, sw: [ind?.申万1级 ?? '未知', ind?.申万2级 ?? '未知', ind?.申万3级 ?? '未知'], value: (v(h) * c.权重) / 100 });
        }
      }
      const sum = (list, key) => {
        const m = new Map();
        for (const s of list) {
          const k = key(s);
          const e = m.get(k) ?? { ...s, value: 0 };
          e.value += s.value;
          m.set(k, e);
        }
        return [...m.values()].sort((a, b) => b.value - a.value);
      };
      const looked = db.holdings.filter((h) => h.指数代码 && find(h.指数代码)).reduce((s, h) => s + v(h), 0);
      const covered = stocks.reduce((s, x) => s + x.value, 0);
      return ok({
        whole,
        direct: part(direct),
        unlooked: { ...part(unlooked), indexes: [...new Set(unlooked.map((h) => h.指数代码))] },
        uncovered: Math.round((looked - covered) * 100) / 100,
        industries: [0, 1, 2].map((l) => sum(stocks, (s) => s.sw[l]).map((s) => ({ industry: s.sw[l], value: s.value, share: of(s.value) }))),
        stocks: sum(stocks, (s) => s.code).slice(0, 20).map((s) => ({ code: s.code, name: s.name, sw1: s.sw[0], value: s.value, share: of(s.value) })),
      });
    },
    get_watch_list: () => (db.watch.length ? ok(db.watch.map((w) => ({ ...w }))) : err('关注列表为空')),
    add_watch_item: (code, name, cls = null, group = null, metrics = null) => {
      if (db.watch.some((w) => w.代码 === code)) return err(`代码 ${code} 已在关注列表中`);
      if (cls == null) return err('添加失败: Constraint Error: NOT NULL constraint failed: watch_list.资产类型');
      const row = { 代码: code, 名称: name, 资产类型: cls, 分组: group, 估值指标: metrics };
      db.watch.push(row);
      return ok({ ...row }, '添加成功');
    },
    update_watch_item: (code, name = null, cls = null, group = null, metrics = null) => {
      const w = db.watch.find((x) => x.代码 === code);
      if (!w) return err(`代码 ${code} 不在关注列表中`);
      if (name != null) w.名称 = name; if (cls != null) w.资产类型 = cls; if (group != null) w.分组 = group; if (metrics != null) w.估值指标 = metrics;
      return ok({ ...w }, '更新成功');
    },
    delete_watch_item: (code) => {
      const i = db.watch.findIndex((x) => x.代码 === code);
      if (i < 0) return err(`代码 ${code} 不在关注列表中`);
      db.watch.splice(i, 1);
      return ok(null, '删除成功');
    },
    get_holding_list: () => (db.holdings.length ? ok(db.holdings.map((h) => ({ ...h }))) : err('持仓列表为空')),
    add_holding_item: (code, name, cls, ic = null, iname = null, market = null, mv = null, pl = null, shares = null, tag = null) => {
      const row = { ID: db.seq.holding++, 名称: name, 代码: code, 资产类别: cls, 指数代码: ic, 指数名称: iname, 市场: market, 市值: mv ?? 0, 盈亏: pl ?? 0, 份额: shares ?? 0, 标签: tag };
      db.holdings.push(row);
      return ok({ ...row }, '添加成功');
    },
    delete_holding_item: (id) => { db.holdings = db.holdings.filter((h) => h.ID !== Number(id)); return ok(null, '删除成功'); },
    update_holding_item: (id, ...vals) => {
      const h = db.holdings.find((x) => x.ID === Number(id));
      if (!h) return err(`ID为${id}的资产不存在`);
      ['代码', '名称', '资产类别', '指数代码', '指数名称', '市场', '市值', '盈亏', '份额', '标签'].forEach((k, i) => { if (vals[i] != null) h[k] = vals[i]; });
      return ok({ ...h }, '更新成功');
    },
    get_note_list: () => ok(db.notes.filter((n) => !n.标题.startsWith('BUILTIN_NOTE_')).map((n) => ({ ...n })), '获取笔记列表成功'),
    create_note: (title, content) => {
      if (!title) return err('创建笔记失败：参数 title 不能为空');
      const now = iso(new Date());
      const n = { ID: db.seq.note++, 标题: title, 内容: content, 创建日期: now, 更新日期: now };
      db.notes.push(n);
      return ok({ ...n }, '创建笔记成功');
    },
    update_note: (id, title, content) => {
      const n = db.notes.find((x) => x.ID === Number(id));
      if (!n) return err(`未找到ID为 ${id} 的笔记`);
      if (title) n.标题 = title; if (content) n.内容 = content; n.更新日期 = `${iso(new Date())}.120000+08:00`;
      return ok({ ...n }, '更新笔记成功');
    },
    update_note_by_title: (title, content) => {
      const n = db.notes.find((x) => x.标题 === title);
      if (!n) return err(`未找到标题为 '${title}' 的笔记`);
      n.内容 = content; n.更新日期 = iso(new Date());
      return ok(null, '更新笔记成功');
    },
    get_note_by_title: (title) => { const n = db.notes.find((x) => x.标题 === title); return n ? ok({ ...n }, '获取笔记成功') : err(`未找到标题为 '${title}' 的笔记`); },
    get_note: (id) => { const n = db.notes.find((x) => x.ID === Number(id)); return n ? ok({ ...n }, '获取笔记成功') : err(`未找到ID为 ${id} 的笔记`); },
    delete_note: (id) => { const i = db.notes.findIndex((x) => x.ID === Number(id)); if (i < 0) return err(`未找到ID为 ${id} 的笔记`); db.notes.splice(i, 1); return ok(null, '删除笔记成功'); },
    add_event: (category, description) => { db.events.unshift({ ID: db.seq.event++, 事件时间: iso(new Date()), 事件类型: category, 事件描述: description, 已读标记: false }); return ok(null, '事件添加成功'); },
    get_event_list: () => ok(db.events.map((e) => ({ ...e }))),
    get_event: (id) => { const e = db.events.find((x) => x.ID === Number(id)); return e ? ok({ ...e }) : err('事件不存在'); },
    delete_event: (id) => { const i = db.events.findIndex((x) => x.ID === Number(id)); if (i < 0) return err('事件不存在'); db.events.splice(i, 1); return ok(null, '事件删除成功'); },
    toggle_event_read: (id) => { const e = db.events.find((x) => x.ID === Number(id)); if (!e) return err('事件不存在'); e.已读标记 = !e.已读标记; return ok(null, '事件状态更新成功'); },
    create_asset_trend: (mv, pl, cost, rr, remark = '') => { const now = iso(new Date()); const t = { ID: db.seq.trend++, 市值总和: mv, 盈亏总和: pl, 成本: cost, 收益率: rr, 备注: remark, 创建时间: now, 修改时间: now }; db.trends.push(t); return ok({ ...t }, '创建资产快照成功'); },
    get_asset_trend_history: () => ok(db.trends.map((t) => ({ ...t })), '获取资产历史数据成功'),
    update_asset_trend: (id, mv = null, pl = null, cost = null, rr = null, remark = null) => {
      const t = db.trends.find((x) => x.ID === Number(id));
      if (!t) return err('未找到指定的资产数据');
      if (mv != null) t.市值总和 = mv; if (pl != null) t.盈亏总和 = pl; if (cost != null) t.成本 = cost; if (rr != null) t.收益率 = rr; if (remark != null) t.备注 = remark;
      t.修改时间 = iso(new Date());
      return ok({ ...t }, '更新资产数据成功');
    },
    delete_asset_trend: (id) => { const i = db.trends.findIndex((x) => x.ID === Number(id)); if (i < 0) return err('未找到指定的资产数据'); db.trends.splice(i, 1); return ok(null, '删除资产数据成功'); },
    update_database: () => slow({ text: '数据库更新失败：数据库更新包含以下错误:\n更新指数历史交易数据失败: HTTP 503\n更新逆回购利率数据失败: 连接超时', data: null, status: 'error' }, 1500),
    rebuild_database: () => slow(ok(null, '数据库重建成功'), 1500),
    get_schedule_config: () => ok({ ...db.schedule, times: [...db.schedule.times] }),
    update_schedule_config: (enabled, times) => {
      const bad = times.find((t) => !/^([0-1]?[0-9]|2[0-3]):[0-5][0-9]$/.test(t));
      if (bad !== undefined) return err(`时间格式错误：${bad}，应为 HH:MM 格式`);
      db.schedule = { times: [...times], enabled };
      return ok(null, '定时任务配置更新成功');
    },
    get_national_bond_strategy: () => ok({ 操作利率: 1.4, 日期: '2026-03-02', '30年期国债利率安全线': 1.9, '30年期国债利率风险线': 1.7999999999999998 }),
    list_backups: () => ok({ 目录: '~/.local/share/tavrix-desk/backups', 保留数量: 10, 备份: [{ 文件名: 'data-20260302-093000-000.db', 时间: '2026-03-02 09:30:00', 大小: 9_437_184 }] }, '获取备份列表成功'),
    backup_database: () => ok({ 文件名: 'data-20260302-100000-000.db', 时间: '2026-03-02 10:00:00', 大小: 9_437_184 }, '备份数据库成功'),
    restore_database: (name) => err(`恢复数据库失败：没有这个备份: ${name}`),
    set_backup_keep: (keep) => ok({ 保留数量: keep }, `备份保留数量已设为 ${keep}`),
    export_csv: () => ok({ 文件名: '关注列表.csv', 行数: 0, 内容: '\uFEFF代码,名称,资产类型,分组,估值指标\r\n' }, '导出成功，共 0 行'),
    import_csv: () => err('导入CSV失败：演示环境不能导入'),
    export_notes_markdown: () => ok(db.notes.map((n) => ({ 文件名: `${n.标题}.md`, 内容: n.内容 })), '导出笔记成功'),
    import_notes_markdown: () => err('导入笔记失败：演示环境不能导入'),
  };
})();
