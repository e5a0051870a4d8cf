#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/args.h"
#include "api/response.h"
#include "config/log.h"
#include "controller/controller_listener.h"
#include "controller/update_progress.h"
#include "environment/environment.h"

namespace tavrix {

class Channel;
class Repository;
class SettingStore;
class SourceStatusStore;
class Controller;
class Api;

//! The operations the page may call, by name. Each area of the bridge adds its operations
//! from its own source file (Api::register_*_operations).
class OperationTable {
 public:
  using Handler = Response (Api::*)(const Args&);
  struct Operation {
    Handler handler;
    //! More positional arguments than this are refused.
    std::size_t max_args;
    //! The operation runs updates or reads and changes the update schedule: a program that
    //! answers it runs the scheduler (Api::needs_scheduler).
    bool needs_scheduler;
  };

  //! Throws std::logic_error for a name that is taken or begins with '_'.
  void add(std::string name, std::size_t max_args, Handler handler, bool needs_scheduler = false);
  const Operation* find(std::string_view name) const;
  //! Every name, sorted.
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Operation> operations_;
};

//! The bridge object: the one way the front end reaches the program. Every operation answers
//! one envelope (Response). Guarded operations turn every failure of their work into an
//! error envelope "prefix + message" (logged by "Api" at ERROR with the trace); the unguarded
//! ones (echo, get_version, destroy_window) let a failure fail the call.
//!
//! A handler reads its arguments, asks the repository (its typed reads or record operations)
//! or the controller, and builds the envelope: what a query knows (its SQL, the ETF rule, the
//! checks of column names) lives in the repository.
//!
//! Threading: call() may run on any thread, several at a time. Api takes no lock; what the
//! operations share lives in the repository and the controller.
class Api {
 public:
  //! `repository` (connected, tables created), `channel`, `controller` and `environment` (the
  //! clock, launching, the windows) must outlive the Api, and so must `settings`, the store
  //! the token operations change (nullptr: the process's, setting_store(), at first use).
  Api(Repository& repository, const Channel& channel, Controller& controller,
      Environment& environment, SettingStore* settings = nullptr);
  ~Api();
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  //! Runs operation `name` with the positional arguments `args` (a JSON array; trailing
  //! arguments with defaults may be left out) and gives the envelope as JSON text.
  //! Throws (the call fails) for an unknown name, a name beginning with '_', `args` that is
  //! no array or longer than the operation takes, and any failure of an unguarded operation.
  std::string call(std::string_view name, const Json& args);
  //! The same, giving the Response.
  Response invoke(std::string_view name, const Json& args);

  //! Names of every operation the page may call.
  static std::vector<std::string> operation_names();
  //! How many positional arguments operation `name` takes at most; nullopt for an unknown name.
  static std::optional<std::size_t> max_args(std::string_view name);
  //! Whether the controller's scheduler must run for operation `name`: the update and rebuild
  //! (a stored schedule fires during a run started from the command line as it does in the
  //! window) and the two schedule operations (they read and apply what the scheduler holds; a
  //! stored schedule that cannot be applied is logged as at start-up). False for an unknown name.
  static bool needs_scheduler(std::string_view name);

  //! Blocks until work that operations started in the background has finished (the command
  //! line waits for it before it exits).
  void wait_for_background_work();

  Controller& controller() { return controller_; }
  //! The progress of the updates and rebuilds this Api runs: the window and the command line
  //! listen to it.
  UpdateProgressHub& update_progress() { return progress_; }

  //! The envelope builders.
  static Response _success_response(std::string text = "", ResponseData data = Json());
  static Response _error_response(std::string text);

  // Database updates, the update schedule and the bond strategy (update_operations.cpp).
  Response update_database(const Args& args);
  Response rebuild_database(const Args& args);
  Response get_schedule_config(const Args& args);
  Response update_schedule_config(const Args& args);
  Response get_national_bond_strategy(const Args& args);
  //! The report of the last update or rebuild (Controller::last_update_report): per failed step
  //! the data set, the source, a one-line reason and the failure text; data null before the
  //! first run.
  Response get_update_report(const Args& args);
  //! Stops the updates and rebuilds this Api runs at their next safe point (within about a
  //! second; a forced step leaves its tables as they were); each then answers its failure,
  //! the step that was running ending in "已取消".
  Response cancel_update(const Args& args);

