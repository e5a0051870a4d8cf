// tavrix-bench-database: writes a database file at realistic volume for the start-up and view
// benchmarks (bench/startup.sh, bench/views.sh), e.g. into a fresh user's data directory:
//
//   build/bin/tavrix-bench-database "$XDG_DATA_HOME/tavrix-desk/data.db"
#include <chrono>
#include <iostream>

#include "realistic_database.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "用法: tavrix-bench-database DATA_DB\n";
    return 2;
  }
  try {
    auto start = std::chrono::steady_clock::now();
    tavrix::bench::write_realistic_database(argv[1]);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::cerr << "database written in " << ms << " ms: " << argv[1] << "\n";
  } catch (const std::exception& e) {
    std::cerr << "错误: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
