#include "controller/controller.h"

namespace tavrix {

Controller::Controller(Repository& repository) : repository_(repository) {}

void Controller::wait_for_background_work() {}

}  // namespace tavrix
