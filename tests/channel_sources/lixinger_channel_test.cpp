/*
 * Drives LixingerChannel against a loopback HTTP server and checks both directions of each
 * exchange: the path, body, headers and printed trace line going out, and the frame, empty result
 * or exception coming back. The fixture's handlers read the reply, status and redirect target from
 * its members when a request arrives, so a test sets those first and then calls the channel. The
 * channel prints its parameters on standard output, so calls run with that output captured. One
 * known token is shared by the channel and the expectations, which lets a test search traces and
 * error texts for it.
 */
#include "channel/lixinger/lixinger_channel.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>

#include "base/error.h"
#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace tavrix {
namespace {

using test::fixture;
using test::FixtureServer;
using test::gzip;

const std::string TOKEN = "tok-3f9a7c-secret";

// A stand-in for the Lixinger service: answers every endpoint with `reply`, gzip-compressed
// when the client asks for it, or with `status` alone.
class LixingerTest : public ::testing::Test {
 protected:
  // The handlers capture `this` and look at `location_`, `status_` and `reply_` per request, so
  // registering them before a test has set anything works, and a test may change them between
  // calls.
  LixingerTest() {
    // `channel_` is already constructed when this body runs, so the tests rely on the channel
    // reading the base address from `env_` later than its own construction.
    env_.source_base = server_.base_url();
    for (std::string endpoint :
         {"/api/cn/index/tracking-fund", "/api/cn/fund/shares", "/api/macro/interest-rates"}) {
      server_.post(endpoint, [this](const httplib::Request& req, httplib::Response& res) {
        // Checked before the status: a redirect test puts 301 to 308 in `status_`, which the next
        // branch would otherwise answer as a plain error without a Location header.
        if (!location_.empty()) {
          res.set_redirect(location_, status_);
          return;
        }
        // `reply_` plays no part here. The JSON body carries code 0, yet the channel must report
        // the HTTP status, not a refusal by code.
        if (status_ != 200) {
          res.status = status_;
          res.set_content(R"({"code":0,"message":"Too Many Requests"})", "application/json");
          return;
        }
        if (req.get_header_value("Accept-Encoding") == "gzip") {
          res.set_header("Content-Encoding", "gzip");
          res.set_content(gzip(reply_), "application/json");
        } else {
          res.set_content(reply_, "application/json");
        }
      });
    }
  }

