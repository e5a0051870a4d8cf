#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/log.h"

namespace tavrix {

class SourceStatusStore;

//! Which path or reply form of each source answered, kept by one channel for its life: a source
//! that has more than one form (a moved path) asks for the order to try them in, the one that
//! answered last first, and reports the one that answered. Each source's form is logged once,
//! and again whenever it changes. With a store, every success and failure a channel reports is
//! recorded there too, a success with the form reported for the source (DEFAULT_SOURCE_FORM when
//! it reported none). Threading: every member may be called from any thread.
class SourceForms {
 public:
  //! `status` (may be null) must outlive the object.
  explicit SourceForms(SourceStatusStore* status = nullptr);
  SourceForms(const SourceForms&) = delete;
  SourceForms& operator=(const SourceForms&) = delete;

  //! `forms` with the one of `source` that answered last moved to the front.
  std::vector<std::string> order(const std::string& source, std::vector<std::string> forms) const;
  //! `form` of `source` answered.
  void answered(const std::string& source, const std::string& form);
  //! The form of `source` that answered last; empty when none was reported.
  std::string form(const std::string& source) const;

  //! A call to `source` ended well / failed with `reason`: logged once per source and form, and
  //! recorded in the store.
  void succeeded(const std::string& source);
  void failed(const std::string& source, const std::string& reason);

 private:
  SourceStatusStore* status_;
  Logger logger_{"SourceForms"};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> forms_;   // reported by the sources
  std::map<std::string, std::string> logged_;  // the form last logged for a source
};

}  // namespace tavrix
