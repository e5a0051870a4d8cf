// tavrix-source-fixtures: every public source the program reads, served on one loopback port
// from generated data, so that a database can be filled without the internet (demos,
// screenshots, end-to-end runs). See README "Filling a database offline".
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "model/model.h"
#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/source_fixtures.h"

namespace {

void usage(std::ostream& out) {
  out << "用法: tavrix-source-fixtures [--port N] [--realistic] [--yield X] [--rate X]\n"
         "                              [--industry-suffix TEXT] [--watch DATA_DB] [--delay-ms N]\n"
         "                              [--moved-paths]\n"
         "  --port N       监听 127.0.0.1:N（默认 8765；0 表示任一空闲端口）\n"
         "  --realistic    真实规模：20 个指数 × 8000 个交易日，5000 只股票分属 300 个行业，9000 "
         "个国债日期\n"
         "  --yield X      最新的 30 年期国债收益率（默认 2.05，高于安全线，会产生机会事件）\n"
         "  --rate X       逆回购操作利率（默认 1.40）\n"
         "  --industry-suffix TEXT\n"
         "                 接在第一个申万一级行业（及其下级行业）名称之后的文字，例如一段标记\n"
         "  --watch DB     先把所提供的指数加入数据库文件 DB 的关注列表（已有的跳过），再开始服务\n"
         "  --delay-ms N   每个应答前等待 N 毫秒，像远处的数据源那样慢（演示进度与取消）\n"
         "  --moved-paths  只在新路径上应答：国证指数日线只有 getIndexDailyData，央行公告列表只有 "
         "17081-1.html\n"
         "按 Ctrl+C 结束。\n";
}

// Adds every served index to the watch list of the database file, then closes it again, so
// that the program can open it.
void seed_watch_list(const std::string& db, const tavrix::test::SourceFixtures& sources) {
  tavrix::Repository repo(db);
  repo.connect();
  repo.create_tables();
  sources.watch_indexes(repo);
  repo.close();
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8765;
  std::string watch_db;
  std::chrono::milliseconds delay{0};
  tavrix::test::SourceVolume volume;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--realistic") {
      double yield = volume.latest_yield_30y, rate = volume.reverse_repo_rate;
      volume = tavrix::test::SourceVolume::realistic();
      volume.latest_yield_30y = yield;
      volume.reverse_repo_rate = rate;
    } else if (arg == "--yield" && has_value) {
      volume.latest_yield_30y = std::atof(argv[++i]);
    } else if (arg == "--rate" && has_value) {
      volume.reverse_repo_rate = std::atof(argv[++i]);
    } else if (arg == "--industry-suffix" && has_value) {
      volume.industry_name_suffix = argv[++i];
    } else if (arg == "--moved-paths") {
      volume.moved_paths = true;
    } else if (arg == "--delay-ms" && has_value) {
      delay = std::chrono::milliseconds(std::atoi(argv[++i]));
    } else if (arg == "--watch" && has_value) {
      watch_db = argv[++i];
    } else {
      usage(arg == "--help" || arg == "-h" ? std::cout : std::cerr);
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }

  // Block the stop signals before the server's threads start, so that only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    tavrix::test::FixtureServer server(port);
    tavrix::test::SourceFixtures sources(server, volume);
    if (!watch_db.empty()) seed_watch_list(watch_db, sources);
    if (delay.count() > 0) {
      server.intercept([delay](const httplib::Request&, httplib::Response&) {
        std::this_thread::sleep_for(delay);
        return false;
      });
    }
    std::cout << "TAVRIX_SOURCE_BASE=" << server.base_url() << "\n关注的指数:";
    for (const auto& code : sources.index_codes()) std::cout << " " << code;
    std::cout << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::cerr << "错误: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
