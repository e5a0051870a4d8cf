/*
 * Keeps the database up to date: it fetches tables from the channel, checks that they hold rows
 * and saves them through the repository. An update or rebuild goes through run_alone(), which
 * holds the run lock while run_sequence() picks the start date, backs up, performs the steps and
 * finishes. Once a run has succeeded and the lock is free, two background jobs refresh the
 * tracking funds and the valuations. The scheduler's jobs enter by the same path as a direct call.
 * lifetime_ is the cancellation above the runs and the background jobs, so cancelling it stops
 * them all.
 */
#include "controller/controller.h"

#include "backup/backups.h"
#include "base/error.h"
#include "channel/channel.h"
#include "controller/fund_share_failures.h"
#include "controller/schedule_config.h"
#include "environment/environment.h"
#include "frame/dataset.h"
#include "json/json.h"
#include "repository/repository.h"
#include "strategy/strategy_evaluator.h"
#include "time/china_time.h"

namespace tavrix {
namespace {

constexpr int64_t MICROS_PER_DAY = 86'400'000'000;
// Length in days of the window update_fund_shares() asks for, counted back from today's China
// date.
constexpr int FUND_SHARES_DAYS = 1800;

bool empty_result(const Frame& frame) {
  return frame.empty();
}
// No answer and an answer without rows count alike, so a caller that got false may dereference the
// optional.
bool empty_result(const std::optional<Frame>& frame) {
  return !frame || frame->empty();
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
  // When appending, frames saved before a later part fails stay in the table; when replacing,
  // nothing reaches the table before flush().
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
    // Nothing to note when appending, as no stored rows are removed then.
    if (replace_) skipped_.push_back(part);
  }
  //! Saves the kept frames, with the stored rows of the skipped parts; a table that got no
  //! frame keeps all its rows.
  void flush() {
    // With parts A, B and C of which B was skipped, the table ends with the new rows of A and C
    // and the old rows of B. If all three were skipped there is no kept frame and the table is not
    // touched.
    if (!kept_) return;
    Frame frame = std::move(*kept_);
    kept_.reset();
    // The old rows have to be read before save_table() below, which replaces the whole table.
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
  // Has to name a column of M in a step that calls skip(), since flush() finds the old rows by it;
  // the steps that never skip leave it empty.
  std::string part_column_;
  std::optional<Frame> kept_;
  std::vector<std::string> skipped_;
};

}  // namespace

// The two jobs get lifetime_ as their parent and lambdas that capture this. No work starts here: a
// job makes its thread on the first request(). The valuation job drops the force flag, as its
// update takes none.
Controller::Controller(Repository& repository, const Channel& channel,
                       const Environment& environment, std::filesystem::path backups_dir,
                       int backup_keep)
    : repository_(repository),
      channel_(channel),
      environment_(environment),
      backups_(repository, std::move(backups_dir), environment.clock(), backup_keep),
      tracking_funds_(
          lifetime_, logger_,
          {"开始在后台更新指数跟踪基金数据", "指数跟踪基金数据后台更新完成",
           "指数跟踪基金数据后台更新失败: ", "指数跟踪基金数据正在后台更新，结束后将再更新一次"},
          [this](bool force) { update_tracking_fund(force); }),
      valuations_(lifetime_, logger_,
                  {"开始在后台更新指数估值数据", "指数估值数据后台更新完成",
                   "指数估值数据后台更新失败: ", "指数估值数据正在后台更新，结束后将再更新一次"},
                  [this](bool) { update_index_valuation(); }) {}

// Cancelling comes before the scheduler's shutdown, so an update begun by one of its jobs has
// already been told to stop by then.
Controller::~Controller() {
  lifetime_.cancel();
  std::unique_ptr<Scheduler> scheduler;
  {
    std::lock_guard lock(scheduler_mutex_);
    scheduler = std::move(scheduler_);
  }
  if (scheduler) scheduler->shutdown();
  // tracking_funds_ stops and joins its thread as it is destroyed, before lifetime_.
}

//--- single-table steps -------------------------------------------------------------------------

void Controller::update_index_list(bool force) {
  Frame frame = channel_.get_index_list();
  // Checked before the save: with force an empty answer would otherwise replace the stored rows
  // with nothing. The other steps that fetch a single table keep the same rule.
  if (empty_result(frame)) throw ValueError("获取指数列表数据为空");
  repository_.save_table<IndexList>(frame, force);
}

void Controller::update_national_bond(const std::string& start_date, bool force) {
  Frame frame = channel_.get_national_bond(start_date);
  if (empty_result(frame)) throw ValueError("获取自" + start_date + "的国债数据为空");
  repository_.save_table<NationalBond>(frame, force);
}

void Controller::update_reverse_repo_rate(bool force) {
  // The channel may give no frame at all here, which empty_result() treats as empty, so the
  // dereference below has a value.
  auto frame = channel_.get_reverse_repo_rate(force);
  if (empty_result(frame)) throw ValueError("获取逆回购利率数据为空");
  repository_.save_table<ReverseRepoRate>(*frame, force);
}

void Controller::update_realtime_exchange_rate() {
  Frame frame = channel_.get_realtime_exchange_rate();
  if (empty_result(frame)) throw ValueError("获取实时汇率数据为空");
  // Replaces the rows in an incremental update too, so the table holds the latest answer alone.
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
  // Read once before the loop, so that every index gets the same end date even when the run passes
  // midnight.
  std::string end_date = cst_today_str(environment_.clock());
  StepTable<IndexTrade> table(repository_, force);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const IndexList& index = candidates[i];
    // A stop is noticed between two indexes, before the next download begins.
    check_not_stopping();
    std::string code = index.code.value_or("");
    report_item(i + 1, candidates.size(), code);
    logger_.info("获取指数 {} 历史成交数据", code);
    Frame frame = channel_.get_index_trade(code, index.name.value_or(""),
                                           index.company.value_or(""), start_date, end_date);
    // One index without data fails the whole step. When replacing, flush() is then not reached and
    // the old rows stay; when appending, the indexes already saved stay saved.
    if (empty_result(frame)) throw ValueError("获取指数" + code + "历史成交数据为空");
    table.save(std::move(frame));
  }
  table.flush();
}

