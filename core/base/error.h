#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrix {

//! Base of every failure the program raises itself. Carries the message users see
//! and the call stack where it was raised, which the log writes after the record.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message);
  const std::string& trace() const { return trace_; }

 private:
  std::string trace_;
};

//! Unacceptable data: an unsupported mode or index company, an empty fetch,
//! a source table of unexpected layout (LayoutMismatchError), a bad argument.
class ValueError : public Error {
 public:
  using Error::Error;
};

//! A source table whose columns are not the ones expected, as the publishers' constituent sheets
//! of bond indexes. The message begins with "Length mismatch: ". Callers that may meet such a
//! table (the constituent step skips the index) catch this kind, never a message text.
class LayoutMismatchError : public ValueError {
 public:
  using ValueError::ValueError;
};

//! An operation the object does not provide (the server channel).
class NotImplementedError : public Error {
 public:
  using Error::Error;
};

//! A reply whose status is 400 to 599. The message names the status and the address.
class HttpError : public Error {
 public:
  HttpError(long status, const std::string& url);
  HttpError(long status, const std::string& url, const std::string& message);
  long status() const { return status_; }
  const std::string& url() const { return url_; }

 private:
  long status_;
  std::string url_;
};

//! A source table that lacks a column the program reads.
class MissingColumnError : public Error {
 public:
  explicit MissingColumnError(const std::string& column);
  const std::string& column() const { return column_; }

 private:
  std::string column_;
};

//! A transport failure: no connection, a time-out, a broken reply.
class NetworkError : public Error {
 public:
  using Error::Error;
};

//! Work that was asked to stop before it ended: the program is closing, or the user cancelled
//! (base/cancellation.h). The message says which.
class StoppedError : public Error {
 public:
  using Error::Error;
};

//! An error reported by the database, carrying the database's own message.
class DatabaseError : public Error {
 public:
  using Error::Error;
};

//! The trace of any exception: the raise site's stack for our own failures, then a last line
//! with the exception's type and message.
std::string trace_of(const std::exception& e);
//! The same with `message` in place of e.what() (the log passes it with controls escaped).
std::string trace_of(const std::exception& e, std::string_view message);

}  // namespace tavrix
