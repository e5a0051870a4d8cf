// The Lixinger token through the bridge: status, set, clear and the one-request check, against a
// settings file of the test's own and a loopback stand-in of the service.
#include <httplib.h>
#include <sys/stat.h>

#include "api/bridge_fixture.h"
#include "config/setting.h"
#include "support/fixture_server.h"

namespace tavrix::test {
namespace {

// The last four characters, 9d0e, are what the status shows as 末四位 once this token is stored.
constexpr const char* TOKEN = "a1b2c3d4-0000-4bad-9e11-5f6a7b8c9d0e";

// Builds a second Api over the fixture's own objects, with a settings store added. Members are
// built in declaration order, so store must stay above with_store, which takes its address and is
// destroyed before it.
class TokenTest : public BridgeTest {
 protected:
  TokenTest() {
    env.source_base = service.base_url();
    // Refuses every token but TOKEN, echoing it back as the real service's messages may.
    service.post(
        "/api/cn/index/tracking-fund", [](const httplib::Request& req, httplib::Response& res) {
          // A body without a token reads as an empty string and so gets the code 0 refusal.
          std::string sent = Json::parse(req.body).value("token", "");
          Json reply = sent == TOKEN
                           ? Json{{"code", 1}, {"message", "success"}, {"data", Json::array()}}
                           : Json{{"code", 0}, {"message", "token " + sent + " 无效"}};
          res.set_content(reply.dump(), "application/json");
        });
  }

  // Passing {TOKEN} makes a JSON array of one argument; leaving args out sends an empty array,
  // which the bridge reports as a missing parameter.
  Json tokens(std::string_view name, Json args = Json::array()) {
    return Json::parse(with_store.call(name, args));
  }
  std::string file() { return read_file(store.path()); }

  FixtureServer service;
  SettingStore store{dir / "setting.json"};
  Api with_store{repo, channel, controller, env, &store};
};

// last4 is Json rather than a string so that it can be null while no token is set.
Json status(bool set, Json last4) {
  return Json{{"已设置", set}, {"末四位", std::move(last4)}};
}

TEST_F(TokenTest, SetReplaceAndClearWriteTheFileAtomicallyForTheUserOnly) {
  EXPECT_EQ(tokens("get_lixinger_token_status"), ok(status(false, nullptr)));

  // The spaces and the newline around the token are trimmed before it is stored: the last four are
  // 1234, where the raw text would end in a newline.
  EXPECT_EQ(tokens("set_lixinger_token", {"  old-token-1234\n"}),
            ok(status(true, "1234"), "令牌已保存"));
  EXPECT_EQ(tokens("set_lixinger_token", {TOKEN}), ok(status(true, "9d0e"), "令牌已保存"));
  EXPECT_EQ(tokens("get_lixinger_token_status"), ok(status(true, "9d0e")));
  EXPECT_EQ(load_setting(store.path()).lixingren_api_token, TOKEN);
  struct stat st {};
  ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(store.path().string() + ".tmp"));

