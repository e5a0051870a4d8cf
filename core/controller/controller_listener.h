#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/model.h"

namespace tavrix {

//! Told what the controller does outside the runs a caller follows (UpdateObserver): what the
//! user may want to hear of while the window is closed or looks elsewhere. Called on the
//! controller's worker threads; members must not throw or block long. The defaults do nothing.
class ControllerListener {
 public:
  virtual ~ControllerListener() = default;
  //! The strategy evaluation stored `event` (a new one: an event already recorded that day is
  //! not told again).
  virtual void event_stored(const Event& event) {}
  //! A scheduled update failed with `failure` (its message).
  virtual void scheduled_update_failed(const std::string& failure) {}
  //! The background tracking-fund refresh moved on (TrackingFundProgress's message).
  virtual void tracking_fund_progress(const Json& progress) {}
};

//! The listeners of one controller.
//! Threading: every member may be called from any thread. Listeners are called under the lock,
//! so that once remove() has returned the listener is called no more and may go; a listener
//! must not add or remove listeners.
class ControllerListeners {
 public:
  void add(ControllerListener* listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(listener);
  }
  void remove(ControllerListener* listener) {
    std::lock_guard lock(mutex_);
    std::erase(listeners_, listener);
  }
  //! Calls `tell(listener)` for each listener.
  template <class F>
  void tell(F&& tell) const {
    std::lock_guard lock(mutex_);
    for (ControllerListener* l : listeners_) tell(*l);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ControllerListener*> listeners_;
};

}  // namespace tavrix
