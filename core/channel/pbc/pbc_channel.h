#pragma once

#include <optional>
#include <string>

#include "channel/source_names.h"
#include "config/log.h"
#include "environment/environment.h"
#include "frame/frame.h"

namespace tavrix {

class SourceForms;

//! How far back a rebuild reads the list, in days.
inline constexpr int PBC_REBUILD_DAYS = 365;

//! Reads the reverse-repo operations of the central bank's open-market announcements.
//! Keeps only its logger; every call fetches the list page and each linked announcement
//! afresh, one after another, on connections of its own, so calls may run on any thread.
//!
//! The list's first page has two names, index1.html (long-standing) and 17081-1.html (newer
//! sites); they are tried in order, the one that answered last (as `forms` remembers it for its
//! channel) first. The next is tried when one answers 404 or a page without announcement links
//! (a challenge page, a notice), never after a transport failure, which fails the call.
class PbcChannel {
 public:
  //! `environment` (its sessions, clock and pause) and `forms` (may be null) must outlive the
  //! object.
  explicit PbcChannel(const Environment& environment, SourceForms* forms = nullptr);

  //! 日期, 期限, 操作利率, 投标量, 中标量 of the announcements on the first list page, newest
  //! first; with `rebuild`, of those of the last PBC_REBUILD_DAYS (China time) instead, read
  //! from the list's pages 17081-2.html, 17081-3.html, … up to its page count
  //! (read_list_page_count), with the environment's pause before each further page, until a page
  //! lists an entry older than that; listed entries older than that are not read. Nothing when
  //! the list links no announcement or no announcement gives a record.
  //! Any announcement page failing fails the whole call, so the frame never lacks one:
  //! NetworkError for a transport failure, HttpError for a status of 400–599, ValueError naming
  //! the page for a reply that is no announcement (a challenge page). ValueError for a rate
  //! that is not a number. StoppedError when the run is stopped in a pause or a request.
  std::optional<Frame> get_reverse_repo_rate(bool rebuild = false) const;

 private:
  const Environment& environment_;
  SourceForms* forms_;
  Logger logger_;
};

}  // namespace tavrix
