#pragma once

#include <optional>

#include "config/log.h"
#include "environment/environment.h"
#include "util/frame.h"

namespace tavrix {

//! Reads the reverse-repo operations of the central bank's open-market announcements.
//! Keeps only its logger; every call fetches the list page and each linked announcement
//! afresh, one after another, on connections of its own, so calls may run on any thread.
class PbcChannel {
 public:
  //! `environment` (its sessions) must outlive the object.
  explicit PbcChannel(const Environment& environment);

  //! 日期, 期限, 操作利率, 投标量, 中标量 of the announcements on the first list page, newest
  //! first; nothing when the list links no announcement or no announcement gives a record.
  //! Any announcement page failing fails the whole call, so the frame never lacks one:
  //! NetworkError for a transport failure, HttpError for a status of 400–599, ValueError naming
  //! the page for a reply that is no announcement (a challenge page). ValueError for a rate
  //! that is not a number.
  std::optional<Frame> get_reverse_repo_rate() const;

 private:
  const Environment& environment_;
  Logger logger_;
};

}  // namespace tavrix
