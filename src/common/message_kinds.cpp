// The words for a message's severity and topic, as `bgm check` and the
// messages' readers show them.
#include "music/messages.h"

namespace musiclib {

std::string_view severityName(Severity severity) {
    switch (severity) {
        case Severity::error: return "error";
        case Severity::note: return "note";
        case Severity::warning: break;
    }
    return "warning";
}

std::string_view topicName(Topic topic) {
    switch (topic) {
        case Topic::score: return "score";
        case Topic::output: return "output";
        case Topic::configuration: return "configuration";
        case Topic::player: break;
    }
    return "player";
}

}  // namespace musiclib
