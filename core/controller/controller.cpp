#include "controller/controller.h"

namespace tavrix {

Controller::Controller(Repository& repository, const Channel& channel)
    : repository_(repository), channel_(channel) {}

void Controller::wait_for_background_work() {}

}  // namespace tavrix