  // Desktop operations (desktop_operations.cpp).
  Response echo(const Args& args);
  Response get_version(const Args& args);
  Response get_app_state(const Args& args);
  Response open_database(const Args& args);
  Response close_database(const Args& args);
  Response open_data_dir(const Args& args);
  Response open_url(const Args& args);
  Response open_component_in_window(const Args& args);
  Response destroy_window(const Args& args);

  // The Lixinger token in the settings (setting_operations.cpp). The token itself is never
  // answered, logged or put in an error text.
  //! {"已设置": bool, "末四位": the token's last four characters or null}.
  Response get_lixinger_token_status(const Args& args);
  Response set_lixinger_token(const Args& args);
  Response clear_lixinger_token(const Args& args);
  //! One cheap request to the Lixinger open API with the stored token: "令牌有效", or the
  //! service's own refusal.
  Response test_lixinger_token(const Args& args);
  //! {"桌面通知": bool, "后台运行": bool}: whether new events and failed scheduled updates are
  //! told on the desktop, and whether closing the window keeps the program in the tray.
  Response get_desktop_settings(const Args& args);
  //! set_desktop_settings(notifications, keep_running_in_tray): both booleans; answers as get.
  Response set_desktop_settings(const Args& args);

  // Index data (index_operations.cpp).
  Response get_index_trade(const Args& args);
  Response get_indexes_trade(const Args& args);
  Response get_index_etf_shares(const Args& args);
  Response get_indexes_etf_shares(const Args& args);
  //! The ETFs of an index with what the share sums hold of each in the range: 已计入 or 无数据,
  //! and why a fund has no data (its last download's failure, fund_share_failures.h).
  Response get_index_etf_funds(const Args& args);
  Response download_index_trade(const Args& args);
  Response delete_index_trade(const Args& args);
  Response get_index_constituent(const Args& args);
  Response get_index_list(const Args& args);
  Response get_industry_constituent(const Args& args);
  Response get_index_data_status(const Args& args);

  // Macro data (macro_operations.cpp).
  Response get_reverse_repo_rate(const Args& args);
  Response get_national_bond(const Args& args);
  Response get_realtime_exchange_rate(const Args& args);
  Response get_realtime_exchange_rate_list(const Args& args);

  // Watch list, holdings and the look-through (list_operations.cpp).
  Response get_holding_industry_statistics(const Args& args);
  Response get_holding_look_through(const Args& args);
  Response get_watch_list(const Args& args);
  Response add_watch_item(const Args& args);
  Response update_watch_item(const Args& args);
  Response delete_watch_item(const Args& args);
  Response get_holding_list(const Args& args);
  Response add_holding_item(const Args& args);
  Response delete_holding_item(const Args& args);
  Response update_holding_item(const Args& args);

  // Notes (note_operations.cpp).
  Response get_note_list(const Args& args);
  Response create_note(const Args& args);
  Response update_note(const Args& args);
  Response update_note_by_title(const Args& args);
  Response get_note_by_title(const Args& args);
  Response get_note(const Args& args);
  Response delete_note(const Args& args);

  // Events and asset snapshots (event_operations.cpp).
  Response add_event(const Args& args);
  Response get_event_list(const Args& args);
  Response get_event(const Args& args);
  Response delete_event(const Args& args);
  Response toggle_event_read(const Args& args);
  Response create_asset_trend(const Args& args);
  Response get_asset_trend_history(const Args& args);
  Response update_asset_trend(const Args& args);
  Response delete_asset_trend(const Args& args);

  // Backups and restore (backup_operations.cpp).
  Response backup_database(const Args& args);
  Response list_backups(const Args& args);
  Response restore_database(const Args& args);
  Response set_backup_keep(const Args& args);

  // How each public source last answered (source_operations.cpp).
  Response get_source_status(const Args& args);

  // CSV and Markdown out and in (transfer_operations.cpp).
  Response export_csv(const Args& args);
  Response import_csv(const Args& args);
  Response export_notes_markdown(const Args& args);
  Response import_notes_markdown(const Args& args);

