#include "platform/scheduled_tasks.h"

bool isNormalisedTaskName(const std::string& name) {
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}
