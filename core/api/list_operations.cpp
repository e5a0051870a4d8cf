// The watch list, the holdings, and the look-through of holdings that follow an index into the
// index's constituent stocks and their Shenwan industries.
#include <algorithm>
#include <cmath>

#include "api/api.h"
#include "api/schema.h"
#include "api/validator.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

//! The stocks the look-through lists: enough for the view's table of the largest.
constexpr size_t LOOK_THROUGH_TOP_STOCKS = 20;

//! A sum read from the database (null, for a sum of nothing, as 0).
double sum_cell(const Value& v) {
  // Anything but a double reads as 0, not only null, so the queries must deliver their sums as
  // doubles: an integer cell holding 5 would also give 0.
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return 0.0;
}

// Used by the update operations, where null means keep the stored value. An empty text, an empty
// list or 0 is a value and does replace, so a field can be blanked but not set back to null. The
// value is taken by copy so that callers can move texts and lists in.
template <class T>
void replace_if_given(std::optional<T>& field, std::optional<T> value) {
  if (value) field = std::move(value);
}

}  // namespace

// update_holding_item has one position more than add_holding_item, for the id in front; each field
// is read one position later there.
void Api::register_list_operations(OperationTable& t) {
  t.add("get_holding_industry_statistics", 0, &Api::get_holding_industry_statistics);
  t.add("get_holding_look_through", 0, &Api::get_holding_look_through);
  t.add("get_watch_list", 0, &Api::get_watch_list);
  t.add("add_watch_item", 5, &Api::add_watch_item);
  t.add("update_watch_item", 5, &Api::update_watch_item);
  t.add("delete_watch_item", 1, &Api::delete_watch_item);
  t.add("get_holding_list", 0, &Api::get_holding_list);
  t.add("add_holding_item", 10, &Api::add_holding_item);
  t.add("delete_holding_item", 1, &Api::delete_holding_item);
  t.add("update_holding_item", 11, &Api::update_holding_item);
}

//--- watch list -----------------------------------------------------------------------------------

Response Api::get_watch_list(const Args&) {
  return guarded("获取失败: ", [&] {
    auto items = repository_.find<WatchList>();
    // An empty list is answered with an error response, not an empty array, so the page must be
    // ready to meet this before anything has been added.
    if (items.empty()) return _error_response("关注列表为空");
    return _success_response("", to_dict_list(items));
  });
}

Response Api::add_watch_item(const Args& args) {
  return guarded("添加失败: ", [&] {
    WatchList item;
    // The code is the one required argument because it is the key by which the other watch list
    // operations find the item; the rest may be null.
    item.code = args.text(0, "code");
    item.name = args.optional_text(1, "name");
    item.asset_class = args.optional_text(2, "asset_class");
    item.group = args.optional_text_list(3, "group");
    item.valuation_metrics = args.optional_text_list(4, "valuation_metrics");
    // update_watch_item() saves through the same save_entity(), so an existing code has to be
    // caught here for adding to stay distinct from updating.
    if (repository_.find_by_id<WatchList>(*item.code)) {
      return _error_response("代码 " + *item.code + " 已在关注列表中");
    }
    return _success_response("添加成功", repository_.save_entity(item).to_dict());
  });
}

Response Api::update_watch_item(const Args& args) {
  return guarded("更新失败: ", [&] {
    // The code only selects the item and is not itself changed. Giving an item another code takes
    // a delete and an add.
    std::string code = args.text(0, "code");
    auto name = args.optional_text(1, "name");
    auto asset_class = args.optional_text(2, "asset_class");
    auto group = args.optional_text_list(3, "group");
    auto metrics = args.optional_text_list(4, "valuation_metrics");
    auto item = repository_.find_by_id<WatchList>(code);
    if (!item) return _error_response("代码 " + code + " 不在关注列表中");
    replace_if_given(item->name, std::move(name));
    replace_if_given(item->asset_class, std::move(asset_class));
    replace_if_given(item->group, std::move(group));
    replace_if_given(item->valuation_metrics, std::move(metrics));
    return _success_response("更新成功", repository_.save_entity(*item).to_dict());
  });
}

Response Api::delete_watch_item(const Args& args) {
  return guarded("删除失败: ", [&] {
    std::string code = args.text(0, "code");
    auto item = repository_.find_by_id<WatchList>(code);
    // Found first, so that an unknown code gets its own message and delete_entity() has a loaded
    // record to work on.
    if (!item) return _error_response("代码 " + code + " 不在关注列表中");
    repository_.delete_entity(*item);
    return _success_response("删除成功");
  });
}

//--- holdings -------------------------------------------------------------------------------------

