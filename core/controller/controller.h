#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/backups.h"
#include "base/cancellation.h"
#include "config/log.h"
#include "controller/background_job.h"
#include "controller/controller_listener.h"
#include "controller/scheduler.h"
#include "controller/tracking_fund_progress.h"
#include "controller/update_run.h"
#include "controller/update_steps.h"
#include "model/model.h"

namespace tavrix {

class Channel;
class Environment;
class Repository;

//! The result of an update sequence: a text for the user.
using Message = std::string;

//! Id prefix of the scheduled update jobs ("update_database_0", …).
inline constexpr std::string_view SCHEDULER_JOB_ID_PREFIX_UPDATE_DATABASE = "update_database_";

//! Fills the local database from the channel: one step per data set, the update and rebuild
//! sequences over the steps (the table UPDATE_STEPS, controller/update_steps.h), the
//! tracking-fund refresh that follows them in the background (a BackgroundJob), and the daily
//! update scheduler with its stored schedule (UpdateDatabaseScheduleConfig).
//!
//! Threading: every member may be called from any thread. Update and rebuild runs never overlap:
//! a run that is asked for while another one is going waits for it and then runs, and each
//! caller gets the result of its own run. The steps themselves take no lock. The scheduler runs
//! scheduled updates on worker threads of its own.
//!
//! Stopping: every run (an update or rebuild, a background refresh) is governed by a
//! Cancellation of its own under the controller's, which is under the process-wide stop. A
//! stopped run ends at its next safe point: an HTTP transfer is aborted, no further candidate,
//! page or step is started, a pause ends at once. The step it was in fails with the stop's
//! message and the sequence ends there with its failures so far; a forced step leaves its
//! tables as they were.
//!
//! Time, the pause of the tracking-fund step and the scheduler's clock come from `environment`.
//!
//! Lifetime: `repository`, `channel` and `environment` must outlive the controller. The destructor
//! stops the work that is still going and waits for it.
class Controller {
 public:
  //! Builds no thread: the scheduler starts with start_scheduler(), the tracking-fund refresh
  //! with the first successful update or rebuild. The backups go to `backups_dir` (backups/ of
  //! the data directory), the newest `backup_keep` kept (check_backup_keep).
  Controller(Repository& repository, const Channel& channel, const Environment& environment,
             std::filesystem::path backups_dir, int backup_keep = DEFAULT_BACKUP_KEEP);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  //--- single-table steps: each fetches one data set and stores it; an empty result raises a
  //--- ValueError with the step's own text, other failures pass through unchanged.

  //! index_list. "获取指数列表数据为空".
  void update_index_list(bool force = false);
  //! national_bond from `start_date` (YYYYMMDD). "获取自{start_date}的国债数据为空".
  void update_national_bond(const std::string& start_date, bool force = false);
  //! rate_reverse_repo; `force` (the rebuild) replaces it with the operations of the last year,
  //! else the first list page's are added. "获取逆回购利率数据为空".
  void update_reverse_repo_rate(bool force = false);
  //! realtime_exchange_rate, always replaced. "获取实时汇率数据为空".
  void update_realtime_exchange_rate();
  //! industry_constituent, always replaced. "获取申万行业成分股数据为空".
  void update_sw_industry_constituent();

  //--- per-index steps. Without `force` every frame is appended at once, and a failure keeps
  //--- what was saved before it. With `force` the step replaces a table all or nothing: only a
  //--- step that ends well saves, in one transaction, the rows of every frame it fetched for the
  //--- table; a step that fails, finds an empty result or is stopped leaves the table as it was,
  //--- and a table that gets no frame keeps its rows. Inside a run, the history and constituent
  //--- steps report each candidate to the run's observer (report_item).