  // Runs `call` with standard output captured; returns what it printed.
  template <typename F>
  std::string printed(F&& call) {
    // gtest holds one stdout capture at a time, so the capture has to be ended on the throwing
    // path too, or the next one would abort the run. The text is lost when `call` throws; a test
    // that needs both catches inside `call` or captures by hand.
    testing::internal::CaptureStdout();
    try {
      call();
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }

  // `channel_` is built with `env_`, so it must stay declared after it.
  FixtureServer server_;
  test::TestEnvironment env_;
  std::string reply_;
  int status_ = 200;
  std::string location_;  //!< when set, every endpoint redirects there with `status_`
  LixingerChannel channel_{env_, [] { return TOKEN; }};
};

TEST_F(LixingerTest, TrackingFundSendsCodeAndTokenAndKeepsTheSixMembers) {
  reply_ = fixture("lixinger/tracking_fund.json");
  std::optional<Frame> frame;
  // Declared outside the lambda so the result outlives the captured call; `printed` itself hands
  // back only the text.
  std::string out = printed([&] { frame = channel_.get_tracking_fund("000016"); });

  // The trace shows the parameters without the token, although the body below carries it as its
  // last member.
  EXPECT_EQ(out, ">>> params sent to lixinger: {'stockCode': '000016'}\n");
  auto request = server_.requests().at(0);
  EXPECT_EQ(request.path, "/api/cn/index/tracking-fund");
  EXPECT_EQ(request.body, R"({"stockCode":"000016","token":")" + TOKEN + R"("})");
  // With this header the handler compresses its answer, so the frame compared below has also been
  // through decompression.
  EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
  EXPECT_EQ(request.header("Content-Type"), "application/json");

  ASSERT_TRUE(frame);
  // The first six columns hold the members of a record; the seventh repeats the requested index
  // code, 000016, on each row.
  auto expected = Frame::from_rows(
      {"股票代码", "基金名称", "基金简称", "地区代码", "市场", "交易所", "跟踪指数"},
      {{"510050", "华夏上证50交易型开放式指数证券投资基金", "华夏上证50ETF", "cn", "a", "sh",
        "000016"},
       {"510800", "建信上证50交易型开放式指数证券投资基金", "建信上证50ETF", "cn", "a", "sh",
        "000016"},
       {"110003", "易方达上证50增强A", "易方达上证50增强A", "cn", "a", "jj", "000016"}});
  EXPECT_EQ(*frame, expected);
}

TEST_F(LixingerTest, FundSharesFillMissingMembersWithNull) {
  reply_ = fixture("lixinger/fund_shares.json");
  std::optional<Frame> frame;
  std::string out = printed([&] {
    frame = channel_.get_fund_shares("161725", "招商中证白酒", "2025-03-20", "2026-03-20");
  });

  EXPECT_EQ(out,
            ">>> params sent to lixinger: {'stockCode': '161725', 'startDate': '2025-03-20', "
            "'endDate': '2026-03-20'}\n");
  // The fund name passed in is neither traced nor sent, yet it fills the 基金名称 column of each row.
  EXPECT_EQ(server_.requests().at(0).body,
            R"({"stockCode":"161725","startDate":"2025-03-20","endDate":"2026-03-20","token":")" +
                TOKEN + R"("})");
  ASSERT_TRUE(frame);
  // No record carries et_shares or et_as; the second record lacks "as"; fundCompany is dropped.
  auto expected = Frame::from_rows(
      {"日期", "基金代码", "基金名称", "基金份额", "基金规模", "场内基金份额", "场内基金规模"},
      {{"2026-03-19T00:00:00+08:00", "161725", "招商中证白酒", int64_t{3303387622}, 2169995328.8918,
        Null{}, Null{}},
       {"2026-03-18T00:00:00+08:00", "161725", "招商中证白酒", int64_t{3301000000}, Null{}, Null{},
        Null{}},
       {"2026-03-17T00:00:00+08:00", "161725", "招商中证白酒", int64_t{3299000000}, 2160000000.5,
        Null{}, Null{}}});
  EXPECT_EQ(*frame, expected);
}

TEST_F(LixingerTest, InterestRatesKeepTheServiceMembersInFirstOccurrenceOrder) {
  reply_ = fixture("lixinger/interest_rates.json");
  std::optional<Frame> frame;
  std::string out =
      printed([&] { frame = channel_.get_interest_rates("2024-01-01", "2024-12-31"); });

  // The caller gives only the two dates; the area and the list of three metrics are added by the
  // channel.
  EXPECT_EQ(out,
            ">>> params sent to lixinger: {'areaCode': 'cn', 'startDate': '2024-01-01', "
            "'endDate': '2024-12-31', 'metricsList': ['mlf_y1_r', 'lpr_y1', 'lpr_y5']}\n");
  EXPECT_EQ(server_.requests().at(0).path, "/api/macro/interest-rates");
  EXPECT_EQ(server_.requests().at(0).body,
            R"({"areaCode":"cn","startDate":"2024-01-01","endDate":"2024-12-31",)"
            R"("metricsList":["mlf_y1_r","lpr_y1","lpr_y5"],"token":")" +
                TOKEN + R"("})");
  ASSERT_TRUE(frame);
  // Unlike the fund frames, this one keeps the service's own names as columns. `mlf_y1_r` has no
  // value in the first row and stands last, the place it gets when a column is added at the first
  // record carrying it.
  auto expected = Frame::from_rows({"areaCode", "date", "lpr_y1", "lpr_y5", "mlf_y1_r"},
                                   {{"cn", "2024-12-20T00:00:00+08:00", 3.1, 3.6, Null{}},
                                    {"cn", "2024-11-25T00:00:00+08:00", 3.1, Null{}, 2.0}});
  EXPECT_EQ(*frame, expected);
}

