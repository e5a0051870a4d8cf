#include "controller/controller.h"

#include <charconv>
#include <cstdlib>

#include "base/error.h"
#include "channel/channel.h"
#include "config/config.h"
#include "repository/repository.h"
#include "strategy/strategy_evaluator.h"
#include "util/china_time.h"
#include "util/dataset.h"
#include "util/json.h"

namespace tavrix {
namespace {

constexpr int64_t MICROS_PER_DAY = 86'400'000'000;
constexpr int FUND_SHARES_DAYS = 1800;

bool empty_result(const Frame& frame) {
  return frame.empty();
}
bool empty_result(const std::optional<Frame>& frame) {
  return !frame || frame->empty();
}

int default_sleep_second(const Logger& logger) {
  if (const char* text = std::getenv("TAVRIX_SLEEP_SECOND")) {
    std::string_view s(text);
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc() && end == s.data() + s.size() && value >= 0) {
      logger.warning("TAVRIX_SLEEP_SECOND 已设置：跟踪基金数据的每次请求后暂停 {} 秒", value);
      return value;
    }
    logger.warning("TAVRIX_SLEEP_SECOND 不是非负整数，已忽略: {}", s);
  }
  return config().sleep_second;
}

// Where a per-index step puts its frames. Appending, each frame is saved at once. Replacing
// (`force`), the frames are kept until the step has ended well; flush() then saves them together,
// replacing the table's rows in one transaction: the table ends up with the rows of every frame,
// as if the first had replaced the rows and the others been appended. A step that fails or is
// stopped never flushes, so its table stays as it was. (Saving the frames one by one that way
// would also delete keys in one transaction and insert them again in later ones, which DuckDB
// refuses ("Duplicate key") while an older transaction is still open, such as a query of the
// front end.)
template <class M>
class StepTable {
 public:
  //! `part_column` holds what a row belongs to (an index, a fund), for skip().
  StepTable(Repository& repository, bool force, std::string part_column = {})
      : repository_(repository), replace_(force), part_column_(std::move(part_column)) {}
  void save(Frame frame) {
    if (!replace_) return repository_.save_table<M>(frame, false);
    if (kept_) {
      kept_->append(frame);
    } else {
      kept_ = std::move(frame);
    }
  }
  //! The step skipped a part it could not fetch. Replacing, the part's stored rows are kept.
  void skip(const std::string& part) {
    if (replace_) skipped_.push_back(part);
  }
  //! Saves the kept frames, with the stored rows of the skipped parts; a table that got no
  //! frame keeps all its rows.
  void flush() {
    if (!kept_) return;
    Frame frame = std::move(*kept_);
    kept_.reset();
    for (const auto& part : skipped_) {
      frame.append(Frame::from_rows(
          M::table().column_names(),
          repository_.find_rows(M::table(), {eq(part_column_, part)}, Repository::Pick::All)));
    }
    repository_.save_table<M>(frame, true);
  }

 private:
  Repository& repository_;
  bool replace_;
  std::string part_column_;
  std::optional<Frame> kept_;
  std::vector<std::string> skipped_;
};

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// A whole number, blanks around it allowed ("08" is 8).
int whole_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw ValueError("不是整数: '" + std::string(text) + "'");
  }
  return value;
}

// "H:MM" → a daily trigger. Throws ValueError for any other text or a time out of range.
DailyTrigger parse_time_of_day(const std::string& time) {
  auto colon = time.find(':');
  if (colon == std::string::npos || time.find(':', colon + 1) != std::string::npos) {
    throw ValueError("时间应由冒号分成小时和分钟两部分");
  }
  return DailyTrigger(whole_number(std::string_view(time).substr(0, colon)),
                      whole_number(std::string_view(time).substr(colon + 1)));
}

}  // namespace

Controller::Controller(Repository& repository, const Channel& channel, ControllerOptions options)
    : repository_(repository),
      channel_(channel),
      sleep_second_(options.sleep_second ? *options.sleep_second : default_sleep_second(logger_)),
      scheduler_clock_(std::move(options.scheduler_clock)) {
  _initialize_scheduler();
}