  //! The indexes of the watch list ("指数" entries) and the index codes of holdings, each once,
  //! as their index_list records; codes that index_list lacks are dropped. No defined order.
  std::vector<IndexList> _find_candidate_indexes();
  //! Daily history of every candidate up to China today into index_trade. The first empty
  //! result ends the step with "获取指数{code}历史成交数据为空"; earlier saves stay.
  void update_index_trade(const std::string& start_date, bool force = false);
  //! Constituents of every candidate into index_constituent. A LayoutMismatchError (a bond
  //! index's sheet) is logged as a warning and skipped; any other failure,
  //! "获取指数{code}成分股数据为空" included, ends the step.
  void update_index_constituent(bool force = false);
  //! Once a China-time month the funds tracking each candidate into tracking_fund; on every run
  //! the share history of each candidate's ETFs into fund_shares, pausing after
  //! each request (Environment::pause_between_requests). A failing fund-share download is logged
  //! and skipped. The two tables are refreshed one after the other, each all or nothing; the month
  //! is recorded once the fund lists are saved. Forced, the rows of what had to be skipped stay:
  //! those of a candidate whose fund list came back empty, and of a fund whose share download
  //! failed or was empty. Its progress goes to the listeners (TrackingFundProgress).
  void update_tracking_fund(bool force = false);
  //! The valuation run now, on the caller's thread (valuation_run.cpp): each source's figures
  //! of every candidate into index_valuation, in four stages — China Securities Index's rolling
  //! PE history (back through the history in yearly chunks the first time, then from the last
  //! stored date), its indicator files, CNI's list (dated only by an equal stored close) and,
  //! when `legulegu` (nullopt: the setting 乐咕乐股长历史) and for the indexes it covers,
  //! legulegu's long series. Pauses after each request. A failing source keeps what is stored
  //! and never stops the others; its failure goes to the source status and to the run's report
  //! (APP_STATE_LAST_VALUATION_REPORT). Progress goes to the listeners like the tracking-fund
  //! refresh's ({"类型": "估值", …}). Gives "估值更新完成：新增N行"; throws an Error listing the
  //! failures per source ("估值更新部分失败：新增N行；{source}（{code}）：{reason}；…").
  Message update_index_valuation(std::optional<bool> legulegu = std::nullopt);
  //! Evaluates the national-bond rule and stores the event it raises, if any, telling the
  //! listeners of a new one. Failures reach the caller.
  void evaluate_strategy();
  //! The operation of `step` with this start date and save mode (a step that always replaces
  //! its table takes no `force`), alone: no texts, no guard. Both sequences call it.
  void perform_step(const UpdateStep& step, const std::string& start_date, bool force);

  //--- sequences: the steps of UPDATE_STEPS in order, each in a guard that logs its start and
  //--- success texts and collects its failure text; a failing step never stops the sequence.
  //--- Only a run without failures evaluates the strategy and records the update time.
  //--- `observer` (may be null) is told the run's progress and must outlive the call.

  //! The incremental update (a rebuild when the database was never updated). Gives
  //! "数据库更新成功" or "数据库重建成功"; throws the combined failure text of the failed steps,
  //! or the failure met outside the step guards. On success the tracking-fund refresh follows
  //! in the background.
  Message update_database(UpdateObserver* observer = nullptr);
  //! The rebuild from DEFAULT_START_DATE. Gives "数据库重建成功"; failures as above.
  Message rebuild_database(UpdateObserver* observer = nullptr);

  //! The report of the last update or rebuild (UpdateReport::to_json), kept across runs of the
  //! program; nullopt before the first.
  std::optional<Json> last_update_report();

  //--- backups. Before every rebuild and the first update of a China day the run makes one
  //--- itself; after a rebuild it rewrites the file (Repository::compact).

  //! A backup now (Backups::make), also while a run goes on: the copy is the state between two
  //! of its transactions, every table whole (a table replacement waits for the copy, and the
  //! copy for a replacement under way).
  BackupFile back_up_database();
  //! Puts the backup `name` in place of the database (Backups::restore). Waits for a running
  //! update or rebuild and holds the next one back until it is done, so that a run never goes
  //! on in a file swapped under it.
  BackupFile restore_database(const std::string& name);
  //! The backups, for their list and how many are kept.
  Backups& backups() { return backups_; }

  //! Tells `listener` of stored events, failed scheduled updates and the background
  //! tracking-fund refresh's progress until it is removed; it must stay alive until then.
  void add_listener(ControllerListener* listener) { listeners_.add(listener); }
  void remove_listener(ControllerListener* listener) { listeners_.remove(listener); }

