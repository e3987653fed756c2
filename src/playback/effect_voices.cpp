/*
 * Plays short scores once on output channels borrowed beside the music's, from one worker thread
 * that the first play starts. play queues an Effect and fires the stop source watched by the
 * thread's current sleep. run, under lock, sends each effect's due steps through sendDue, sleeps
 * until the earliest next step or end, and drops finished effects. sendDue maps each channel a
 * score uses onto an output channel from takeChannel, which may end the oldest other effect to
 * free one.
 */
#include "playback/effect_voices.h"

#include <algorithm>
#include <array>

#include "common/interrupt_token.h"
#include "music/pass_schedule.h"
#include "music/short_message.h"
#include "platform/platform.h"
#include "playback/timeline_anchor.h"

namespace musiclib {
namespace {

namespace sm = short_message;
// GM percussion: an effect's drum notes stay on it, and it is never handed out as a borrowed
// channel.
constexpr int kPercussion = 9;

}  // namespace

struct EffectVoices::Effect {
    Effect(std::vector<std::string> lines, std::int32_t speed, int velocity, Clock::TimePoint start)
        : lines(std::move(lines)), schedule(this->lines, PassStart::top), listSpeed(speed), velocity(velocity),
          anchor{start, 0, speed} {
        moved.fill(-1);
    }
    std::vector<std::string> lines;  // before the schedule, which reads them
    PassSchedule schedule;
    std::int32_t listSpeed;
    int velocity;
    TimelineAnchor anchor;  // its speed: the ms a beat its last step was sent at
    std::array<int, 16> moved{};  // the channel each of its own plays on; -1: none yet
    // Bitmask of the output channels this effect holds; zeroed when it ends so they return to the
    // pool.
    std::uint16_t channels = 0;
    Timeline timeline = newTimeline();
    // Latest tick at which a sent step stops sounding; with the schedule's own end it decides when
    // the effect is done.
    std::int64_t endTick = 0;
    bool done = false;

    Clock::TimePoint at(std::int64_t tick) const { return anchor.at(tick); }
};

EffectVoices::EffectVoices(std::shared_ptr<Clock> clock, Send send, std::function<std::uint16_t()> musicChannels,
                           std::function<std::uint32_t()> channelVolume, std::atomic<std::uint16_t>& channelsOfEffects)
    : clock(std::move(clock)),
      send(std::move(send)),
      musicChannels(std::move(musicChannels)),
      channelVolume(std::move(channelVolume)),
      heldOut(channelsOfEffects) {}

// Keeps the atomic the music reads equal to held, so the music sees each change to the effects'
// channels.
void EffectVoices::setHeld(std::uint16_t channels) {
    held = channels;
    heldOut = channels;
}

EffectVoices::~EffectVoices() {
    std::stop_source fired;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock so run and play see it; the stop and notify after it wake the thread
        // whether it sleeps on the clock or waits on changed.
        closing = true;
        fired = wake;
    }
    fired.request_stop();
    changed.notify_all();
    if (thread.joinable()) thread.join();
    const Clock::TimePoint now = clock->now();
    // With the thread joined, unfinished effects send all-notes-off on their channels now and give
    // them back.
    for (auto& effect : sounding) end(*effect, now);
}

void EffectVoices::play(std::vector<std::string> lines, std::int32_t speed, int velocity) {
    // Its first tick is the call's moment, whenever the thread gets to it.
    auto effect = std::make_unique<Effect>(std::move(lines), speed, velocity, clock->now());
    std::stop_source fired;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closing) return;
        sounding.push_back(std::move(effect));
        // A token the thread took before this call is stopped, so its sleep ends and it recomputes
        // the next due time with the new effect; the next sleep gets the fresh source.
        fired = std::exchange(wake, std::stop_source());
        if (!thread.joinable()) {
            thread = std::thread([this] {
                const platform::VoiceThreadTiming timing;
                run();
            });
        }
    }
    fired.request_stop();
    changed.notify_all();
}

std::uint16_t EffectVoices::channels() const {
    std::lock_guard<std::mutex> guard(lock);
    return held;
}

int EffectVoices::takeChannel(Effect& effect) {
    const std::uint16_t music = musicChannels();
    // Highest first, skipping 9, the music's channels and those already held; with the music on 0
    // to 3 and nothing held, the first own channel gets 15 and the next 14.
    for (int channel = 15; channel >= 0; --channel) {
        if (channel == kPercussion || (music >> channel & 1) != 0 || (held >> channel & 1) != 0) continue;
        return channel;
    }
    // Every channel taken: the oldest other effect gives its channels up.
    for (auto& other : sounding) {
        // The first other effect holding channels is the oldest; its notes are cut and the highest
        // of its freed channels is returned, the rest left for later takes. Returns -1 when no
        // other effect holds any.
        if (other.get() == &effect || other->channels == 0) continue;
        const std::uint16_t freed = other->channels;
        end(*other, clock->now());
        for (int channel = 15; channel >= 0; --channel) {
            if ((freed >> channel & 1) != 0) return channel;
        }
    }
    return -1;
}