Response Api::get_holding_list(const Args&) {
  return guarded("获取失败: ", [&] {
    auto holdings = repository_.find<HoldingList>();
    if (holdings.empty()) return _error_response("持仓列表为空");
    return _success_response("", to_dict_list(holdings));
  });
}

Response Api::add_holding_item(const Args& args) {
  return guarded("添加失败: ", [&] {
    HoldingList holding;
    // Even the code may be null, since holdings are found by their id. Nothing here looks for an
    // existing holding with the same code, so the same one can be entered twice.
    holding.code = args.optional_text(0, "code");
    holding.name = args.optional_text(1, "name");
    holding.asset_class = args.optional_text(2, "asset_class");
    holding.index_code = args.optional_text(3, "index_code");
    holding.index_name = args.optional_text(4, "index_name");
    holding.market = args.optional_text(5, "market");
    holding.market_value = args.optional_number(6, "market_value");
    holding.profit_loss = args.optional_number(7, "profit_loss");
    // Shares must be whole: 100 and 100.0 are accepted, 100.5 fails the call.
    holding.shares = args.optional_integer(8, "shares");
    holding.tag = args.optional_text(9, "tag");
    return _success_response("添加成功", repository_.save_entity(holding).to_dict());
  });
}

Response Api::delete_holding_item(const Args& args) {
  return guarded("删除失败: ", [&] {
    // Deleted straight by id, without a lookup, so this method does not itself report an id that
    // has no holding, as update_holding_item() does.
    repository_.delete_by_id<HoldingList>(record_id(args.at(0), "id"));
    return _success_response("删除成功");
  });
}

Response Api::update_holding_item(const Args& args) {
  return guarded("更新失败: ", [&] {
    Value id = record_id(args.at(0), "id");
    auto code = args.optional_text(1, "code");
    auto name = args.optional_text(2, "name");
    auto asset_class = args.optional_text(3, "asset_class");
    auto index_code = args.optional_text(4, "index_code");
    auto index_name = args.optional_text(5, "index_name");
    auto market = args.optional_text(6, "market");
    auto market_value = args.optional_number(7, "market_value");
    auto profit_loss = args.optional_number(8, "profit_loss");
    auto shares = args.optional_integer(9, "shares");
    auto tag = args.optional_text(10, "tag");
    auto holding = repository_.find_by_id<HoldingList>(id);
    // The message shows the argument as the page sent it, not the id converted from it.
    if (!holding) return _error_response("ID为" + argument_text(args.at(0)) + "的资产不存在");
    replace_if_given(holding->code, std::move(code));
    replace_if_given(holding->name, std::move(name));
    replace_if_given(holding->asset_class, std::move(asset_class));
    replace_if_given(holding->shares, shares);
    replace_if_given(holding->index_code, std::move(index_code));
    replace_if_given(holding->index_name, std::move(index_name));
    replace_if_given(holding->market, std::move(market));
    replace_if_given(holding->market_value, market_value);
    replace_if_given(holding->profit_loss, profit_loss);
    replace_if_given(holding->tag, std::move(tag));
    return _success_response("更新成功", repository_.save_entity(*holding).to_dict());
  });
}

//--- look-through ---------------------------------------------------------------------------------

// Each holding that follows an index contributes the constituents of the index's latest stored
// date only: the table keeps every date fetched, and counting a stock once per stored date
// would multiply the holding's value by the number of dates.
Response Api::get_holding_industry_statistics(const Args&) {
  return guarded("统计持仓的行业数据失败: ", [&] {
    auto holdings = repository_.find<HoldingList>();
    if (holdings.empty()) return _error_response("未找到持仓列表数据");
    std::vector<std::string> index_codes;
    // Collects each index code once, in order of first appearance, so that holdings following the
    // same index share one lookup: codes A, empty, B, A give A and B.
    for (const auto& h : holdings) {
      if (h.index_code && !h.index_code->empty() &&
          std::find(index_codes.begin(), index_codes.end(), *h.index_code) == index_codes.end()) {
        index_codes.push_back(*h.index_code);
      }
    }
    // One call fetches the constituents of all the indexes, keyed by index code; the loop below
    // then only looks them up.
    auto constituents = repository_.latest_constituents(index_codes);

    std::vector<StockIndustryInfo> items;
    for (const auto& h : holdings) {
      // A holding without an index stands for itself: one item with its full value, no industry
      // set, and 0 when no value is stored.
      if (!h.index_code || h.index_code->empty()) {
        StockIndustryInfo item;
        item.code = h.code;
        item.name = h.name.value_or("");
        item.market_value = h.market_value.value_or(0.0);
        items.push_back(std::move(item));
        continue;
      }
      auto found = constituents.find(*h.index_code);
      // An index with no stored constituents adds no item, so that holding's value is not part of
      // the result and the items can sum to less than the portfolio.
      if (found == constituents.end()) continue;
      // Items are not merged: a stock found in two followed indexes appears twice, each time with
      // the part of the value that comes from that holding.
      for (const auto& c : found->second) {
        StockIndustryInfo item;
        item.code = c.code;
        item.name = c.name;
        // The weight is a percentage: a holding worth 10000 and a weight of 2.5 give 250. If
        // either is missing, the item keeps its initial value.
        if (h.market_value && c.weight) item.market_value = *h.market_value * *c.weight / 100;
        // The lower levels are looked at only when the first is known, and a missing one becomes
        // an empty text.
        if (c.sw1) {
          item.sw1 = *c.sw1;
          item.sw2 = c.sw2.value_or("");
          item.sw3 = c.sw3.value_or("");
        }
        items.push_back(std::move(item));
      }
    }
    return _success_response("", to_dict_value(items));
  });
}