Controller::~Controller() {
  lifetime_.cancel();
  std::unique_ptr<Scheduler> scheduler;
  {
    std::lock_guard lock(scheduler_mutex_);
    scheduler = std::move(scheduler_);
  }
  if (scheduler) scheduler->shutdown();
  std::thread background;
  {
    std::lock_guard lock(background_mutex_);
    background = std::move(background_);
  }
  if (background.joinable()) background.join();
}

//--- single-table steps -------------------------------------------------------------------------

void Controller::update_index_list(bool force) {
  Frame frame = channel_.get_index_list();
  if (empty_result(frame)) throw ValueError("获取指数列表数据为空");
  repository_.save_table<IndexList>(frame, force);
}

void Controller::update_national_bond(const std::string& start_date, bool force) {
  Frame frame = channel_.get_national_bond(start_date);
  if (empty_result(frame)) throw ValueError("获取自" + start_date + "的国债数据为空");
  repository_.save_table<NationalBond>(frame, force);
}

void Controller::update_reverse_repo_rate(bool force) {
  auto frame = channel_.get_reverse_repo_rate();
  if (empty_result(frame)) throw ValueError("获取逆回购利率数据为空");
  repository_.save_table<ReverseRepoRate>(*frame, force);
}

void Controller::update_realtime_exchange_rate() {
  Frame frame = channel_.get_realtime_exchange_rate();
  if (empty_result(frame)) throw ValueError("获取实时汇率数据为空");
  repository_.save_table<RealtimeExchangeRate>(frame, true);
}

void Controller::update_sw_industry_constituent() {
  Frame frame = channel_.get_sw_industry_constituent();
  if (empty_result(frame)) throw ValueError("获取申万行业成分股数据为空");
  repository_.save_table<IndustryConstituent>(frame, true);
}

//--- per-index steps ----------------------------------------------------------------------------

std::vector<IndexList> Controller::_find_candidate_indexes() {
  return repository_.candidate_indexes();
}

void Controller::update_index_trade(const std::string& start_date, bool force) {
  auto candidates = _find_candidate_indexes();
  std::string end_date = cst_today_str();
  StepTable<IndexTrade> table(repository_, force);
  for (const auto& index : candidates) {
    check_not_stopping();
    std::string code = index.code.value_or("");
    logger_.info("获取指数 {} 历史成交数据", code);
    Frame frame = channel_.get_index_trade(code, index.name.value_or(""),
                                           index.company.value_or(""), start_date, end_date);
    if (empty_result(frame)) throw ValueError("获取指数" + code + "历史成交数据为空");
    table.save(std::move(frame));
  }
  table.flush();
}

void Controller::update_index_constituent(bool force) {
  auto candidates = _find_candidate_indexes();
  StepTable<IndexConstituent> table(repository_, force);
  for (const auto& index : candidates) {
    check_not_stopping();
    std::string code = index.code.value_or("");
    logger_.info("获取指数 {} 成分股数据", code);
    Frame frame;
    try {
      frame =
          channel_.get_index_constituent(code, index.name.value_or(""), index.company.value_or(""));
    } catch (const ValueError& e) {
      // The publisher's sheet of a bond index has other columns: not a failure of the step.
      if (std::string_view(e.what()).find("Length mismatch") == std::string_view::npos) throw;
      logger_.warning("获取指数 {} 成分股数据时发生长度不匹配错误, 可能这是个债券指数: {}", code,
                      e.what());
      continue;
    }
    if (empty_result(frame)) throw ValueError("获取指数" + code + "成分股数据为空");
    table.save(std::move(frame));
  }
  table.flush();
}

