#include "message_route.h"
#include "music.h"
#include "platform/platform.h"

namespace {

// A pass shorter than this has nothing to wait for: looping it again at once
// would spin a core (an empty or missing score, speed 0), so the loop waits
// for its stop instead.
constexpr double kShortestPassMilliseconds = 1.0;

}  // namespace

BGM::BGM(std::string fileName, int volume) : BGM(std::move(fileName), volume, music::configurationFromEnvironment()) {}

BGM::BGM(std::string fileName, int volume, const music::Configuration& configuration)
    : player(configuration), list(500) {
    const music::MessageRoute reportsTo(player.messageRoute);
    list.readFile(std::move(fileName), false);
    player.setVolume(volume);
}

BGM::BGM(std::string fileName, int volume, std::unique_ptr<music::MidiOutput> output,
         std::shared_ptr<music::Clock> clock)
    : player(std::move(output), std::move(clock)), list(500) {
    list.readFile(std::move(fileName), false);
    player.setVolume(volume);
}

BGM::~BGM() {
    const music::MessageRoute reportsTo(player.messageRoute);
    stop();
    std::lock_guard<std::mutex> guard(controlLock);
    if (thread.joinable()) thread.join();
}

void BGM::play() {
    const music::MessageRoute reportsTo(player.messageRoute);
    std::lock_guard<std::mutex> guard(controlLock);
    if (thread.joinable()) {
        if (loopRunning.load() && !player.haltRequested.load()) {
            // Already playing; a loop that idles on a list with nothing to
            // play takes a fresh look at it.
            {
                std::lock_guard<std::mutex> idle(idleLock);
                ++playCalls;
            }
            stopSignal.notify_all();
            return;
        }
        thread.join();  // a stopped loop ends with its current steps
    }
    player.haltRequested = false;
    player.stopRequested = false;
    loopRunning = true;
    try {
        thread = std::thread([this] {
            const music::MessageRoute reportsTo(player.messageRoute);
            music::platform::prepareVoiceThread();
            play_thread();
        });
    } catch (const std::system_error& error) {
        loopRunning = false;
        music::reportMessage(std::string("cannot start the background thread (") + error.what() + "); no music");
    }
}

void BGM::stop() {
    {
        std::lock_guard<std::mutex> guard(idleLock);
        // playList clears stopRequested when a pass begins; haltRequested it
        // leaves alone, so a stop between two passes is never lost.
        player.haltRequested = true;
        player.stopRequested = true;
    }
    stopSignal.notify_all();
}

void BGM::play_thread() {
    // Each pass starts where the last ended on the timeline, not when this
    // thread got round to it, so the loop's wrap costs no time.
    std::optional<music::Clock::TimePoint> passStart;
    std::vector<std::string> passLines;
    while (!player.haltRequested.load()) {
        std::uint64_t playCallsBeforePass = 0;
        {
            std::lock_guard<std::mutex> idle(idleLock);
            playCallsBeforePass = playCalls;
        }
        passStart = player.playListFrom(list, passStart, passLines);
        if (player.stopping()) break;
        if (player.lastPassMilliseconds < kShortestPassMilliseconds) {
            // Until stopped, or until a play() after this pass began asks
            // for another look at the list.
            std::unique_lock<std::mutex> lock(idleLock);
            stopSignal.wait(lock, [&] { return player.haltRequested.load() || playCalls != playCallsBeforePass; });
            passStart.reset();  // the music starts afresh, now
        }
    }
    loopRunning = false;
}