void Controller::update_index_constituent(bool force) {
  auto candidates = _find_candidate_indexes();
  StepTable<IndexConstituent> table(repository_, force);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const IndexList& index = candidates[i];
    check_not_stopping();
    std::string code = index.code.value_or("");
    report_item(i + 1, candidates.size(), code);
    logger_.info("获取指数 {} 成分股数据", code);
    Frame frame;
    // Only a layout mismatch lets the loop go on to the next index. Any other exception leaves the
    // method before flush(), as does an empty frame below.
    try {
      frame =
          channel_.get_index_constituent(code, index.name.value_or(""), index.company.value_or(""));
    } catch (const LayoutMismatchError& e) {
      // The publisher's sheet of a bond index has other columns: not a failure of the step.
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
  // Each progress message goes on to the listeners, on the thread that runs this refresh.
  TrackingFundProgress progress(environment_.clock(), [this](const Json& message) {
    listeners_.tell([&](ControllerListener& l) { l.tracking_fund_progress(message); });
  });
  try {
    auto candidates = _find_candidate_indexes();
    // The lists go first: update_fund_shares() takes its ETFs from the repository, so it works
    // with the lists just saved.
    update_fund_lists(candidates, force, progress);
    update_fund_shares(candidates, force, progress);
  } catch (const std::exception& e) {
    // The window is told of the end in either case, a stop included. The exception then goes on to
    // the caller, which for the background job is the loop that logs it.
    progress.finished(false, e.what());
    throw;
  }
  progress.finished(true, "指数跟踪基金数据已更新");
}

void Controller::update_fund_lists(const std::vector<IndexList>& candidates, bool force,
                                   TrackingFundProgress& progress) {
  // The fund lists change rarely: at most once a China-time month, recorded once they are saved.
  auto stamp = repository_.get_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME);
  // force is not looked at here: a stamp from earlier this month ends the method even when the
  // rows were to be replaced, and the refresh goes straight on to the shares. An absent or empty
  // stamp counts as due.
  if (stamp && !stamp->empty() && in_current_month(*stamp, environment_.clock())) {
    logger_.info("指数跟踪的基金数据本月已更新，无需再次更新");
    return;
  }
  progress.stage("基金列表", candidates.size());
  StepTable<TrackingFund> funds(repository_, force, "跟踪指数");
  for (size_t i = 0; i < candidates.size(); ++i) {
    check_not_stopping();
    std::string code = candidates[i].code.value_or("");
    progress.request(i + 1, code);
    logger_.info("获取指数 {} 的跟踪基金", code);
    auto frame = channel_.get_tracking_fund(code);
    // An index without funds is no failure here, unlike in the per-index steps above. When
    // replacing, its stored funds are carried over by flush().
    if (empty_result(frame)) {
      logger_.warning("获取指数 {} 的跟踪基金数据为空", code);
      funds.skip(code);
    } else {
      funds.save(std::move(*frame));
    }
    // Announced before the wait, so that the progress can count the pause that is about to begin.
    progress.pausing(environment_.pause_length());
    pause();
  }
  // An exception or a stop in the loop reaches neither this line nor the stamp, so the next
  // refresh starts the lists again from the first index.
  funds.flush();
  repository_.set_app_state(APP_STATE_LAST_INDEX_TRACKING_FUND_UPDATE_TIME,
                            to_iso(cst_now(environment_.clock())));
}