void Controller::update_tracking_fund(bool force) {
  auto candidates = _find_candidate_indexes();

  // The fund lists change rarely: at most once a China-time month, recorded once they are saved.
  auto stamp = repository_.get_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME);
  if (stamp && !stamp->empty() && in_current_month(*stamp)) {
    logger_.info("指数跟踪的基金数据本月已更新，无需再次更新");
  } else {
    StepTable<TrackingFund> funds(repository_, force, "跟踪指数");
    for (const auto& index : candidates) {
      check_not_stopping();
      std::string code = index.code.value_or("");
      logger_.info("获取指数 {} 的跟踪基金", code);
      auto frame = channel_.get_tracking_fund(code);
      if (empty_result(frame)) {
        logger_.warning("获取指数 {} 的跟踪基金数据为空", code);
        funds.skip(code);
      } else {
        funds.save(std::move(*frame));
      }
      pause();
    }
    funds.flush();
    repository_.set_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME, to_iso(cst_now()));
  }

  // A fund whose download fails or is empty is logged and skipped.
  StepTable<FundShares> shares(repository_, force, "基金代码");
  auto download = [&](const TrackingFund& fund) {
    std::string stock_code = fund.stock_code.value_or("");
    try {
      Date end = cst_today();
      Date start{end.days - FUND_SHARES_DAYS};
      auto frame = channel_.get_fund_shares(stock_code, fund.name.value_or(""), date_to_lstr(start),
                                            date_to_lstr(end));
      if (empty_result(frame)) {
        logger_.warning("获取基金 {} 份额数据为空", stock_code);
        shares.skip(stock_code);
      } else {
        print_df(*frame);
        shares.save(std::move(*frame));
      }
    } catch (const StoppedError&) {
      throw;
    } catch (const std::exception& e) {
      logger_.exception("获取基金 " + stock_code + " 份额数据时发生错误: " + e.what(), e);
      shares.skip(stock_code);
    }
  };
  for (const auto& index : candidates) {
    std::string code = index.code.value_or("");
    logger_.info("过滤出指数 {} 的ETF基金", code);
    auto etfs = repository_.index_etfs(code);
    logger_.info("开始下载各ETF的份额和规模数据");
    for (const auto& fund : etfs) {
      check_not_stopping();
      download(fund);
      pause();
    }
  }
  shares.flush();
}

void Controller::evaluate_strategy() {
  auto event = evaluate_national_bond_invest_strategy(repository_);
  if (!event) {
    logger_.info("评估国债投资策略，没有新的事件");
    return;
  }
  logger_.info("评估国债投资策略，有新的事件：{}", dump(event->model_dump()));
  repository_.save_entity(*event);
}

//--- sequences ----------------------------------------------------------------------------------

Message Controller::update_database() {
  bool rebuilt = false;
  Message message = run_alone([&] { return run_update(rebuilt); });
  request_tracking_fund(rebuilt);
  return message;
}

Message Controller::rebuild_database() {
  Message message = run_alone([&] { return run_rebuild(); });
  request_tracking_fund(true);
  return message;
}

Message Controller::run_alone(const std::function<Message()>& sequence) {
  auto lock = lock_run();
  // A token of the run's own: stopping this run leaves the next ones alone.
  Cancellation run(lifetime_, "已取消");
  CancellationScope scope(run);
  return sequence();
}

std::unique_lock<std::mutex> Controller::lock_run() {
  std::unique_lock lock(run_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    logger_.info("另一次数据库更新正在进行，等它结束后再开始");
    lock.lock();
  }
  return lock;
}

Message Controller::run_update(bool& rebuilt) {
  logger_.info("开始数据库更新检查");
  auto last = repository_.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME);
  if (!last) {
    logger_.info("首次运行，执行数据库重建");
    rebuilt = true;
    return run_rebuild();
  }
  // The stored time is the local wall clock as written; a week before it is the start.
  Timestamp updated = parse_iso(*last);
  std::string start =
      date_to_str(Timestamp{updated.micros - 7 * MICROS_PER_DAY, std::nullopt}.date());
  logger_.info("开始增量更新，起始日期: {}", start);

  Failures failures{"数据库更新包含以下错误:\n", {}};
  run_step(failures, {"开始更新指数列表数据", "指数列表数据更新成功", "更新指数列表数据失败: "},
           [&] { update_index_list(); });
  run_step(failures,
           {"开始更新指数历史交易数据", "指数历史交易数据更新成功", "更新指数历史交易数据失败: "},
           [&] { update_index_trade(start); });
  run_step(failures,
           {"开始更新指数成分股数据", "指数成分股数据更新成功", "更新指数成分股数据失败: "},
           [&] { update_index_constituent(); });
  run_step(failures,
           {"开始更新国债数据，起始日期: " + start, "国债数据更新成功", "更新国债数据失败: "},
           [&] { update_national_bond(start); });
  run_step(failures,
           {"开始更新逆回购利率数据", "逆回购利率数据更新成功", "更新逆回购利率数据失败: "},
           [&] { update_reverse_repo_rate(); });
  run_step(failures, {"开始更新实时汇率数据", "实时汇率数据更新成功", "更新实时汇率数据失败: "},
           [&] { update_realtime_exchange_rate(); });
  auto sw_time = repository_.get_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME);
  if (sw_time && !sw_time->empty() && in_current_month(*sw_time)) {
    logger_.info("申万行业数据本月已更新，无需再次更新");
  } else {
    run_sw_step(failures);
  }
  return finish(failures, "数据库更新成功");
}

