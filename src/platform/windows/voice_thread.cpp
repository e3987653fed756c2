#include "platform/platform.h"

namespace music::platform {

void prepareVoiceThread() {}

}  // namespace music::platform
