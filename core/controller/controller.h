#pragma once

#include "config/log.h"

namespace tavrix {

class Channel;
class Repository;

//! Runs database updates and owns the update scheduler. Interim version: holds its
//! dependencies and has no background work yet.
class Controller {
 public:
  //! `repository` and `channel` must outlive the controller.
  Controller(Repository& repository, const Channel& channel);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  //! Blocks until work started in the background (by a bridge call) has finished.
  //! Scheduled jobs that have not started are not waited for.
  void wait_for_background_work();

 private:
  Repository& repository_;
  const Channel& channel_;
  Logger logger_{"Controller"};
};

}  // namespace tavrix
