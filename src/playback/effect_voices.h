#pragma once
// Short scores played once over the music: each on channels of its own,
// from the 16th down, on a thread of its own that sleeps until the next
// effect's next step and waits on nothing at all while no effect sounds. The
// music's timing is not touched: the effects share only the output.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "music/clock.h"
#include "outputs/timelines.h"

namespace musiclib {

class EffectVoices {
public:
    // Each effect's notes are a timeline of their own.
    using Send = std::function<void(const std::vector<std::uint32_t>& shortMessages, Clock::TimePoint due, Timeline timeline)>;
    // `send`: to the player's output; `musicChannels`: the channels the music
    // holds now, which effects leave alone; `channelVolume`: CC 7's value for
    // the player's level.
    // `channelsOfEffects` is kept at the channels the effects hold, for the music to leave alone.
    EffectVoices(std::shared_ptr<Clock> clock, Send send, std::function<std::uint16_t()> musicChannels,
                 std::function<std::uint32_t()> channelVolume, std::atomic<std::uint16_t>& channelsOfEffects);
    // Ends the thread; the effects still sounding end their notes.
    ~EffectVoices();
    EffectVoices(const EffectVoices&) = delete;
    EffectVoices& operator=(const EffectVoices&) = delete;

    // Plays `lines` (a score's, `speed` ms a beat) once from now, its notes
    // at `velocity`. Returns at once.
    void play(std::vector<std::string> lines, std::int32_t speed, int velocity);
    // The channels the sounding effects hold.
    std::uint16_t channels() const;

private:
    struct Effect;
    void run();
    // With `lock` held: the effect's next due time, or none when it has ended.
    void sendDue(Effect& effect, Clock::TimePoint now);
    int takeChannel(Effect& effect);
    void end(Effect& effect, Clock::TimePoint due);

    std::shared_ptr<Clock> clock;
    Send send;
    std::function<std::uint16_t()> musicChannels;
    std::function<std::uint32_t()> channelVolume;
    mutable std::mutex lock;  // guards everything below
    std::condition_variable changed;
    std::vector<std::unique_ptr<Effect>> sounding;  // oldest first
    std::stop_source wake;
    bool closing = false;
    std::uint16_t held = 0;
    std::atomic<std::uint16_t>& heldOut;
    void setHeld(std::uint16_t channels);
    std::thread thread;  // started with the first effect
};

}  // namespace musiclib
