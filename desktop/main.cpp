#include <cstdio>
#include <exception>

#include "app.h"

int main(int, char** argv) {
  try {
    return tavrix::desktop::run(argv[0]);
  } catch (const std::exception& e) {
    // Before the log exists (an unreadable setting.json, no data directory), or an error of
    // the error window itself: standard error is all there is.
    std::fprintf(stderr, "错误：%s\n", e.what());
    return 1;
  }
}
