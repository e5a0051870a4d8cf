/*
 * Runs the operations the page calls by name: the name is looked up in a table, the arguments are
 * checked for shape and number, and the member function stored there is run on this Api. All Api
 * objects share the table, which is filled from the registrations of every area at first use and
 * stays constant after that. The envelope builders for success and error are here too, as is the
 * step that logs a guarded operation's exception and turns it into an error envelope. From
 * construction to destruction an Api also listens to the controller and passes its progress on to
 * its own hub.
 */
#include "api/api.h"

#include <algorithm>
#include <stdexcept>

#include "base/error.h"
#include "config/setting.h"
#include "controller/controller.h"

namespace tavrix {

void OperationTable::add(std::string name, std::size_t max_args, Handler handler,
                         bool needs_scheduler) {
  // Programming errors: they show at the first call of any operation.
  if (name.empty() || name[0] == '_') throw std::logic_error("bad operation name: " + name);
  // emplace leaves an existing entry untouched and reports false, so a duplicate is noticed and
  // never replaces the first handler. `name` is copied in, not moved, because the error text still
  // needs it.
  if (!operations_.emplace(name, Operation{handler, max_args, needs_scheduler}).second) {
    throw std::logic_error("operation registered twice: " + name);
  }
}

const OperationTable::Operation* OperationTable::find(std::string_view name) const {
  // The map is keyed by std::string, so the view is copied for the lookup. The pointer returned
  // points into the map and stays valid as long as the table does.
  auto it = operations_.find(std::string(name));
  return it == operations_.end() ? nullptr : &it->second;
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, op] : operations_) out.push_back(name);
  // An unordered_map has no fixed order, so the names are sorted to give the same list every time.
  std::sort(out.begin(), out.end());
  return out;
}

const OperationTable& Api::operations() {
  // The language initialises a local static once, even when several threads call at the same time.
  // If a registration throws, the table stays unbuilt and the next call tries again.
  static const OperationTable table = [] {
    OperationTable t;
    register_update_operations(t);
    register_desktop_operations(t);
    register_setting_operations(t);
    // Queries and editing of the stored data.
    register_index_operations(t);
    register_macro_operations(t);
    register_list_operations(t);
    register_note_operations(t);
    register_event_operations(t);
    register_backup_operations(t);
    register_transfer_operations(t);
    register_analytics_operations(t);
    register_source_operations(t);
    register_valuation_operations(t);
    return t;
  }();
  return table;
}

Api::Api(Repository& repository, const Channel& channel, Controller& controller,
         Environment& environment, SettingStore* settings)
    : repository_(repository),
      channel_(channel),
      environment_(environment),
      controller_(controller),
      settings_(settings) {
  struct Relay final : ControllerListener {
    explicit Relay(UpdateProgressHub& hub) : hub(hub) {}
    void tracking_fund_progress(const Json& progress) override { hub.publish(progress); }
    UpdateProgressHub& hub;
  };
  // The relay keeps a reference to progress_, which is declared before progress_relay_ and is
  // therefore destroyed after it.
  progress_relay_ = std::make_unique<Relay>(progress_);
  controller_.add_listener(progress_relay_.get());
}

SettingStore& Api::settings() {
  // The process's store is made only when a token operation first needs it.
  return settings_ ? *settings_ : setting_store();
}

Api::~Api() {
  // Must happen before the members go: the controller outlives the Api and would otherwise keep a
  // pointer to a destroyed relay.
  controller_.remove_listener(progress_relay_.get());
}

std::vector<std::string> Api::operation_names() {
  return operations().names();
}

std::optional<std::size_t> Api::max_args(std::string_view name) {
  const auto* op = operations().find(name);
  if (!op) return std::nullopt;
  return op->max_args;
}

bool Api::needs_scheduler(std::string_view name) {
  const auto* op = operations().find(name);
  return op && op->needs_scheduler;
}

Response Api::invoke(std::string_view name, const Json& args) {
  // Such a name can never be in the table, as OperationTable::add refuses it; the check gives it a
  // message of its own.
  if (!name.empty() && name[0] == '_') {
    throw ValueError("内部操作不可调用：" + std::string(name));
  }
  const auto* op = operations().find(name);
  if (!op) throw ValueError("没有这个操作：" + std::string(name));
  if (!args.is_array()) throw ValueError("参数必须是一个 JSON 数组");
  // Only too many arguments are refused here. Too few pass, and the handler finds out when it
  // reads them through Args.
  if (args.size() > op->max_args) {
    throw ValueError("操作 " + std::string(name) + " 最多接受 " + std::to_string(op->max_args) +
                     " 个参数，收到 " + std::to_string(args.size()) + " 个");
  }
  return (this->*op->handler)(Args(args));
}

std::string Api::call(std::string_view name, const Json& args) {
  return invoke(name, args).to_json_text();
}

void Api::wait_for_background_work() {
  controller_.wait_for_background_work();
}

Response Api::_success_response(std::string text, ResponseData data) {
  Response r;
  r.text = std::move(text);
  r.data = std::move(data);
  r.status = "ok";
  return r;
}

Response Api::_error_response(std::string text) {
  Response r;
  r.text = std::move(text);
  r.status = "error";
  return r;
}

Response Api::failure(std::string_view prefix, const std::exception& e) {
  // The text is built once, so the log and the page get the same words, and it is moved into the
  // envelope only after it was logged.
  std::string text = std::string(prefix) + e.what();
  logger_.exception(text, e);
  return _error_response(std::move(text));
}

}  // namespace tavrix
