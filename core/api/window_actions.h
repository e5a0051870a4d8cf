#pragma once

#include <string>

namespace tavrix {

//! What the bridge asks of the window toolkit. The desktop shell implements it; a program
//! without windows answers every call with an error.
//! Called from the threads that serve bridge calls: implementations marshal to their UI thread.
class WindowActions {
 public:
  virtual ~WindowActions() = default;
  //! Opens a secondary window on `url` (the bridge is this same Api) and remembers it; a window
  //! remembered before stays open but is forgotten. Throws on failure.
  virtual void open_window(const std::string& url) = 0;
  //! Closes and forgets the remembered secondary window; nothing when there is none.
  virtual void close_window() = 0;
};

//! For programs without windows (the command line): every call throws ValueError.
class NoWindowActions : public WindowActions {
 public:
  void open_window(const std::string& url) override;
  void close_window() override;
};

}  // namespace tavrix