void EffectVoices::end(Effect& effect, Clock::TimePoint due) {
    std::vector<std::uint32_t> off;
    for (int channel = 0; channel < 16; ++channel) {
        // Control change 123, all notes off, on each held channel, sent on the effect's own
        // timeline.
        if ((effect.channels >> channel & 1) != 0) off.push_back(sm::make(sm::kControlChange | static_cast<std::uint32_t>(channel), 123));
    }
    send(off, due, effect.timeline);
    setHeld(static_cast<std::uint16_t>(held & ~effect.channels));
    effect.channels = 0;
    effect.done = true;
}

void EffectVoices::sendDue(Effect& effect, Clock::TimePoint now) {
    TimedStep step;
    while (const std::optional<std::int64_t> tick = effect.schedule.nextTick()) {
        // Not yet due: the effect stays running, and run wakes at this tick's time.
        if (effect.at(*tick) > now) return;
        std::vector<std::uint32_t> messages;
        while (effect.schedule.nextTick() == tick && effect.schedule.next(step, effect.velocity)) {
            for (std::uint32_t message : step.messages) {
                if (message == kRest || !sm::isChannelMessage(message)) continue;
                const int own = sm::channel(sm::status(message));
                // When no channel can be had, this message is dropped and moved stays -1, so the
                // next message on that channel tries again.
                if (own != kPercussion && effect.moved[own] < 0) {
                    const int channel = takeChannel(effect);
                    if (channel < 0) continue;
                    effect.moved[own] = channel;
                    effect.channels |= static_cast<std::uint16_t>(1u << channel);
                    setHeld(static_cast<std::uint16_t>(held | 1u << channel));
                    // A channel an earlier effect played on may hold its instrument:
                    // the piano, unless the effect's score names one right after.
                    const auto to = static_cast<std::uint32_t>(channel);
                    messages.push_back(sm::make(sm::kProgramChange | to, 0));
                    messages.push_back(sm::make(sm::kControlChange | to, 11, 127));
                    messages.push_back(sm::make(sm::kControlChange | to, 7, channelVolume()));
                }
                const int to = own == kPercussion ? kPercussion : effect.moved[own];
                // Only the low four bits change: a note-on on own channel 0 mapped to 15 goes out
                // with status 0x9F.
                messages.push_back((message & ~0x0Fu) | static_cast<std::uint32_t>(to));
            }
            effect.endTick = std::max(effect.endTick, step.tick + step.length);
            // A step speed of 0 or less means the list's speed.
            if (const std::int32_t speed = step.speed > 0 ? step.speed : effect.listSpeed; speed != effect.anchor.speed) {
                // A `#tempo` holds from this step on; what has sounded keeps its time.
                effect.anchor = {effect.at(*tick), *tick, speed};
            }
        }
        // The whole tick's batch goes out at once, at the tick's time.
        send(messages, effect.at(*tick), effect.timeline);
    }
    // Its last steps have ended: the channels are free for others. Notes
    // left ringing keep their sound if a later effect changes the instrument.
    if (effect.at(std::max(effect.endTick, effect.schedule.endTick())) <= now) {
        // Reached only once the schedule has no tick left; run erases the effect afterwards.
        setHeld(static_cast<std::uint16_t>(held & ~effect.channels));
        effect.channels = 0;
        effect.done = true;
    }
}

void EffectVoices::run() {
    std::unique_lock<std::mutex> guard(lock);
    while (!closing) {
        const Clock::TimePoint now = clock->now();
        std::optional<Clock::TimePoint> next;
        for (auto& effect : sounding) {
            if (!effect->done) sendDue(*effect, now);
            if (effect->done) continue;
            const std::optional<std::int64_t> tick = effect->schedule.nextTick();
            // An effect with no step left wakes the thread at the end of its last step, when
            // sendDue releases its channels.
            const Clock::TimePoint due = effect->at(tick ? *tick : std::max(effect->endTick, effect->schedule.endTick()));
            next = next ? std::min(*next, due) : due;
        }
        sounding.erase(std::remove_if(sounding.begin(), sounding.end(), [](const auto& e) { return e->done; }),
                       sounding.end());
        if (!next) {
            // Nothing sounds: no sleep on the clock, no CPU, until the next effect.
            changed.wait(guard, [&] { return closing || !sounding.empty(); });
            continue;
        }
        // Taken under the lock: a play after this point fires this very token, so a new effect
        // never waits for the old deadline.
        const std::stop_token token = wake.get_token();
        guard.unlock();
        clock->interruptibleSleepUntil(*next, interruptFrom(token));
        guard.lock();
    }
}

}  // namespace musiclib