// A success without records is an honest empty result. Any other code is the service refusing
// (a bad token, a rate limit): the fund requests, whose results are stored, fail on it rather
// than pass it off as an empty list; the macro rates, stored nowhere, give nothing.
TEST_F(LixingerTest, AnEmptySuccessGivesNothingAndARefusedFundRequestFails) {
  struct Case {
    const char* reply;
    const char* refused_code;  // nullptr: no refusal
  } cases[] = {
      {R"({"code":1,"message":"success","data":[]})", nullptr},
      {R"({"code":1,"message":"success","data":null})", nullptr},
      {R"({"code":1,"message":"success"})", nullptr},
      {R"({"code":0,"message":"token invalid","data":[{"stockCode":"510050"}]})", "0"},
      {R"({"message":"success","data":[{"stockCode":"510050"}]})", "0"},  // code missing: 0
      {R"({"code":-1,"message":"error","data":{"reason":"limit"}})", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    reply_ = c.reply;
    printed([&] {
      // Holds for all six cases: even code 0 or -1 gives no frame and no exception here.
      EXPECT_FALSE(channel_.get_interest_rates("2025-01-01", "2025-12-31"));
      if (!c.refused_code) {
        EXPECT_FALSE(channel_.get_tracking_fund("000300"));
        EXPECT_FALSE(channel_.get_fund_shares("510300", "沪深300ETF", "2025-01-01", "2025-12-31"));
        return;
      }
      // The fourth and fifth replies carry a record and must still fail, so the code decides
      // before the data is looked at. Each call is paired with the endpoint its error has to name.
      const std::pair<std::string, std::function<void()>> calls[] = {
          {"cn/index/tracking-fund", [&] { channel_.get_tracking_fund("000300"); }},
          {"cn/fund/shares",
           [&] { channel_.get_fund_shares("510300", "沪深300ETF", "2025-01-01", "2025-12-31"); }},
      };
      for (const auto& [endpoint, call] : calls) {
        try {
          call();
          ADD_FAILURE() << endpoint << ": no failure";
        } catch (const ValueError& e) {
          // The service's message stays out: a refusal may echo what was sent.
          EXPECT_EQ(std::string(e.what()),
                    "理杏仁接口拒绝了请求 " + endpoint + " (code " + c.refused_code + ")");
        }
      }
    });
  }
}

// Calls the parser directly to pin its defaults: a missing message becomes "", an unknown member
// is ignored, and a missing code becomes 0, which is not success.
TEST_F(LixingerTest, ReplyWithoutMessageReadsAsEmptyText) {
  auto reply = LixingerApiResponse::parse(R"({"code":1,"data":[{"date":"2026-03-19"}],"extra":7})");
  EXPECT_TRUE(reply.is_success());
  EXPECT_EQ(reply.message, "");
  EXPECT_EQ(reply.data.size(), 1u);
  EXPECT_EQ(LixingerApiResponse::parse("{}").code, 0);
  EXPECT_FALSE(LixingerApiResponse::parse("{}").is_success());
}

// The record has five of the six members and lacks the exchange. The error names the output
// column, 交易所, not a member of the reply.
TEST_F(LixingerTest, TrackingFundWithoutAMemberFailsNamingTheColumn) {
  reply_ = R"({"code":1,"data":[{"stockCode":"510050","areaCode":"cn","market":"a","name":"n",)"
           R"("shortName":"s"}]})";
  printed([&] {
    try {
      channel_.get_tracking_fund("000016");
      FAIL() << "expected a missing-column error";
    } catch (const MissingColumnError& e) {
      EXPECT_EQ(e.column(), "交易所");
    }
  });
}

// Every failure: the trace line is printed first and neither it nor the error holds the token.
TEST_F(LixingerTest, FailuresKeepTheTokenOutOfTracesAndMessages) {
  struct Case {
    int status;
    std::string reply;
    std::string kind;
  };
  std::vector<Case> cases = {
      {429, "", "http"},
      {500, "", "http"},
      {200, "<html><body>" + TOKEN + "</body></html>", "value"},  // not JSON, echoing the request
      {200, R"([{"code":1}])", "value"},                          // JSON but not an object
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    status_ = c.status;
    reply_ = c.reply;
    // Captured by hand because `printed` discards the text when the call throws, and here the
    // trace of a failed call is what gets checked.
    testing::internal::CaptureStdout();
    std::string message, kind;
    try {
      channel_.get_fund_shares("161725", "招商中证白酒", "2025-03-20", "2026-03-20");
    } catch (const HttpError& e) {
      kind = "http";
      message = e.what();
      EXPECT_EQ(e.status(), c.status);
    } catch (const ValueError& e) {
      kind = "value";
      message = e.what();
    }
    std::string out = testing::internal::GetCapturedStdout();
    // `kind` stays empty when nothing is thrown, so this also catches a call that wrongly
    // succeeds.
    EXPECT_EQ(kind, c.kind) << message;
    EXPECT_EQ(out.find(TOKEN), std::string::npos);
    EXPECT_EQ(message.find(TOKEN), std::string::npos) << message;
    EXPECT_TRUE(out.starts_with(">>> params sent to lixinger: {'stockCode': '161725'")) << out;
  }
}

// The token travels in the body, which a 307 or 308 would carry on to the new address: no
// redirect is followed, to another host or the same one.
TEST_F(LixingerTest, RedirectsAreRefusedSoTheTokenGoesNowhereElse) {
  // Answers with a valid success, so a followed redirect would end without an exception and reach
  // ADD_FAILURE below.
  FixtureServer elsewhere;
  elsewhere.post("/collect", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"code":1,"data":[]})", "application/json");
  });
  // Five statuses against an absolute address on another server and a relative path on the same
  // one: ten requests, each expected to fail.
  for (const std::string& target : {elsewhere.base_url() + "/collect", std::string("/collect")}) {
    for (int status : {301, 302, 303, 307, 308}) {
      SCOPED_TRACE(target + " " + std::to_string(status));
      status_ = status;
      location_ = target;
      try {
        printed([&] { channel_.get_tracking_fund("000300"); });
        ADD_FAILURE() << "the redirect was followed";
      } catch (const NetworkError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("/api/cn/index/tracking-fund 失败: 回复要求重定向到 "),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("/collect，未跟随"), std::string::npos) << message;
        EXPECT_EQ(message.find(TOKEN), std::string::npos);
      }
    }
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  for (const auto& request : server_.requests()) EXPECT_NE(request.path, "/collect");
}

