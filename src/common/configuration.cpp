// The environment variables, read in this file only: the user's way to the
// settings that a program's musiclib::Configuration holds.
#include "music/configuration.h"

#include <charconv>
#include <cstdlib>

#include "common/configuration_source.h"

namespace musiclib {
namespace {

// Unset and set-to-empty come back alike as an empty view, so callers test only emptiness.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

bool soundFontComesFromEnvironment(const std::string& path) {
    // An empty path never counts as coming from the environment; without the emptiness test an
    // empty path would match an unset BGM_SOUNDFONT, whose view is empty too.
    return !path.empty() && environment("BGM_SOUNDFONT") == path;
}

Configuration configurationFromEnvironment() {
    Configuration configuration;

    const std::string_view output = environment("BGM_OUTPUT");
    // Whatever parseOutputChoice rejects ends in output None with a warning that lists the
    // accepted values, so a bad value silences playback rather than stopping the program.
    if (const std::optional<OutputChoice> choice = parseOutputChoice(output)) {
        configuration.output = *choice;
    } else {
        reportMessage(Severity::warning, Topic::configuration, "BGM_OUTPUT=\"" + printable(output) + "\" is not an output; accepted: " +
                      std::string(acceptedOutputs()) + "; playing silently (output none)");
        configuration.output = {OutputKind::None, {}};
    }

    configuration.soundFont = environment("BGM_SOUNDFONT");

    // An unset or empty BGM_LATENCY leaves the configuration's latency as it was built, and no
    // warning is given.
    if (const std::string_view latency = environment("BGM_LATENCY"); !latency.empty()) {
        long long milliseconds = 0;
        // The whole text must be digits within range: "12ms" stops at 'm' and fails the end test,
        // and a number too large for long long gives result_out_of_range; both fall to the
        // warning.
        const auto [end, error] = std::from_chars(latency.data(), latency.data() + latency.size(), milliseconds);
        if (error == std::errc() && end == latency.data() + latency.size() &&
            milliseconds >= kShortestLatency.count() && milliseconds <= kLongestLatency.count()) {
            configuration.latency = std::chrono::milliseconds(milliseconds);
        } else {
            reportMessage(Severity::warning, Topic::configuration, "BGM_LATENCY=\"" + printable(latency) + "\" is not a latency in milliseconds from " +
                          std::to_string(kShortestLatency.count()) + " to " +
                          std::to_string(kLongestLatency.count()) + "; the synthesizer's own is used");
        }
    }
    return configuration;
}

}  // namespace musiclib