void Controller::update_fund_shares(const std::vector<IndexList>& candidates, bool force,
                                    TrackingFundProgress& progress) {
  // A fund whose download fails or is empty is logged and skipped; its last failure is kept for
  // the window (fund_share_failures.h), and a download that gives shares clears it.
  StepTable<FundShares> shares(repository_, force, "基金代码");
  // Starts from the stored failures, so the entries of funds this run does not download are kept
  // when the map is written back.
  FundShareFailures failures = load_fund_share_failures(repository_);
  // A fund has one entry under its code, so a new failure overwrites the one before it.
  auto failed = [&](const std::string& code, std::string reason, std::string detail) {
    failures[code] = {std::move(reason), std::move(detail), to_iso(cst_now(environment_.clock()))};
  };
  auto download = [&](const TrackingFund& fund) {
    std::string stock_code = fund.stock_code.value_or("");
    try {
      Date end = cst_today(environment_.clock());
      // With end.days at 20000 the window starts at day 18200.
      Date start{end.days - FUND_SHARES_DAYS};
      auto frame = channel_.get_fund_shares(stock_code, fund.name.value_or(""), date_to_lstr(start),
                                            date_to_lstr(end));
      if (empty_result(frame)) {
        logger_.warning("获取基金 {} 份额数据为空", stock_code);
        failed(stock_code, "数据源没有返回份额数据", "获取基金 " + stock_code + " 份额数据为空");
        shares.skip(stock_code);
      } else {
        // Has to come before the save, which moves the frame's contents away.
        print_df(*frame);
        shares.save(std::move(*frame));
        failures.erase(stock_code);
      }
    } catch (const StoppedError&) {
      // A stop has to end the whole refresh; the handler below would record it as a failure of
      // this fund.
      throw;
    } catch (const std::exception& e) {
      std::string text = "获取基金 " + stock_code + " 份额数据时发生错误: " + e.what();
      logger_.exception(text, e);
      failed(stock_code, failure_reason(e), text);
      // When replacing, the fund's stored shares survive the failed download.
      shares.skip(stock_code);
    }
  };
  // Every fund first, so that the progress knows how many requests the run has left.
  std::vector<TrackingFund> etfs;
  for (const auto& index : candidates) {
    std::string code = index.code.value_or("");
    logger_.info("过滤出指数 {} 的ETF基金", code);
    auto found = repository_.index_etfs(code);
    etfs.insert(etfs.end(), found.begin(), found.end());
  }
  logger_.info("开始下载各ETF的份额和规模数据");
  progress.stage("基金份额", etfs.size());
  for (size_t i = 0; i < etfs.size(); ++i) {
    check_not_stopping();
    progress.request(i + 1, etfs[i].stock_code.value_or(""));
    download(etfs[i]);
    progress.pausing(environment_.pause_length());
    pause();
  }
  // Reached only when the loop has gone through every fund. After a stop the stored failures stay
  // as they were, even where frames were already appended.
  shares.flush();
  store_fund_share_failures(repository_, failures);
}