  //! Blocks until the background tracking-fund refresh (and any refresh queued behind it) has
  //! finished. Scheduled jobs that have not started are not waited for.
  void wait_for_background_work();

  //--- scheduler: failures are logged, never passed on (except as documented)

  //! Starts the scheduler and applies the stored schedule (_initialize_scheduler); nothing when
  //! it runs already. Never throws. The owner starts it when the program runs scheduled updates:
  //! the window always, the command line for the operations that need it.
  void start_scheduler();
  void _initialize_scheduler();
  void _load_scheduler_config();
  //! Replaces the update jobs by one job per time "H:MM"/"HH:MM". Throws only when the jobs
  //! cannot be listed or removed; a time that cannot become a job is logged and skipped.
  void _set_scheduler_jobs(const std::vector<std::string>& times);
  void _scheduled_update_database();
  void update_scheduler(bool enabled, const std::vector<std::string>& times);
  void shutdown_scheduler();
  //! The scheduler handle; nullptr while none was created.
  Scheduler* scheduler() { return scheduler_.get(); }

 private:
  // Runs `sequence` alone (see lock_run) as an UpdateRun of its own; on success asks for the
  // tracking-fund refresh (forced after a rebuild).
  Message run_alone(UpdateSequence sequence, UpdateObserver* observer);
  // The sequence of `run` from its first log line to its result.
  Message run_sequence(UpdateRun& run);
  // The update's monthly gate: true (and logged) when `step` is left out this month.
  bool skipped_this_month(UpdateRun& run, const UpdateStep& step);
  // Runs one step inside its guard. A stopped step, or one that the stopped run does not
  // start any more, ends the sequence: it throws a StoppedError with the failures so far,
  // this step's last.
  void run_step(UpdateRun& run, const UpdateStep& step, const std::string& start_date);
  // Before the steps: a backup before every rebuild (a failed one ends the run) and before the
  // first update of a China day (a failed one is logged).
  void back_up_before(const UpdateRun& run);
  // The tail of both sequences: the failure, or the strategy and the update time.
  Message finish(const UpdateRun& run);
  // Stores the report of the run that ended (APP_STATE_LAST_UPDATE_REPORT) for the window; a
  // failure to store it is logged, never the run's.
  void keep_report(const UpdateRun& run, bool ok, const std::string& text);
  // Holds run_mutex_ for the whole run; logs when it has to wait for another run first.
  std::unique_lock<std::mutex> lock_run();

  // REQUIRES: scheduler_mutex_ is held.
  void initialize_scheduler_locked();
  void load_scheduler_config_locked();
  void set_scheduler_jobs_locked(const std::vector<std::string>& times);

  // The environment's pause; throws StoppedError at once when the run is stopped.
  void pause();
  // Throws StoppedError when the run is stopped.
  void check_not_stopping() const;

  // The work of one update_index_valuation (valuation_run.cpp).
  class ValuationRun;

  // The two parts of update_tracking_fund; each tells `progress` of its requests.
  void update_fund_lists(const std::vector<IndexList>& candidates, bool force,
                         TrackingFundProgress& progress);
  void update_fund_shares(const std::vector<IndexList>& candidates, bool force,
                          TrackingFundProgress& progress);

  Repository& repository_;
  const Channel& channel_;
  ControllerListeners listeners_;
  Logger logger_{"Controller"};
  const Environment& environment_;
  Backups backups_;

  // Guards scheduler_ (created again by update_scheduler after a failed start, taken away by
  // shutdown) and makes each replacement of the update jobs whole.
  std::mutex scheduler_mutex_;
  std::unique_ptr<Scheduler> scheduler_;  // guarded by scheduler_mutex_

  // Held by a running update or rebuild for its whole run, so runs never overlap.
  std::mutex run_mutex_;

  // Cancelled by the destructor; every run's token is under it.
  Cancellation lifetime_{process_stop(), "程序正在退出，更新已停止"};
  // The tracking-fund refresh after each successful run; stopped and joined before lifetime_
  // goes.
  BackgroundJob tracking_funds_;
  // The valuation run after each successful run (ValuationRun), likewise.
  BackgroundJob valuations_;
};

}  // namespace tavrix