// Uses no fixture, whose server would stay up for the whole test. The inner block destroys its own
// server and keeps just the address, so the connection fails; the trace must still have been
// printed, exactly once.
TEST(LixingerChannel, UnreachableServiceFailsAfterTheTraceLine) {
  std::string base;
  {
    FixtureServer gone;  // a loopback port that is closed once the server is destroyed
    base = gone.base_url();
  }
  test::TestEnvironment env;
  env.source_base = base;
  LixingerChannel channel(env, [] { return TOKEN; });
  testing::internal::CaptureStdout();
  try {
    channel.get_tracking_fund("000300");
    ADD_FAILURE() << "expected a network error";
  } catch (const NetworkError& e) {
    EXPECT_EQ(std::string(e.what()).find(TOKEN), std::string::npos);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            ">>> params sent to lixinger: {'stockCode': '000300'}\n");
}

TEST_F(LixingerTest, TokenIsReadAtEveryRequestAndReplacesAMemberOfThatName) {
  reply_ = R"({"code":1,"data":[]})";
  std::string token = "first";
  // A channel of its own, since the fixture's supplier returns a constant. This one captures
  // `token` by reference, so the assignment between the two calls is visible to the second.
  LixingerChannel channel(env_, [&] { return token; });
  printed([&] {
    // Posts directly to pass a `token` member, which the fund methods offer no way to do. "mine"
    // is dropped and "first" is appended at the end, after `stockCode`.
    channel._http_post("cn/index/tracking-fund", Json{{"token", "mine"}, {"stockCode", "000300"}});
    token = "";
    channel.get_tracking_fund("000905");
  });
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"stockCode":"000300","token":"first"})");
  // An empty token does not stop the request: it is sent as an empty string.
  EXPECT_EQ(requests[1].body, R"({"stockCode":"000905","token":""})");
}

}  // namespace
}  // namespace tavrix