  // Analytics of the stored data (analytics_operations.cpp). Rates are in percent; a figure the
  // data cannot give is null, never 0.
  //! Return, volatility and drawdowns of each index (codes, end_date, series), with its drawdown
  //! and rolling one-year return as a Dataset: of every day (series "day", the default), of each
  //! week's last day ("week") or none ("none").
  Response get_index_statistics(const Args& args);
  //! The correlation matrix of the daily returns of the indexes (codes, start_date, end_date).
  Response get_index_correlation(const Args& args);
  //! The portfolio from its asset snapshots against a benchmark index (benchmark_code,
  //! start_date, end_date): both curves rebased to 100, their figures, the excess return and
  //! the returns month by month.
  Response get_portfolio_performance(const Args& args);
  //! The estimated net subscriptions of an index's ETFs per day, week or month beside its close
  //! (code, start_date, end_date, period), with the funds left out of each period for want of
  //! data.
  Response get_index_etf_flows(const Args& args);
  //! The exposure to each underlying stock across all holdings, with the contributing holdings.
  Response get_holding_stock_exposure(const Args& args);
  //! The weight two holdings share (id_a, id_b): Σ min(wA, wB) and the common stocks.
  Response get_holding_overlap(const Args& args);
  //! An index's Shenwan industry weights at two stored constituent dates (code, date_a, date_b,
  //! level); the dates default to the earliest and the latest stored.
  Response get_index_industry_drift(const Args& args);
  //! The look-through portfolio's Shenwan industry weights on two of its dates (date_a, date_b,
  //! level): the dates its holdings' indexes have constituents stored for, by default the
  //! earliest and the latest.
  Response get_portfolio_industry_drift(const Args& args);

  // Index valuation (valuation_operations.cpp).
  //! One index's valuation series (code, metric, basis, start_date, end_date) beside its close,
  //! its latest value and where that stands in the last 5 and 10 years and all of its history.
  Response get_index_valuation(const Args& args);
  //! The latest valuations of the watched indexes, as ticked in 估值指标, with their 5- and
  //! 10-year percentiles, plus the equity-risk premium of each index with a PE.
  Response get_watch_valuation(const Args& args);
  //! The valuation run now (Controller::update_index_valuation): its summary.
  Response update_index_valuation(const Args& args);
  //! {"乐咕乐股长历史": bool}.
  Response get_valuation_settings(const Args& args);
  //! set_valuation_settings(settings): the object (or its JSON text); answers as get.
  Response set_valuation_settings(const Args& args);

 protected:
  //! Runs `body` (which gives a Response) under the common guard: any exception is logged
  //! at ERROR with its trace and answered with _error_response(prefix + message).
  template <typename Body>
  Response guarded(std::string_view prefix, Body&& body) {
    try {
      return body();
    } catch (const std::exception& e) {
      return failure(prefix, e);
    }
  }
  Response failure(std::string_view prefix, const std::exception& e);

  Repository& repository_;
  const Channel& channel_;
  Environment& environment_;
  Controller& controller_;
  Logger logger_{"Api"};

  SettingStore& settings();
  //! The store get_source_status reads: the one given by use_source_status, else the process's.
  SourceStatusStore& source_statuses();

 public:
  //! Reads the source status from `store` (which must outlive the Api) instead of the process's.
  void use_source_status(SourceStatusStore& store) { source_status_ = &store; }

 protected:
 private:
  static const OperationTable& operations();
  static void register_update_operations(OperationTable& table);
  // One per area; each adds its operations to the table.
  static void register_desktop_operations(OperationTable& table);
  static void register_setting_operations(OperationTable& table);
  // Queries and editing of the stored data.
  static void register_index_operations(OperationTable& table);
  static void register_macro_operations(OperationTable& table);
  static void register_list_operations(OperationTable& table);
  static void register_note_operations(OperationTable& table);
  static void register_event_operations(OperationTable& table);
  static void register_backup_operations(OperationTable& table);
  static void register_transfer_operations(OperationTable& table);
  static void register_analytics_operations(OperationTable& table);
  static void register_source_operations(OperationTable& table);
  static void register_valuation_operations(OperationTable& table);

  SettingStore* settings_;
  SourceStatusStore* source_status_ = nullptr;
  UpdateProgressHub progress_;
  // Hands the controller's background progress to progress_; listens while the Api lives.
  std::unique_ptr<ControllerListener> progress_relay_;
};

}  // namespace tavrix
