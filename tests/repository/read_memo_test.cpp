// The memo of reads: an answer is kept until a table it read is written, and refresh() reads
// the out-of-date ones again ahead of their next call.
#include "repository/read_memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrix {
namespace {

Frame one(int64_t v) { return Frame::from_rows({"v"}, {{Value(v)}}); }

TEST(ReadMemoTest, KeptUntilATableItReadIsWrittenAndReadAgainByRefresh) {
  ReadMemo memo;
  int reads_a = 0, reads_b = 0;
  auto a = [&] { return memo.answer("a", {"closes"}, [&] { return one(++reads_a); }); };
  auto b = [&] { return memo.answer("b", {"yields"}, [&] { return one(++reads_b); }); };
  EXPECT_EQ(a().at(0, 0), Value(int64_t{1}));
  EXPECT_EQ(b().at(0, 0), Value(int64_t{1}));
  EXPECT_EQ(a().at(0, 0), Value(int64_t{1}));
  EXPECT_EQ(memo.refresh(), 0u);  // nothing out of date

  memo.wrote("closes");
  EXPECT_EQ(memo.refresh(), 1u);  // a only, read again now
  EXPECT_EQ(reads_a, 2);
  EXPECT_EQ(a().at(0, 0), Value(int64_t{2}));  // the refreshed answer, not a third read
  EXPECT_EQ(reads_a, 2);
  EXPECT_EQ(reads_b, 1);

  memo.forget();  // another file: nothing kept, nothing to refresh
  EXPECT_EQ(memo.refresh(), 0u);
  EXPECT_EQ(a().at(0, 0), Value(int64_t{3}));
}

TEST(ReadMemoTest, AnAnswerOfOnePartFollowsTheWritesThatTouchIt) {
  ReadMemo memo;
  std::map<std::string, int> reads;
  auto read = [&](const std::string& key, const std::string& source) {
    return memo.answer(key, {source}, [&, key] { return one(++reads[key]); });
  };
  const std::string a = ReadMemo::part("closes", "A"), b = ReadMemo::part("closes", "B");
  auto read_all = [&] {
    read("a", a);
    read("b", b);
    read("all", "closes");
  };
  read_all();
  struct Case {
    std::vector<std::string> parts;  // of the write to "closes"
    int a, b, all;                   // reads of each after it
  };
  for (const Case& c : {Case{{"B"}, 1, 2, 2}, Case{{"A", "C"}, 2, 2, 3}, Case{{"C"}, 2, 2, 4},
                        Case{{}, 3, 3, 5}}) {
    memo.wrote("closes", c.parts);
    read_all();
    EXPECT_EQ(reads["a"], c.a);
    EXPECT_EQ(reads["b"], c.b);
    EXPECT_EQ(reads["all"], c.all);
  }
  memo.wrote("yields");
  read_all();
  EXPECT_EQ(reads["all"], 5);
}

TEST(ReadMemoTest, ARefreshReadsTheOutOfDatePartsOfOneBatchTogether) {
  ReadMemo memo;
  std::vector<std::vector<std::string>> batch_reads;
  // Keeps each part's answer as the batch's read does: the part's name as its frame.
  std::function<void(const std::vector<std::string>&)> keep_parts =
      [&](const std::vector<std::string>& parts) {
        batch_reads.push_back(parts);
        for (const auto& part : parts) {
          auto stamp = memo.stamp({ReadMemo::part("closes", part)});
          memo.keep_part("stats " + part, std::move(stamp),
                         Frame::from_rows({"v"}, {{Value(part)}}), "stats", part, keep_parts);
        }
      };
  keep_parts({"A", "B", "C"});
  memo.wrote("closes", {"A", "C"});
  EXPECT_EQ(memo.refresh(), 2u);
  ASSERT_EQ(batch_reads.size(), 2u);
  std::vector<std::string> again = batch_reads[1];
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<std::string>{"A", "C"}));
  for (const char* part : {"A", "B", "C"}) EXPECT_TRUE(memo.find(std::string("stats ") + part));
  EXPECT_EQ(memo.refresh(), 0u);
}

TEST(ReadMemoTest, ARefreshThatFailsDropsTheAnswer) {
  ReadMemo memo;
  int reads = 0;
  bool fail = false;
  auto read = [&] {
    return memo.answer("a", {"closes"}, [&] {
      if (fail) throw std::runtime_error("gone");
      return one(++reads);
    });
  };
  read();
  memo.wrote("closes");
  fail = true;
  EXPECT_EQ(memo.refresh(), 0u);
  fail = false;
  EXPECT_EQ(read().at(0, 0), Value(int64_t{2}));  // read on the call, not an old answer
}

TEST(ReadMemoTest, BeyondItsCapacityTheAnswerUsedLongestAgoGoes) {
  ReadMemo memo;
  std::map<std::string, int> reads;
  auto read = [&](const std::string& key) {
    return memo.answer(key, {"closes"}, [&, key] { return one(++reads[key]); });
  };
  for (size_t i = 0; i < ReadMemo::CAPACITY; ++i) read(std::to_string(i));
  read("0");        // used again: now "1" was used longest ago
  read("new");      // one over: "1" goes
  read("0");
  read("2");
  EXPECT_EQ(reads["0"], 1);
  EXPECT_EQ(reads["2"], 1);
  read("1");
  EXPECT_EQ(reads["1"], 2);
}

}  // namespace
}  // namespace tavrix