// The look-through as the view shows it, every figure summed in the database: the parts of the
// portfolio (with the holdings of those that are not looked through), the industries of each
// Shenwan level and the largest stocks, each with its share of the whole portfolio's 市值.
Response Api::get_holding_look_through(const Args&) {
  return guarded("统计持仓穿透失败: ", [&] {
    // The limit is applied by the repository and concerns the stock list, so the shares listed
    // there need not add up to those of the industries.
    HoldingLookThrough lt = repository_.holding_look_through(LOOK_THROUGH_TOP_STOCKS);
    if (lt.holdings == 0) return _error_response("未找到持仓列表数据");
    // A fraction, not a percentage: 250 of 10000 gives 0.025. With a total of 0 or below the share
    // is 0, which avoids dividing by zero.
    auto share = [&](double value) { return lt.whole > 0 ? value / lt.whole : 0.0; };
    // Rows are turned back into HoldingList records so that they have the same form as in
    // get_holding_list(). This relies on the columns coming in the order from_values() expects.
    auto holdings = [](const Frame& rows) {
      Json out = Json::array();
      for (size_t r = 0; r < rows.row_count(); ++r)
        out.push_back(HoldingList::from_values(rows.row(r)).to_dict());
      return out;
    };
    // The three inner arrays, one per industry level, are made beforehand, so a level without rows
    // is still sent as an empty list.
    Json industries = Json::array({Json::array(), Json::array(), Json::array()});
    for (size_t r = 0; r < lt.industries.row_count(); ++r) {
      double value = sum_cell(lt.industries.at(r, 2));
      // Column 0 holds the level, counted from 1: level 1 goes to slot 0 and level 3 to slot 2. It
      // must stay within 1 to 3, because a 0 would wrap round to a huge index in the cast.
      industries[static_cast<size_t>(std::get<int64_t>(lt.industries.at(r, 0)) - 1)].push_back(
          Json{{"industry", to_dict_value(lt.industries.at(r, 1))}, {"value", value}, {"share", share(value)}});
    }
    Json stocks = Json::array();
    // Columns are code, name, first-level industry and value. The rows keep the order in which the
    // repository returned them.
    for (size_t r = 0; r < lt.stocks.row_count(); ++r) {
      double value = sum_cell(lt.stocks.at(r, 3));
      stocks.push_back(Json{{"code", to_dict_value(lt.stocks.at(r, 0))},
                            {"name", to_dict_value(lt.stocks.at(r, 1))},
                            {"sw1", to_dict_value(lt.stocks.at(r, 2))},
                            {"value", value},
                            {"share", share(value)}});
    }
    // What the weights of the looked-through holdings' constituents leave uncovered, to the cent.
    double uncovered = std::round((lt.looked_value - lt.stocks_value) * 100) / 100;
    // As an example for uncovered, a looked-through value of 10000 with stocks worth 9850.254
    // leaves 149.746, sent as 149.75. Weights adding up to more than 100 make it negative. It is
    // an amount without a share, unlike the direct and unlooked parts.
    return _success_response(
        "", Json{{"whole", lt.whole},
                 {"direct",
                  {{"holdings", holdings(lt.direct)},
                   {"value", lt.direct_value},
                   {"share", share(lt.direct_value)}}},
                 {"unlooked",
                  {{"holdings", holdings(lt.unlooked)},
                   {"value", lt.unlooked_value},
                   {"share", share(lt.unlooked_value)},
                   {"indexes", lt.unlooked_indexes}}},
                 {"uncovered", uncovered},
                 {"industries", std::move(industries)},
                 {"stocks", std::move(stocks)}});
  });
}

}  // namespace tavrix
