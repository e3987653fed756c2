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
    const music::MessageRoute reportsTo(player.messageHandler());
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
    const music::MessageRoute reportsTo(player.messageHandler());
    stop();
    std::lock_guard<std::mutex> guard(controlLock);
    if (thread.joinable()) thread.join();
}

void BGM::play() {
    const music::MessageRoute reportsTo(player.messageHandler());
    std::lock_guard<std::mutex> guard(controlLock);
    if (thread.joinable()) {
        bool playing = false;
        {
            std::lock_guard<std::mutex> idle(idleLock);
            // Already playing; a loop that idles on a list with nothing to
            // play takes a fresh look at it.
            playing = state == LoopState::Playing;
            if (playing) ++playCalls;
        }
        if (playing) {
            stopSignal.notify_all();
            return;
        }
        thread.join();  // a stopped loop ends with its current steps
    }
    {
        std::lock_guard<std::mutex> idle(idleLock);
        state = LoopState::Playing;
        player.stopRequested = false;
    }
    try {
        thread = std::thread([this] {
            const music::MessageRoute reportsTo(player.messageHandler());
            music::platform::prepareVoiceThread();
            play_thread();
        });
    } catch (const std::system_error& error) {
        {
            std::lock_guard<std::mutex> idle(idleLock);
            state = LoopState::Idle;
        }
        music::reportMessage(std::string("cannot start the background thread (") + error.what() + "); no music");
    }
}

void BGM::stop() {
    {
        std::lock_guard<std::mutex> guard(idleLock);
        // The loop's passes leave it standing, so a stop between two passes
        // is never lost.
        if (state == LoopState::Playing) state = LoopState::Stopping;
        player.stopRequested = true;
    }
    stopSignal.notify_all();
}

void BGM::play_thread() {
    // Each pass starts where the last ended on the timeline, not when this
    // thread got round to it, so the loop's wrap costs no time.
    std::optional<music::Clock::TimePoint> passStart;
    while (true) {
        std::uint64_t playCallsBeforePass = 0;
        {
            std::lock_guard<std::mutex> idle(idleLock);
            if (state != LoopState::Playing) break;
            playCallsBeforePass = playCalls;
        }
        const MusicPlayer::PassEnd pass = player.playListPass(list, passStart);
        passStart = pass.time;
        if (player.stopRequested.load()) break;
        if (pass.milliseconds < kShortestPassMilliseconds) {
            // Until stopped, or until a play() after this pass began asks
            // for another look at the list.
            std::unique_lock<std::mutex> lock(idleLock);
            stopSignal.wait(lock, [&] { return state != LoopState::Playing || playCalls != playCallsBeforePass; });
            passStart.reset();  // the music starts afresh, now
        }
    }
    std::lock_guard<std::mutex> idle(idleLock);
    state = LoopState::Idle;
}