void Controller::evaluate_strategy() {
  auto event = evaluate_national_bond_invest_strategy(repository_, environment_.clock());
  // No event and a repeated event both end quietly; listeners hear only of an event that was
  // stored, so a second update on the same day does not announce it twice.
  if (!event) {
    logger_.info("评估国债投资策略，没有新的事件");
    return;
  }
  logger_.info("评估国债投资策略，有新的事件：{}", dump(event->model_dump()));
  if (!repository_.record_event(*event)) {
    logger_.info("今天已记录过相同的事件，不再重复记录");
    return;
  }
  listeners_.tell([&](ControllerListener& l) { l.event_stored(*event); });
}

//--- sequences ----------------------------------------------------------------------------------

Message Controller::update_database(UpdateObserver* observer) {
  return run_alone(UpdateSequence::Update, observer);
}

Message Controller::rebuild_database(UpdateObserver* observer) {
  return run_alone(UpdateSequence::Rebuild, observer);
}

namespace {

// Takes the texts of the sequence the run has now, which may have changed from update to rebuild
// since it began.
StepFailure step_failure(const UpdateRun& run, const UpdateStep& step, const std::exception& e) {
  return {std::string(step.title), std::string(step.source), run.item(), failure_reason(e),
          std::string(step.texts(run.sequence()).failure_prefix) + e.what()};
}

}  // namespace

Message Controller::run_alone(UpdateSequence sequence, UpdateObserver* observer) {
  Message message;
  bool rebuilt;
  {
    // The lock covers this block only. The refresh of the reads and the background requests below
    // run without it, so a waiting update can begin. An exception leaves the method from inside
    // the block, so a failed run requests no background work. The mutex is not recursive: an
    // observer that starts another run on this thread would wait for itself.
    auto lock = lock_run();
    // A token of the run's own: stopping this run leaves the next ones alone.
    UpdateRun run(sequence, lifetime_, observer);
    run.observer().run_started(run);
    try {
      message = run_sequence(run);
    } catch (const std::exception& e) {
      // Stored before the observer is told, so that last_update_report() called from run_finished
      // already gives this run. The success path keeps the same order.
      keep_report(run, false, e.what());
      run.observer().run_finished(false, e.what());
      throw;
    }
    keep_report(run, true, message);
    // Asked of the run and not of the sequence parameter, because a first update turns into a
    // rebuild inside run_sequence().
    rebuilt = run.sequence() == UpdateSequence::Rebuild;
    if (rebuilt) {
      // A rebuild replaced most rows; their old space is given back by rewriting the file.
      try {
        // Done while the run lock is still held, so no other run writes meanwhile. A failure is
        // only logged: the rebuild itself has succeeded and its report is stored.
        repository_.compact();
      } catch (const std::exception& e) {
        logger_.exception("重建后压缩数据库失败", e);
      }
    }
    run.observer().run_finished(true, message);
  }
  // The views' kept answers the run made out of date are read again now, not on their next
  // visit (a read that fails is dropped, to run on that visit).
  repository_.refresh_reads();
  // Both requests return without waiting for the work. After a rebuild the fund tables are
  // replaced, after an update they are appended to.
  tracking_funds_.request(rebuilt);
  valuations_.request(false);
  return message;
}