Message Controller::run_rebuild() {
  logger_.info("开始数据库重建");
  const std::string start(DEFAULT_START_DATE);
  Failures failures{"数据库重建包含以下错误:\n", {}};
  run_step(failures, {"开始重建指数列表数据", "重建指数列表数据成功", "重建指数列表数据失败: "},
           [&] { update_index_list(true); });
  run_step(failures,
           {"开始重建指数历史交易数据", "指数历史交易数据重建成功", "重建指数历史交易数据失败: "},
           [&] { update_index_trade(start, true); });
  run_step(failures,
           {"开始重建指数成分股数据", "重建指数成分股数据成功", "重建指数成分股数据失败: "},
           [&] { update_index_constituent(true); });
  run_step(failures,
           {"开始重建国债利率数据，起始日期: " + start, "国债利率数据重建成功",
            "重建国债利率数据失败: "},
           [&] { update_national_bond(start, true); });
  run_step(
      failures,
      {"开始重建央行逆回购利率数据", "重建央行逆回购利率数据成功", "重建央行逆回购利率数据失败: "},
      [&] { update_reverse_repo_rate(true); });
  run_step(failures, {"开始更新实时汇率数据", "实时汇率数据更新成功", "更新实时汇率数据失败: "},
           [&] { update_realtime_exchange_rate(); });
  run_sw_step(failures);
  return finish(failures, "数据库重建成功");
}

void Controller::run_step(Failures& failures, const StepTexts& texts,
                          const std::function<void()>& step, const std::function<void()>& after) {
  try {
    check_not_stopping();
    logger_.info(texts.start);
    step();
    logger_.info(texts.success);
    if (after) after();
  } catch (const StoppedError& e) {
    failures.texts.push_back(texts.failure_prefix + e.what());
    logger_.warning(failures.texts.back());
    throw StoppedError(failures.heading + join(failures.texts, "\n"));
  } catch (const std::exception& e) {
    failures.texts.push_back(texts.failure_prefix + e.what());
    logger_.exception(failures.texts.back(), e);
  }
}

void Controller::run_sw_step(Failures& failures) {
  run_step(
      failures, {"开始更新申万行业数据", "申万行业数据更新成功", "更新申万行业数据失败: "},
      [&] { update_sw_industry_constituent(); },
      [&] {
        repository_.set_app_state(APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME, to_iso(cst_now()));
      });
}

Message Controller::finish(const Failures& failures, const std::string& done) {
  if (!failures.texts.empty()) throw Error(failures.heading + join(failures.texts, "\n"));
  try {
    evaluate_strategy();
  } catch (const std::exception& e) {
    logger_.exception(e.what(), e);
  }
  repository_.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME, to_iso(local_now()));
  logger_.info(done);
  return done;
}

//--- background tracking-fund refresh -----------------------------------------------------------

void Controller::request_tracking_fund(bool force) {
  std::lock_guard lock(background_mutex_);
  if (lifetime_.cancelled()) return;
  background_pending_ = true;
  background_force_ = background_force_ || force;
  if (background_running_) {
    logger_.info("指数跟踪基金数据正在后台更新，结束后将再更新一次");
    return;
  }
  // A thread that is not running any more has passed its last use of the lock.
  if (background_.joinable()) background_.join();
  background_running_ = true;
  background_ = std::thread([this] { background_loop(); });
}

void Controller::background_loop() {
  for (;;) {
    bool force;
    {
      std::lock_guard lock(background_mutex_);
      if (!background_pending_ || lifetime_.cancelled()) {
        background_running_ = false;
        background_pending_ = false;
        background_cv_.notify_all();
        return;
      }
      force = background_force_;
      background_pending_ = false;
      background_force_ = false;
    }
    logger_.info("开始在后台更新指数跟踪基金数据");
    try {
      Cancellation run(lifetime_, "已取消");
      CancellationScope scope(run);
      update_tracking_fund(force);
      logger_.info("指数跟踪基金数据后台更新完成");
    } catch (const std::exception& e) {
      logger_.exception(std::string("指数跟踪基金数据后台更新失败: ") + e.what(), e);
    }
  }
}

