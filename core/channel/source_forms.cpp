#include "channel/source_forms.h"

#include <algorithm>

#include "channel/source_status.h"

namespace tavrix {

SourceForms::SourceForms(SourceStatusStore* status) : status_(status) {}

std::vector<std::string> SourceForms::order(const std::string& source,
                                            std::vector<std::string> forms) const {
  std::string last = form(source);
  auto it = std::find(forms.begin(), forms.end(), last);
  if (it != forms.end()) std::rotate(forms.begin(), it, it + 1);
  return forms;
}

void SourceForms::answered(const std::string& source, const std::string& form) {
  std::lock_guard lock(mutex_);
  forms_[source] = form;
}

std::string SourceForms::form(const std::string& source) const {
  std::lock_guard lock(mutex_);
  auto it = forms_.find(source);
  return it == forms_.end() ? std::string() : it->second;
}

void SourceForms::succeeded(const std::string& source) {
  std::string used = form(source);
  if (used.empty()) used = DEFAULT_SOURCE_FORM;
  {
    std::lock_guard lock(mutex_);
    std::string& logged = logged_[source];
    if (logged != used) {
      logged = used;
      logger_.info("{}的回复形式: {}", source, used);
    }
  }
  if (status_) status_->record_success(source, used);
}

void SourceForms::failed(const std::string& source, const std::string& reason) {
  if (status_) status_->record_failure(source, reason);
}

}  // namespace tavrix