std::unique_lock<std::mutex> Controller::lock_run() {
  // Tried without blocking first, only so that a wait can be logged. The caller owns the returned
  // lock and keeps the others out until it is destroyed.
  std::unique_lock lock(run_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    logger_.info("另一次数据库更新正在进行，等它结束后再开始");
    lock.lock();
  }
  return lock;
}

Message Controller::run_sequence(UpdateRun& run) {
  std::string start;
  if (run.sequence() == UpdateSequence::Update) {
    logger_.info("开始数据库更新检查");
    auto last = repository_.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME);
    if (last) {
      // The stored time is the local wall clock as written; a week before it is the start.
      Timestamp updated = parse_iso(*last);
      // Seven days are 604,800,000,000 microseconds: a last update on the 20th gives the 13th as
      // the start, so the last week is fetched again.
      start = date_to_str(Timestamp{updated.micros - 7 * MICROS_PER_DAY, std::nullopt}.date());
      logger_.info("开始增量更新，起始日期: {}", start);
    } else {
      logger_.info("首次运行，执行数据库重建");
      run.become_rebuild();
    }
  }
  // A second test and not an else, so that an update just turned into a rebuild gets the rebuild's
  // start date as well.
  if (run.sequence() == UpdateSequence::Rebuild) {
    logger_.info("开始数据库重建");
    start = DEFAULT_START_DATE;
  }
  back_up_before(run);
  // A failed step does not end this loop; run_step() records it and finish() decides at the end.
  // Only a stop, or a gate that cannot be read, leaves it early.
  for (const UpdateStep& step : UPDATE_STEPS) {
    if (!skipped_this_month(run, step)) run_step(run, step, start);
  }
  return finish(run);
}

bool Controller::skipped_this_month(UpdateRun& run, const UpdateStep& step) {
  // A rebuild passes every monthly gate, since it is to fetch all tables again.
  if (!step.gated_monthly() || run.sequence() == UpdateSequence::Rebuild) return false;
  // Read outside the step's guard: a failure here ends the sequence.
  auto stamp = repository_.get_app_state(step.monthly_gate.app_state_key);
  if (!stamp || stamp->empty() || !in_current_month(*stamp, environment_.clock())) return false;
  logger_.info(step.monthly_gate.skipped);
  // A skipped step gets this one call in place of step_started and step_finished.
  run.observer().step_skipped(step);
  return true;
}

// Brackets one step for the observer: step_started is followed by a single step_finished, with the
// failure's text or with nullopt when all went well. A normal return does not mean success, since
// ordinary failures are kept in the run.
void Controller::run_step(UpdateRun& run, const UpdateStep& step, const std::string& start_date) {
  const StepTexts& texts = step.texts(run.sequence());
  UpdateObserver& observer = run.observer();
  // Cleared so that a failure before the first item does not name an item of the step before.
  run.set_item("");
  observer.step_started(step);
  try {
    // Inside the try, so that a stop that came between two steps is recorded against the step it
    // kept from running.
    check_not_stopping();
    logger_.info(with_start_date(texts.start, start_date));
    perform_step(step, start_date, step.force(run.sequence()));
    logger_.info(texts.success);
    // Stamped only after the step has succeeded, in a rebuild too. A failed step keeps its old
    // stamp and is due again at the next update. Failing to write the stamp counts as a failure of
    // the step.
    if (step.gated_monthly()) {
      repository_.set_app_state(step.monthly_gate.app_state_key,
                                to_iso(cst_now(environment_.clock())));
    }
  } catch (const StoppedError& e) {
    const std::string& failure = run.add_failure(step_failure(run, step, e));
    logger_.warning(failure);
    observer.step_finished(step, failure);
    // Thrown anew with the text of all the failures so far, which run_alone() then stores in the
    // report and hands to the observer.
    throw StoppedError(run.failure_text());
  } catch (const std::exception& e) {
    const std::string& failure = run.add_failure(step_failure(run, step, e));
    logger_.exception(failure, e);
    observer.step_finished(step, failure);
    // Lets the sequence go on, so that one source that is down does not keep the other tables from
    // being updated.
    return;
  }
  observer.step_finished(step, std::nullopt);
}

