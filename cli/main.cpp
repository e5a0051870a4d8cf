#include <iostream>

#include "config/config.h"

int main() {
  std::cout << tavrix::config().app_name << " " << tavrix::config().version() << "\n";
  return 0;
}
