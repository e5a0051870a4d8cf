/*
 * Tests the bridge that the page calls by operation name with positional JSON arguments, from
 * reply building and argument checking up to complete calls. Response, BaseModel and Args are
 * tried on their own first; the ApiTest cases then send calls through a real Api on a fresh
 * database and compare the parsed envelope, the log text or the launches recorded by the test
 * environment. A guarded operation turns its failure into an error envelope, whereas a refused
 * call or an unguarded failure leaves api.call as an exception, so the tests check the two
 * differently. The SystemEnvironment cases start a real child process, a small script that records
 * its arguments.
 */
#include "api/api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "api/bridge_fixture.h"
#include "base/error.h"
#include "channel/local_channel.h"
#include "config/config.h"
#include "config/log.h"
#include "environment/environment.h"
#include "repository/repository.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using test::read_file;
using test::TempDir;
namespace fs = std::filesystem;

//! A recording opener program: the production environment launched with it starts nothing real.
class FakeOpener {
 public:
  // The script appends the argument count and then each argument on its own line, because printf
  // repeats its format for every value. One argument "a b" gives "1\na b\n", while a split one
  // would give "2\na\nb\n". The stream is a temporary, so the script is closed and complete before
  // chmod makes it executable; without that mode it could not be launched.
  FakeOpener() {
    std::ofstream(program()) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" << record().string()
                             << "'\n";
    ::chmod(program().c_str(), 0755);
  }
  fs::path program() const { return dir_ / "opener"; }
  fs::path record() const { return dir_ / "calls.txt"; }
  //! "argument count\nargument…" of every launch so far.
  std::string calls() const { return fs::exists(record()) ? read_file(record()) : ""; }

 private:
  TempDir dir_;
};

using ApiTest = test::BridgeTest;
using test::envelope;

// Keys "b" and "a" must come out in insertion order, not sorted, and a Dataset becomes a header
// row followed by one row per record, with Null written as null.
TEST(Response, BuildersGiveTextDataStatusInOrder) {
  Frame f;
  f.set_column("日期", Column{std::string("20240102"), std::string("20240103")});
  f.set_column("收盘价", Column{1.5, Value{Null{}}});
  struct Case {
    Response r;
    std::string json;
  } cases[] = {
      {Api::_success_response(), R"({"text":"","data":null,"status":"ok"})"},
      {Api::_success_response("好", Json{{"b", 1}, {"a", 2}}),
       R"({"text":"好","data":{"b":1,"a":2},"status":"ok"})"},
      {Api::_success_response("", Dataset(f)),
       R"({"text":"","data":[["日期","收盘价"],["20240102",1.5],["20240103",null]],"status":"ok"})"},
      {Api::_error_response("失败：x"), R"({"text":"失败：x","data":null,"status":"error"})"},
  };
  // Each reply is serialised along both routes, directly to text and through the dictionary, so a
  // change to one that is not made in the other fails here.
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.to_json_text(), c.json);
    EXPECT_EQ(dump(c.r.to_dict()), c.json) << "the fast path and the dictionary agree";
  }
  // A default-constructed Response carries a different status from the "ok" that the success
  // builder sets, so code that skips the builders must set the status itself.
  EXPECT_EQ(Response{}.status, "成功");
}

struct Leaf : BaseModel {
  std::string name;
  Json to_dict() const override { return make_dict("name", name); }
};
struct Tree : BaseModel {
  std::vector<Leaf> leaves;
  std::map<std::string, Leaf> named;
  std::optional<Leaf> maybe;
  int count = 0;
  // The members are handed to make_dict unconverted, so it has to handle a vector, a map and an
  // optional of records as well as plain values.
  Json to_dict() const override {
    return make_dict("leaves", leaves, "named", named, "maybe", maybe, "count", count);
  }
};

// The second leaf keeps its empty name and the unset optional becomes null, so neither is dropped
// from the output.
TEST(BaseModel, ToDictConvertsNestedRecordsAndSharesNothing) {
  Tree t;
  t.leaves = {Leaf{}, Leaf{}};
  t.leaves[0].name = "a";
  t.named["x"].name = "b";
  t.count = 2;
  Json d = t.to_dict();
  EXPECT_EQ(
      dump(d),
      R"({"leaves":[{"name":"a"},{"name":""}],"named":{"x":{"name":"b"}},"maybe":null,"count":2})");
  // The dictionary was built while the name was still "a"; a later change to the record must not
  // show through in it.
  t.leaves[0].name = "changed";
  EXPECT_EQ(d["leaves"][0]["name"], "a");
}