  EXPECT_EQ(tokens("clear_lixinger_token"), ok(status(false, nullptr), "令牌已清除"));
  EXPECT_EQ(load_setting(store.path()).lixingren_api_token, "");
  EXPECT_EQ(tokens("get_lixinger_token_status"), ok(status(false, nullptr)));
  // Not even the last four characters, which the status may show, belong in the log.
  EXPECT_EQ(log().find("1234"), std::string::npos) << log();
  EXPECT_EQ(log().find(TOKEN), std::string::npos) << log();
}

TEST_F(TokenTest, ATokenThatCannotBeOneIsRefusedAndTheStoredOneKept) {
  ASSERT_EQ(tokens("set_lixinger_token", {TOKEN})["status"], "ok");
  const std::string before = file();
  // Several refused inputs contain the word secret, so one search of the log at the end finds a
  // leak of any of them. The text of 257 characters is one over the limit, and white space alone
  // counts as empty because trimming leaves nothing.
  const struct {
    Json token;
    std::string text;
  } cases[] = {
      {"", "保存理杏仁令牌失败：令牌不能为空"},
      {" \t\n", "保存理杏仁令牌失败：令牌不能为空"},
      {"with space-secret",
       "保存理杏仁令牌失败：令牌只能包含英文字母、数字和符号，不能含空格或其他字符"},
      {"令牌secret", "保存理杏仁令牌失败：令牌只能包含英文字母、数字和符号，不能含空格或其他字符"},
      {"ctl\x1bsecret",
       "保存理杏仁令牌失败：令牌只能包含英文字母、数字和符号，不能含空格或其他字符"},
      {std::string(257, 'x'), "保存理杏仁令牌失败：令牌过长（最多 256 个字符）"},
      {42, "保存理杏仁令牌失败：参数 token 必须为文本"},
      {nullptr, "保存理杏仁令牌失败：参数 token 必须为文本"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokens("set_lixinger_token", {c.token}), failed(c.text)) << c.token.dump();
  }
  // No argument at all is told apart from null, which is present but of the wrong type.
  EXPECT_EQ(tokens("set_lixinger_token"), failed("保存理杏仁令牌失败：缺少参数 token"));
  EXPECT_EQ(file(), before);
  EXPECT_EQ(log().find("secret"), std::string::npos) << log();
}

TEST_F(TokenTest, AFileThatCannotBeWrittenFailsAndChangesNothing) {
  ASSERT_EQ(tokens("set_lixinger_token", {TOKEN}), ok(status(true, "9d0e"), "令牌已保存"));
  // The temporary file's name taken by a directory: the write fails before the rename.
  std::filesystem::create_directory(store.path().string() + ".tmp");
  Json answer = tokens("set_lixinger_token", {"new-token-5678"});
  EXPECT_EQ(answer["status"], "error");
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // reason after it open.
  EXPECT_EQ(answer["text"].get<std::string>().rfind("保存理杏仁令牌失败：", 0), 0u);
  EXPECT_EQ(tokens("get_lixinger_token_status"), ok(status(true, "9d0e")));
  EXPECT_EQ(load_setting(store.path()).lixingren_api_token, TOKEN);
}

TEST_F(TokenTest, TheCheckMakesOneRequestAndAnswersInWordsWithoutTheToken) {
  // Without a stored token the check must fail before it reaches the network.
  EXPECT_EQ(tokens("test_lixinger_token"), failed("尚未设置理杏仁令牌"));
  EXPECT_TRUE(service.requests().empty());

  ASSERT_EQ(tokens("set_lixinger_token", {TOKEN})["status"], "ok");
  // The capture spans both the accepted and the refused check, as the client may print while it
  // sends.
  testing::internal::CaptureStdout();
  EXPECT_EQ(tokens("test_lixinger_token"), ok(nullptr, "令牌有效"));
  ASSERT_EQ(service.requests().size(), 1u);
  // The token did travel in the body, so its absence from the output below means it was held back,
  // not that it was never used.
  EXPECT_NE(service.requests()[0].body.find(TOKEN), std::string::npos);

  ASSERT_EQ(tokens("set_lixinger_token", {"refused-token-0000"})["status"], "ok");
  // The service answers "token refused-token-0000 无效"; its message is passed on with the token
  // replaced by asterisks.
  EXPECT_EQ(tokens("test_lixinger_token"), failed("令牌无效：token **** 无效（code 0）"));
  std::string printed = testing::internal::GetCapturedStdout();
  for (const std::string& text : {printed, log()}) {
    EXPECT_EQ(text.find(TOKEN), std::string::npos) << text;
    // Searching for the front part alone also catches a token that was only partly masked.
    EXPECT_EQ(text.find("refused-token"), std::string::npos) << text;
  }

  // The stored token would be refused anyway, but as 令牌无效; the different prefix expected below
  // shows that a failing service is not reported as a bad token.
  service.intercept([](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    return true;
  });
  Json unreachable = tokens("test_lixinger_token");
  EXPECT_EQ(unreachable["status"], "error");
  EXPECT_EQ(unreachable["text"].get<std::string>().rfind("测试理杏仁令牌失败：", 0), 0u)
      << unreachable;
}

}  // namespace
}  // namespace tavrix::test
