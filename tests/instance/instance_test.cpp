// The running program's socket: who may claim it, who may talk to it, and what it answers.
#include "instance/instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "api/bridge_fixture.h"

namespace tavrix::test {
namespace {

class InstanceTest : public BridgeTest {
 protected:
  std::filesystem::path socket = dir / "tavrix-test.sock";
  std::atomic<int> raised{0};
  // The handler keeps a pointer to this fixture, so a server built with it must be gone before the
  // fixture is. The tests keep their servers in locals for that.
  InstanceServer::Handler handler() {
    return instance_handler(api, [this] { ++raised; });
  }
};

TEST_F(InstanceTest, OneProcessClaimsTheSocketForTheUserAloneAndALaterOneAfterIt) {
  {
    auto first = InstanceServer::claim(socket, handler());
    ASSERT_TRUE(first);
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A claim on a socket that is being served gives null and takes nothing over; the connection
    // on the next line shows that the first server still accepts.
    EXPECT_EQ(InstanceServer::claim(socket, handler()), nullptr);
    ASSERT_TRUE(InstanceConnection::connect(socket));
  }
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_EQ(InstanceConnection::connect(socket), nullptr);

  // The socket file of a program that crashed is replaced.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Bound and then closed without an unlink, the file stays behind with nobody listening.
  // connect() finds no program there, and claim() must not take the file for a running one.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(stale);
  EXPECT_EQ(InstanceConnection::connect(socket), nullptr);
  auto again = InstanceServer::claim(socket, handler());
  ASSERT_TRUE(again);
  EXPECT_TRUE(InstanceConnection::connect(socket));
}

TEST_F(InstanceTest, ACallAnswersTheEnvelopeApiCallGivesAndARaiseReachesTheWindow) {
  auto server = InstanceServer::claim(socket, handler());
  ASSERT_TRUE(server);
  auto connection = InstanceConnection::connect(socket);
  ASSERT_TRUE(connection);
  const struct {
    std::string operation;
    Json args;
  } calls[] = {
      {"get_watch_list", Json::array()},
      {"echo", {"你好\n\"引号\""}},
      {"get_app_state", {5}},
      {"add_watch_item", {"000300", "沪深300"}},
      {"get_watch_list", Json::array()},
  };
  // One connection carries several calls, as the same answers a second connection gets.
  for (const auto& c : calls) {
    Json reply = connection->exchange(call_request(c.operation, c.args));
    // The same call goes straight to the API after the socket has run it, so add_watch_item runs
    // twice here and both runs must give the same envelope.
    std::string local = api.call(c.operation, c.args);
    EXPECT_EQ(reply, call_reply(local)) << c.operation;
  }
  const struct {
    Json request;
    std::string error;
  } refused[] = {
      {call_request("no_such_operation", Json::array()), "没有这个操作：no_such_operation"},
      {call_request("_error_response", Json::array()), "内部操作不可调用：_error_response"},
      {call_request("echo", Json::object()), "参数必须是一个 JSON 数组"},
      {Json{{"type", "call"}}, "请求缺少操作名"},
      {Json{{"type", "shutdown"}}, "未知的请求"},
      {Json::array({1, 2}), "未知的请求"},
      {Json{{"type", 7}}, ""},
  };
  // Each request gets a fresh connection, so one refusal can't affect the next. An empty error, as
  // for the type 7, means that ok=false is checked and the wording is left open.
  for (const auto& r : refused) {
    Json reply = InstanceConnection::connect(socket)->exchange(r.request);
    EXPECT_EQ(reply["ok"], false) << r.request;
    if (!r.error.empty()) EXPECT_EQ(reply, failed_reply(r.error)) << r.request;
  }
  EXPECT_EQ(connection->exchange(raise_request()), (Json{{"type", "reply"}, {"ok", true}}));
  EXPECT_EQ(raised, 1);
}

// Bytes that are no message end that connection only; the program goes on serving.
TEST_F(InstanceTest, ABrokenMessageEndsItsConnectionAndNothingElse) {
  auto server = InstanceServer::claim(socket, handler());
  ASSERT_TRUE(server);
  // Each message opens with a four-byte length, high byte first. The second case announces 8 bytes
  // and sends 7, which makes 11 with the head. std::string is given the lengths because a zero
  // byte would otherwise end the text.
  const std::string broken[] = {
      std::string("\x10\x00\x00\x01", 4),            // over the limit
      std::string("\x00\x00\x00\x08{\"type\"", 11),  // cut short
      std::string("\x00\x00\x00\x03nop", 7),         // no JSON
      std::string("\x00\x00\x00", 3),                // a head cut short
  };
  for (const auto& bytes : broken) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    char c;
    // The closed write side tells the server that no more bytes come, so the cut-short cases don't
    // wait for the rest. Here 0 means an orderly close; a reply would give 1 and a reset -1.
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "the connection was not ended";
    ::close(fd);
  }
  EXPECT_EQ(InstanceConnection::connect(socket)->exchange(call_request("echo", {"x"})),
            call_reply(api.call("echo", Json{"x"})));
}

// Another user can neither connect nor be taken for the program.
TEST_F(InstanceTest, AnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to become another user";
  auto server = InstanceServer::claim(socket, handler());
  ASSERT_TRUE(server);
  ::chmod(dir.path().c_str(), 0755);
  // The chmod above lets other users into the directory, so that the refusal tested is the
  // socket's own and not the directory's.
  pid_t child = ::fork();
  if (child == 0) {
    // Exit code 2 means the user could not be changed, 1 that the connection was made, 0 that it
    // was refused. _exit() skips destructors, so the child doesn't tear down the server and
    // directory of its parent.
    if (::setuid(65534) != 0) ::_exit(2);
    ::_exit(InstanceConnection::connect(socket) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user reached the program";
}

TEST(InstanceSocketPath, LivesInTheRuntimeDirectoryNamedAfterTheDataDirectory) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  auto a = instance_socket_path("/home/u/.local/share/tavrix-desk");
  EXPECT_EQ(a.parent_path(), "/run/user/1000");
  // Two spellings of one directory must give one socket, or a second start could miss the running
  // program.
  EXPECT_EQ(a, instance_socket_path("/home/u/.local/share/./tavrix-desk/"));
  EXPECT_NE(a, instance_socket_path("/home/v/.local/share/tavrix-desk"));
  EXPECT_EQ(a.filename().string().rfind("tavrix-", 0), 0u);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(instance_socket_path("/home/u/data").parent_path(), "/home/u/data");
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace tavrix::test
