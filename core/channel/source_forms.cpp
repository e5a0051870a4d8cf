/*
 * Remembers the form each source last answered in and passes the outcome of calls on to the status
 * store. A caller asks order() for the sequence to try, reports the form that worked with
 * answered(), then calls succeeded(), which logs and records what was reported before it. One
 * mutex guards both maps, the reported forms and the logged ones.
 */
#include "channel/source_forms.h"

#include <algorithm>

#include "channel/source_status.h"

namespace tavrix {
namespace {

// The forms of a source as one text: the whole source's form first (its data set "" sorts
// first), then each data set's by name.
std::string form_text(const std::map<std::string, std::string>& forms) {
  std::string out;
  for (const auto& [data_set, form] : forms) {
    if (!out.empty()) out += "; ";
    out += data_set.empty() ? form : data_set + ": " + form;
  }
  return out;
}

}  // namespace

SourceForms::SourceForms(SourceStatusStore* status) : status_(status) {}

std::vector<std::string> SourceForms::order(const std::string& source,
                                            std::vector<std::string> forms) const {
  std::string last;
  {
    std::lock_guard lock(mutex_);
    if (auto it = forms_.find(source); it != forms_.end()) {
      if (auto whole = it->second.find(""); whole != it->second.end()) last = whole->second;
    }
  }
  auto it = std::find(forms.begin(), forms.end(), last);
  // Moves the match to the front and keeps the others in their order: with c last, a, b, c becomes
  // c, a, b.
  if (it != forms.end()) std::rotate(forms.begin(), it, it + 1);
  return forms;
}

void SourceForms::answered(const std::string& source, const std::string& form,
                           const std::string& data_set) {
  std::lock_guard lock(mutex_);
  forms_[source][data_set] = form;
}

std::string SourceForms::form(const std::string& source) const {
  std::lock_guard lock(mutex_);
  auto it = forms_.find(source);
  return it == forms_.end() ? std::string() : form_text(it->second);
}

void SourceForms::succeeded(const std::string& source) {
  std::string used;
  {
    std::lock_guard lock(mutex_);
    auto reported = forms_.find(source);
    // A copy, so that the default put in below reaches the log and the store but not forms_, and
    // form() stays empty for such a source.
    Forms current = reported == forms_.end() ? Forms() : reported->second;
    if (current.empty()) current[""] = DEFAULT_SOURCE_FORM;
    Forms& logged = logged_[source];
    for (const auto& [data_set, form] : current) {
      std::string& last = logged[data_set];
      if (last == form) continue;
      last = form;
      if (data_set.empty()) {
        logger_.info("{}的回复形式: {}", source, form);
      } else {
        logger_.info("{}的{}以此形式回复: {}", source, data_set, form);
      }
    }
    used = form_text(current);
  }
  // Called after the lock is released: the store writes its file on each record, and threads using
  // the forms need not wait for that.
  if (status_) status_->record_success(source, used);
}

void SourceForms::failed(const std::string& source, const std::string& reason) {
  if (status_) status_->record_failure(source, reason);
}

}  // namespace tavrix