// Only the trade and bond steps use the start date. The exchange-rate and SW-industry steps take
// no force, as they replace their rows each time.
void Controller::perform_step(const UpdateStep& step, const std::string& start_date, bool force) {
  switch (step.id) {
    case UpdateStepId::IndexList:
      return update_index_list(force);
    case UpdateStepId::IndexTrade:
      return update_index_trade(start_date, force);
    case UpdateStepId::IndexConstituent:
      return update_index_constituent(force);
    case UpdateStepId::NationalBond:
      return update_national_bond(start_date, force);
    case UpdateStepId::ReverseRepoRate:
      return update_reverse_repo_rate(force);
    case UpdateStepId::RealtimeExchangeRate:
      return update_realtime_exchange_rate();
    case UpdateStepId::SwIndustry:
      return update_sw_industry_constituent();
  }
}

// A rebuild needs its backup and makes one each time: when that fails, the exception ends the run
// before any step has touched a table. An update makes one only if there is none from today, and
// goes on without it after a failure.
void Controller::back_up_before(const UpdateRun& run) {
  if (run.sequence() == UpdateSequence::Rebuild) {
    try {
      logger_.info("重建前备份数据库: {}", backups_.make().name);
    } catch (const std::exception& e) {
      throw Error(std::string("重建前备份数据库失败: ") + e.what());
    }
  } else if (!backups_.made_today()) {
    try {
      logger_.info("今日首次更新前备份数据库: {}", backups_.make().name);
    } catch (const std::exception& e) {
      logger_.exception("更新前备份数据库失败", e);
    }
  }
}

Message Controller::finish(const UpdateRun& run) {
  // Thrown before the time of the last update is written. The next update therefore counts its
  // week back from the last complete run, and the days this one missed are fetched again.
  if (run.failed()) throw Error(run.failure_text());
  try {
    // The tables are already saved at this point, so a failing evaluation is logged and the run
    // still counts as a success.
    evaluate_strategy();
  } catch (const std::exception& e) {
    logger_.exception(e.what(), e);
  }
  // Local time and not China time like the other stamps, because run_sequence() derives the next
  // start date from it as a local wall clock.
  repository_.set_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME,
                            to_iso(local_now(environment_.clock())));
  std::string done(sequence_texts(run.sequence()).done);
  logger_.info(done);
  return done;
}

void Controller::keep_report(const UpdateRun& run, bool ok, const std::string& text) {
  UpdateReport report{run.sequence(), ok, text, to_iso(cst_now(environment_.clock())),
                      run.failures()};
  // Must not throw: run_alone() calls this while handling the run's own exception, which would be
  // lost in favour of the one from the store.
  try {
    repository_.set_app_state(APP_STATE_LAST_UPDATE_REPORT, dump(report.to_json()));
  } catch (const std::exception& e) {
    logger_.exception(std::string("保存更新报告失败: ") + e.what(), e);
  }
}

std::optional<Json> Controller::last_update_report() {
  auto text = repository_.get_app_state(APP_STATE_LAST_UPDATE_REPORT);
  // Nothing stored yet gives nullopt; stored text that is not JSON makes the parse throw.
  if (!text || text->empty()) return std::nullopt;
  return Json::parse(*text);
}

//--- backups ----------------------------------------------------------------------------------

BackupFile Controller::back_up_database() {
  return backups_.make();
}

BackupFile Controller::restore_database(const std::string& name) {
  // Waits for a running update and holds off the next, so the database is not exchanged under a
  // run that writes to it.
  auto lock = lock_run();
  return backups_.restore(name);
}

//--- background tracking-fund refresh, pause and stop -------------------------------------------

void Controller::wait_for_background_work() {
  tracking_funds_.wait_until_idle();
  valuations_.wait_until_idle();
}

void Controller::pause() {
  environment_.pause_between_requests();
}

