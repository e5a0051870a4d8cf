#include "app.h"

int main(int, char** argv) {
  return tavrix::desktop::run(argv[0]);
}
