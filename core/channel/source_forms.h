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
//! answered last first, and reports the one that answered. A source whose data sets each have
//! forms of their own (a sheet's header, a page's layout) reports each data set's form apart.
//! Each form is logged at the source's next success, once, and again whenever it changes. With
//! a store, every success and failure a channel reports is recorded there too, a success with
//! the source's form text (form(); DEFAULT_SOURCE_FORM when it reported none). Threading: every
//! member may be called from any thread.
class SourceForms {
 public:
  //! `status` (may be null) must outlive the object.
  explicit SourceForms(SourceStatusStore* status = nullptr);
  SourceForms(const SourceForms&) = delete;
  SourceForms& operator=(const SourceForms&) = delete;

  //! `forms` with the one of `source` as a whole that answered last moved to the front.
  std::vector<std::string> order(const std::string& source, std::vector<std::string> forms) const;
  //! `form` of `source` answered: of its `data_set` ("权重表", "成分股表头"), or, when that is
  //! empty, of the source as a whole (a path).
  void answered(const std::string& source, const std::string& form,
                const std::string& data_set = {});
  //! The forms of `source` that answered last as one text: the form of the source as a whole,
  //! then "{data set}: {form}" for each data set by name, joined by "; "; empty when none was
  //! reported.
  std::string form(const std::string& source) const;

  //! A call to `source` ended well / failed with `reason`: logged once per source and form, and
  //! recorded in the store.
  void succeeded(const std::string& source);
  void failed(const std::string& source, const std::string& reason);

 private:
  SourceStatusStore* status_;
  Logger logger_{"SourceForms"};
  mutable std::mutex mutex_;
  // Per source, the form of each data set ("" for the source as a whole).
  using Forms = std::map<std::string, std::string>;
  std::map<std::string, Forms> forms_;   // reported by the sources
  std::map<std::string, Forms> logged_;  // the forms last logged for a source
};

}  // namespace tavrix