// The array fills indexes 0 to 5, with an explicit null at 5. The optional accessor treats that
// null and the absent index 9 alike, but text() separates them: index 5 is reported as not being
// text, index 7 as missing. A whole number written as 3.0 passes as an integer, while 2.5 is
// refused.
TEST(Args, TypedAccessorsNameTheArgument) {
  Args a(Json::array({"x", 3, 2.5, true, Json::array({"a", "b"}), nullptr}));
  EXPECT_EQ(a.text(0, "code"), "x");
  EXPECT_EQ(a.integer(1, "n"), 3);
  EXPECT_EQ(a.number(2, "r"), 2.5);
  EXPECT_TRUE(a.boolean(3, "on"));
  EXPECT_EQ(a.text_list(4, "codes"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.optional_text(5, "end"), std::nullopt) << "null takes the default";
  EXPECT_EQ(a.optional_text(9, "end"), std::nullopt) << "left out takes the default";
  EXPECT_TRUE(a.at(9).is_null());
  EXPECT_EQ(Args(Json::array({3.0})).integer(0, "n"), 3);

  struct Case {
    std::function<void()> read;
    const char* message;
  } cases[] = {
      {[&] { a.text(1, "code"); }, "参数 code 必须为文本"},
      {[&] { a.text(5, "code"); }, "参数 code 必须为文本"},
      {[&] { a.text(7, "code"); }, "缺少参数 code"},
      {[&] { a.integer(2, "n"); }, "参数 n 必须为整数"},
      {[&] { a.number(0, "r"); }, "参数 r 必须为数字"},
      {[&] { a.boolean(1, "on"); }, "参数 on 必须为布尔值"},
      {[&] {
         // One element of the wrong type refuses the whole list, and the message names the
         // argument rather than the element.
         Args(Json::array({Json::array({"a", 1})})).text_list(0, "codes");
       },
       "参数 codes 必须为文本列表"},
      {[&] { a.object(0, "config"); }, "参数 config 必须为对象"},
      {[&] { a.optional_text(1, "end"); }, "参数 end 必须为文本"},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The rows run in order on one database, and the order matters: "k" is stored first, read, and
// read again after close_database to show that the value survives the reopening.
TEST_F(ApiTest, DesktopOperationsAnswer) {
  repo.set_app_state("k", "v");
  struct Case {
    const char* name;
    Json args;
    Json answer;
  } cases[] = {
      {"echo", {"你好"}, envelope("你好", nullptr, "ok")},
      {"echo", {""}, envelope("", nullptr, "ok")},
      {"get_version", Json::array(), envelope("", config().version(), "ok")},
      {"get_app_state", {"k"}, envelope("", "v", "ok")},
      {"get_app_state", {"never_set"}, envelope("", nullptr, "ok")},
      {"get_app_state", {42}, envelope("获取App状态失败：参数 key 必须为文本", nullptr, "error")},
      {"get_app_state", Json::array(), envelope("获取App状态失败：缺少参数 key", nullptr, "error")},
      {"close_database", Json::array(), envelope("数据库连接已关闭", nullptr, "ok")},
      {"get_app_state", {"k"}, envelope("", "v", "ok")},  // the file opens again after close
      {"open_database", Json::array(), envelope("数据库连接成功", nullptr, "ok")},
      {"open_component_in_window",
       {"#/x"},
       envelope("打开链接失败：没有窗口可用：此程序不显示窗口", nullptr, "error")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args.dump();
  }
  // This line comes from the echo row with the empty text; the operation logs its argument even
  // when there is nothing after the colon.
  EXPECT_NE(log().find("Api - INFO - Echo: \n"), std::string::npos);
}

// The page gets only the message, so the log has to hold the trace. The second search starts at
// the error line, so a trace logged earlier would not satisfy it.
TEST_F(ApiTest, GuardedFailureIsLoggedWithTrace) {
  call("get_app_state", {42});
  std::string text = log();
  auto at = text.find("Api - ERROR - 获取App状态失败：参数 key 必须为文本\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("Traceback", at), std::string::npos);
}

// These calls are refused before an operation runs, so they throw ValueError instead of answering
// with an envelope. Internal names get their own message, distinct from the one for unknown names.
TEST_F(ApiTest, RefusesUnknownInternalAndMalformedCalls) {
  struct Case {
    const char* name;
    Json args;
    const char* message;
  } cases[] = {
      {"no_such_operation", Json::array(), "没有这个操作：no_such_operation"},
      {"_success_response", Json::array(), "内部操作不可调用：_success_response"},
      {"_error_response", {"x"}, "内部操作不可调用：_error_response"},
      {"echo", Json::object(), "参数必须是一个 JSON 数组"},
      {"get_version", {1}, "操作 get_version 最多接受 0 个参数，收到 1 个"},
  };
  for (const auto& c : cases) {
    try {
      api.call(c.name, c.args);
      ADD_FAILURE() << c.name << " was not refused";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Every operation, present and future: wrong-typed or missing arguments never crash and never
// let a failure of a guarded operation escape; unguarded ones may fail the call, cleanly.
TEST_F(ApiTest, EveryOperationSurvivesBadArguments) {
  // Only these names may fail by exception for reasons other than too many arguments; a new
  // operation that lets an error escape fails the test unless it is listed here.
  const std::set<std::string> unguarded = {"echo", "get_version", "open_data_dir",
                                           "destroy_window"};
  // The text value starts with a byte that is not valid UTF-8, which is why the failure message
  // below dumps the arguments with the replace handler: the default one would throw.
  const Json bad_values = {
      42, -1.5, true, Json::object(), Json::array({1, {{"a", nullptr}}}), "\xff不是UTF-8", nullptr};
  for (const auto& name : Api::operation_names()) {
    // Every operation gets eight attempts: one with no arguments, then one for each of the seven
    // bad values as its sole argument.
    std::vector<Json> attempts = {Json::array()};
    for (const auto& bad : bad_values) attempts.push_back(Json::array({bad}));
    for (const auto& args : attempts) {
      // Only Error is caught, so an exception of an unrelated type escapes the loop and fails the
      // test.
      try {
        Json answer = call(name, args);
        ASSERT_EQ(answer.size(), 3u);
        EXPECT_EQ(answer.begin().key(), "text");
        EXPECT_TRUE(answer["status"] == "ok" || answer["status"] == "error") << name;
        if (answer["status"] == "error") EXPECT_TRUE(answer["data"].is_null()) << name;
      } catch (const Error& e) {
        // Refused by the arity check, or a failed unguarded call.
        EXPECT_TRUE(unguarded.count(name) ||
                    (!args.empty() && std::string(e.what()).find("最多接受") != std::string::npos))
            << name << " " << args.dump(-1, ' ', false, Json::error_handler_t::replace) << ": "
            << e.what();
      }
    }
  }
}

TEST_F(ApiTest, OpenUrlHandsOnlyWebAddressesToTheBrowser) {
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share",
                          "http:/no-host", "/usr/bin/xterm", "", "http://a\nb"}) {
    Json answer = call("open_url", {bad});
    EXPECT_EQ(answer["status"], "error") << bad;
    EXPECT_EQ(answer["text"].get<std::string>().rfind("打开链接失败：", 0), 0u) << bad;
  }
  // Checked before the accepted address is sent, since that call adds an entry of its own.
  EXPECT_TRUE(env.launches().empty()) << "nothing was launched";
  // Spaces and shell characters in an accepted address must arrive unchanged, as one string.
  EXPECT_EQ(call("open_url", {"https://example.com/a b?x=1;rm -rf /"}),
            envelope("已在浏览器中打开", nullptr, "ok"));
  EXPECT_EQ(env.launches(),
            std::vector<std::string>{"browser https://example.com/a b?x=1;rm -rf /"});
}

// A mail program honours parameters of a mailto address (attach= sends a local file away):
// only one plain address is handed on.
TEST_F(ApiTest, OpenUrlPassesMailtoOnlyWithOnePlainAddress) {
  // The list covers parameters after "?" or "&", a second address after a comma, an encoded "@",
  // an absent local part or host, an empty host label and a space. The upper-case scheme shows
  // that letter case does not get round the check, and the message repeats the address exactly as
  // given.
  for (const char* bad :
       {"mailto:someone@example.com?attach=/home/u/.ssh/id_rsa", "mailto:?to=someone@example.com",
        "mailto:someone@example.com?subject=hi", "mailto:a@example.com,b@example.com",
        "mailto:someone@example.com&attach=x", "mailto:someone%40example.com",
        "mailto:", "mailto:someone@", "mailto:@example.com", "mailto:someone@example..com",
        "mailto:some one@example.com", "MAILTO:someone@example.com?Attach=x"}) {
    Json answer = call("open_url", {bad});
    EXPECT_EQ(answer["status"], "error") << bad;
    EXPECT_EQ(
        answer["text"].get<std::string>(),
        std::string("打开链接失败：只能打开 http、https 链接或只含一个邮件地址的 mailto 链接: ") +
            bad);
  }
  EXPECT_TRUE(env.launches().empty()) << "nothing was launched";
  // Dots, a plus sign and a hyphen are still accepted in a plain address.
  EXPECT_EQ(call("open_url", {"mailto:first.last+tavrix@mail.example-host.cn"}),
            envelope("已在浏览器中打开", nullptr, "ok"));
  EXPECT_EQ(env.launches(),
            std::vector<std::string>{"browser mailto:first.last+tavrix@mail.example-host.cn"});
}

// The page is told of success even though nothing opened; the log line is the only sign of it.
TEST_F(ApiTest, OpenUrlSucceedsWithoutABrowser) {
  env.browser_available = false;
  EXPECT_EQ(call("open_url", {"mailto:someone@example.com"}),
            envelope("已在浏览器中打开", nullptr, "ok"));
  EXPECT_NE(log().find("没有可用的浏览器: mailto:someone@example.com"), std::string::npos) << log();
}

TEST_F(ApiTest, OpenDataDirShowsTheFolder) {
  EXPECT_EQ(call("open_data_dir"), envelope("已打开", nullptr, "ok"));
  EXPECT_EQ(env.launches(), std::vector<std::string>{"folder " + config().user_data_dir.string()});
}

// The folder name holds a space and a command after a semicolon. Had a shell read it, the opener
// would see a different argument list and a file "pwned" could appear in the working directory.
TEST(SystemEnvironment, LaunchesPassAddressesAndPathsWithoutAShellAndRefuseMissingFolders) {
  FakeOpener opener;
  SystemEnvironment system(std::nullopt, std::chrono::seconds(0), opener.program().string());
  TempDir dir;
  fs::path odd = dir / "a b; touch pwned";
  fs::create_directories(odd);
  system.explorer_folder(odd);
  // The record is read straight after the call, so explorer_folder must not return before the
  // opener has finished writing.
  EXPECT_EQ(opener.calls(), "1\n" + odd.string() + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_TRUE(system.open_in_browser("https://example.com/?a=1;b"));
  // Started without waiting: up to 5 s, as a started shell script is slow on a busy machine.
  std::string expected = "1\n" + odd.string() + "\n1\nhttps://example.com/?a=1;b\n";
  // The record is appended to, so the expected text holds both launches. The loop ends as soon as
  // they match, or after 250 waits of 20 ms.
  for (int i = 0; i < 250 && opener.calls() != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(opener.calls(), expected);
  try {
    system.explorer_folder(dir / "missing");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "目录不存在: " + (dir / "missing").string());
  }
}

// The folder exists, so the failure comes from the absent opener. The two calls report it
// differently: explorer_folder throws, while open_in_browser returns false.
TEST(SystemEnvironment, LaunchesFailCleanlyWithoutAnOpener) {
  TempDir dir;
  SystemEnvironment system(std::nullopt, std::chrono::seconds(0), (dir / "no-opener").string());
  EXPECT_THROW(system.explorer_folder(dir.path()), Error);
  EXPECT_FALSE(system.open_in_browser("https://example.com"));
}

// Both operations lack a required argument, and with no guard around them the ValueError reaches
// the caller of api.call.
TEST_F(ApiTest, UnguardedFailureFailsTheCall) {
  EXPECT_THROW(api.call("echo", Json::array()), ValueError);
  EXPECT_THROW(api.call("destroy_window", Json::array()), ValueError);
}

}  // namespace
}  // namespace tavrix
