#include "platform/process.h"

#include <csignal>

namespace platform {

void InitProcess() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
