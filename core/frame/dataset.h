#pragma once

// The tabular reply form of the bridge's history and macro queries, and the gap fill and
// diagnostic print of frames on their way to it.

#include <iosfwd>
#include <string>

#include "frame/frame.h"
#include "json/json.h"

namespace tavrix {

//! The tabular reply form: a list of rows whose first row holds the column names;
//! the cells of a column named 日期 are YYYYMMDD text or null.
class Dataset {
 public:
  Dataset() = default;
  //! REQUIRES: the 日期 column, if any, already holds YYYYMMDD text (see df_to_dataset).
  explicit Dataset(Frame frame) : frame_(std::move(frame)) {}

  const Frame& frame() const { return frame_; }
  //! The rows, column names first.
  Json to_json() const;
  //! Appends the same as JSON text; much faster than to_json() for large replies.
  void append_json(std::string& out) const;

 private:
  Frame frame_;
};

//! Writes every non-null cell of a 日期 column as YYYYMMDD and gives the Dataset.
Dataset df_to_dataset(Frame frame);

//! Per column, down the rows: backward fill, then forward fill, then 0.0 for what is
//! still missing (a column without any value). Text columns are treated alike.
Frame fill_gaps(Frame frame);

//! Writes the first 10 rows with the column names as a plain-text table.
void print_df(const Frame& frame);
void print_df(const Frame& frame, std::ostream& out);

}  // namespace tavrix