void Controller::wait_for_background_work() {
  std::unique_lock lock(background_mutex_);
  background_cv_.wait(lock, [this] { return !background_running_; });
}

void Controller::pause() {
  current_cancellation().sleep_for(std::chrono::seconds(sleep_second_));
}

void Controller::check_not_stopping() const {
  current_cancellation().check();
}

//--- scheduler ----------------------------------------------------------------------------------

void Controller::_initialize_scheduler() {
  std::lock_guard lock(scheduler_mutex_);
  try {
    auto scheduler = std::make_unique<Scheduler>(scheduler_clock_);
    scheduler->start();
    // Only a started scheduler becomes the handle, so that a failed start is tried again by
    // the next update_scheduler.
    scheduler_ = std::move(scheduler);
    logger_.info("调度器初始化成功");
  } catch (const std::exception& e) {
    logger_.error("调度器初始化失败: {}", e.what());
    return;
  }
  _load_scheduler_config();
}

void Controller::_load_scheduler_config() {
  try {
    auto text = repository_.get_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE);
    if (!text || text->empty()) return;
    Json config = Json::parse(*text);
    if (!config.is_object()) throw ValueError("定时任务配置不是 JSON 对象: " + *text);
    auto enabled = config.find("enabled");
    if (enabled == config.end() || *enabled != true) return;
    std::vector<std::string> times;
    auto list = config.find("times");
    if (list != config.end()) {
      if (!list->is_array()) throw ValueError("定时任务配置的 times 不是列表");
      for (const auto& t : *list) times.push_back(t.is_string() ? t.get<std::string>() : t.dump());
    }
    _set_scheduler_jobs(times);
  } catch (const std::exception& e) {
    logger_.error("加载调度器配置失败: {}", e.what());
  }
}

void Controller::_set_scheduler_jobs(const std::vector<std::string>& times) {
  std::lock_guard lock(scheduler_mutex_);
  if (!scheduler_) return;
  scheduler_->remove_jobs(SCHEDULER_JOB_ID_PREFIX_UPDATE_DATABASE);
  for (size_t i = 0; i < times.size(); ++i) {
    const std::string& time = times[i];
    try {
      Job job{std::string(SCHEDULER_JOB_ID_PREFIX_UPDATE_DATABASE) + std::to_string(i),
              "数据库更新任务 " + time, parse_time_of_day(time),
              [this] { _scheduled_update_database(); }, 1};
      scheduler_->add_job(std::move(job), true);
      logger_.info("已添加定时任务: {}", time);
    } catch (const std::exception& e) {
      logger_.error("添加定时任务失败 {}: {}", time, e.what());
    }
  }
}

void Controller::_scheduled_update_database() {
  logger_.info("开始执行定时数据库更新任务");
  try {
    update_database();
    logger_.info("定时数据库更新任务完成");
  } catch (const std::exception& e) {
    logger_.error("定时数据库更新任务执行失败: {}", e.what());
  }
}

void Controller::update_scheduler(bool enabled, const std::vector<std::string>& times) {
  try {
    std::lock_guard lock(scheduler_mutex_);
    if (!scheduler_) _initialize_scheduler();
    if (enabled && scheduler_) {
      _set_scheduler_jobs(times);
      logger_.info("调度器已更新，设置了 {} 个定时任务", times.size());
    } else if (scheduler_) {
      scheduler_->remove_jobs(SCHEDULER_JOB_ID_PREFIX_UPDATE_DATABASE);
      logger_.info("已清除所有定时任务");
    }
  } catch (const std::exception& e) {
    logger_.error("更新调度器配置失败: {}", e.what());
  }
}

void Controller::shutdown_scheduler() {
  std::unique_ptr<Scheduler> scheduler;
  {
    std::lock_guard lock(scheduler_mutex_);
    scheduler = std::move(scheduler_);
  }
  if (!scheduler) return;
  scheduler->shutdown();
  logger_.info("调度器已关闭");
}

}  // namespace tavrix