void Controller::check_not_stopping() const {
  // The token is looked up at each call and not passed in, so the same step code works in an
  // update run and in a background job, each under its own cancellation.
  current_cancellation().check();
}

//--- scheduler ----------------------------------------------------------------------------------

void Controller::start_scheduler() {
  std::lock_guard lock(scheduler_mutex_);
  // Does nothing when a scheduler exists, so a repeated call leaves its jobs alone.
  if (!scheduler_) initialize_scheduler_locked();
}

void Controller::_initialize_scheduler() {
  // Makes a new scheduler even when there is one, unlike start_scheduler().
  std::lock_guard lock(scheduler_mutex_);
  initialize_scheduler_locked();
}

// The caller holds scheduler_mutex_, as for the other methods ending in _locked, which call one
// another without locking again. Failures are logged and not thrown, so the caller tells success
// by whether scheduler_ is set.
void Controller::initialize_scheduler_locked() {
  try {
    auto scheduler = std::make_unique<Scheduler>(environment_.clock());
    scheduler->start();
    // Only a started scheduler becomes the handle, so that a failed start is tried again by
    // the next update_scheduler.
    scheduler_ = std::move(scheduler);
    logger_.info("调度器初始化成功");
  } catch (const std::exception& e) {
    logger_.error("调度器初始化失败: {}", e.what());
    return;
  }
  load_scheduler_config_locked();
}

void Controller::_load_scheduler_config() {
  std::lock_guard lock(scheduler_mutex_);
  load_scheduler_config_locked();
}

void Controller::load_scheduler_config_locked() {
  try {
    auto config = UpdateDatabaseScheduleConfig::load(repository_);
    // A missing or disabled configuration sets no jobs; the scheduler then runs with nothing to
    // do.
    if (config && config->enabled) set_scheduler_jobs_locked(config->times);
  } catch (const std::exception& e) {
    logger_.error("加载调度器配置失败: {}", e.what());
  }
}

void Controller::_set_scheduler_jobs(const std::vector<std::string>& times) {
  std::lock_guard lock(scheduler_mutex_);
  set_scheduler_jobs_locked(times);
}

void Controller::set_scheduler_jobs_locked(const std::vector<std::string>& times) {
  if (!scheduler_) return;
  // Old jobs go first, found by their id prefix: going from three times to one would otherwise
  // leave the jobs numbered 1 and 2 firing.
  scheduler_->remove_jobs(SCHEDULER_JOB_ID_PREFIX_UPDATE_DATABASE);
  for (size_t i = 0; i < times.size(); ++i) {
    const std::string& time = times[i];
    // Guards each time on its own: if the second of three cannot be parsed, the jobs numbered 0
    // and 2 are still added.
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
  // The failure ends here, logged and told to the listeners, and does not pass into the scheduler
  // that called this job.
  try {
    update_database();
    logger_.info("定时数据库更新任务完成");
  } catch (const std::exception& e) {
    logger_.error("定时数据库更新任务执行失败: {}", e.what());
    listeners_.tell([&](ControllerListener& l) { l.scheduled_update_failed(e.what()); });
  }
}

void Controller::update_scheduler(bool enabled, const std::vector<std::string>& times) {
  try {
    std::lock_guard lock(scheduler_mutex_);
    // A new scheduler first takes the jobs of the stored configuration, which the branches below
    // then replace or remove. If it could not be started, scheduler_ is still null and neither
    // branch runs.
    if (!scheduler_) initialize_scheduler_locked();
    if (enabled && scheduler_) {
      set_scheduler_jobs_locked(times);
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
    // The handle is taken under the lock and shut down outside it, so other scheduler calls need
    // not wait for the shutdown. A second call finds no scheduler and returns, and a later
    // start_scheduler() makes a new one.
    std::lock_guard lock(scheduler_mutex_);
    scheduler = std::move(scheduler_);
  }
  if (!scheduler) return;
  scheduler->shutdown();
  logger_.info("调度器已关闭");
}

}  // namespace tavrix
