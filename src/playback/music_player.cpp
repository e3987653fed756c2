#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "common/interrupt_token.h"
#include "common/message_route.h"
#include "music.h"
#include "music/configuration.h"
#include "music/pass_schedule.h"
#include "music/short_message.h"
#include "outputs/backends.h"
#include "outputs/silences_at_once.h"
#include "platform/platform.h"
#include "playback/music_player_impl.h"
#include "playback/playback_control.h"
#include "playback/timeline_anchor.h"
#include "core/problem_words.h"
#include "core/reported_voices.h"

namespace {

// Later than this, the music does not hurry to catch up (a stopped process,
// a suspended laptop): the rest of the timeline moves later by the delay, so
// the next step sounds now and the tempo stays the score's.
constexpr auto kLatenessBeforeReanchoring = std::chrono::milliseconds(30);

using TimePoint = musiclib::Clock::TimePoint;

using musiclib::later;

// A stop now or a pause fades the notes out in these steps of the channel's
// expression, not with a cut that clicks.
constexpr int kFadeSteps = 6;
constexpr auto kFadeStep = std::chrono::milliseconds(5);
// A program's fade moves the expression this often, each step due exactly.
constexpr auto kFadeRampStep = std::chrono::milliseconds(10);

constexpr double kSlowestTempo = 0.1;
constexpr double kFastestTempo = 10.0;

using Anchor = musiclib::TimelineAnchor;

double millisecondsBetween(TimePoint from, TimePoint to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A note-on short message with the velocity given instead of its own.
std::uint32_t withVelocity(std::uint32_t shortMessage, int velocity) {
    namespace sm = musiclib::short_message;
    if (sm::kind(sm::status(shortMessage)) != sm::kNoteOn) return shortMessage;
    return sm::make(sm::status(shortMessage), sm::data1(shortMessage), static_cast<std::uint32_t>(velocity));
}

bool sameTables(const musiclib::KeyTable& natural, const musiclib::KeyTable& sharp) {
    return natural == musiclib::kNaturalKeys && sharp == musiclib::kSharpKeys;
}

}  // namespace

MusicPlayer::Impl::Impl(MusicPlayer& player, std::shared_ptr<musiclib::Clock> clock,
                        std::shared_ptr<const musiclib::MessageHandler> messageRoute)
    : player(player),
      clock(clock ? std::move(clock) : musiclib::systemClock()),
      timedBySystemClock(this->clock == musiclib::systemClock()),
      messageRoute(std::move(messageRoute)) {
    musiclib::listenToMasterLevel(control);
}

MusicPlayer::Impl::~Impl() { musiclib::stopListeningToMasterLevel(control); }

MusicPlayer::MusicPlayer() : MusicPlayer(musiclib::configurationFromEnvironment()) {}

MusicPlayer::MusicPlayer(const musiclib::Configuration& configuration)
    : impl(std::make_unique<Impl>(*this, configuration.clock,
                                  musiclib::shareMessageHandler(configuration.messageHandler))) {
    const musiclib::MessageRoute reportsTo(impl->messageRoute);
    midiOut = musiclib::openOutputTelling(configuration, impl->outputSilenced);
}

MusicPlayer::MusicPlayer(std::unique_ptr<musiclib::MidiOutput> output, std::shared_ptr<musiclib::Clock> clock)
    : midiOut(std::move(output)), impl(std::make_unique<Impl>(*this, std::move(clock), nullptr)) {}

MusicPlayer::~MusicPlayer() {
    const musiclib::MessageRoute reportsTo(impl->messageRoute);
    midiOut.reset();
}

bool MusicPlayer::outputFailedToOpen() const { return impl->outputSilenced; }

const std::shared_ptr<const musiclib::MessageHandler>& MusicPlayer::messageHandler() const { return impl->messageRoute; }

void MusicPlayer::setVolume(int newVolume) {
    const musiclib::MessageRoute reportsTo(impl->messageRoute);
    // A velocity past 127 would spill into the next byte of the short message.
    const int velocity = std::clamp(newVolume, 0, 127);
    if (velocity != newVolume && !impl->volumeClampReported.exchange(true)) {
        musiclib::reportMessage(musiclib::Severity::warning, musiclib::Topic::player, "volume " + std::to_string(newVolume) + " is outside MIDI's 0..127; " +
                             std::to_string(velocity) + " is used");
    }
    volume = velocity;
    impl->volumeNow = -1;
}

void MusicPlayer::setVolumeNow(int newVolume) {
    setVolume(newVolume);
    impl->volumeNow = volume.load();
}

void MusicPlayer::setTempo(double factor) {
    const musiclib::MessageRoute reportsTo(impl->messageRoute);
    const double held = std::isnan(factor) ? 1.0 : std::clamp(factor, kSlowestTempo, kFastestTempo);
    if (!(held == factor) && !impl->tempoClampReported.exchange(true)) {
        char text[96];
        std::snprintf(text, sizeof text, "tempo %g is outside 0.1..10; %g is used", factor, held);
        musiclib::reportMessage(musiclib::Severity::warning, musiclib::Topic::player, text);
    }
    impl->tempo = held;
}

void MusicPlayer::pause() { impl->control.pause(); }

void MusicPlayer::resume() { impl->control.resume(); }

void MusicPlayer::stopNow() {
    stopRequested = true;
    impl->control.stopNow();
}

void MusicPlayer::Impl::clearStopRequests() {
    control.clearStopNow();
    player.stopRequested = false;
}

MusicPlayer::PassPosition MusicPlayer::passPosition() const {
    const musiclib::PassProgress progress = impl->control.progress();
    double played = progress.milliseconds;
    if (!progress.frozen) {
        played = std::clamp(played + millisecondsBetween(progress.anchorTime, impl->clock->now()),
                            progress.milliseconds, progress.limitMilliseconds);
    }
    int beat = 0;
    if (progress.paragraph > 0 && progress.millisecondsPerTick > 0) {
        // A hair over, so that a beat's own millisecond counts as that beat.
        const double ticks = (played - progress.anchorPlayed) / progress.millisecondsPerTick + 1e-6;
        const auto tick = progress.anchorTick + static_cast<std::int64_t>(std::floor(ticks));
        beat = 1 + static_cast<int>(std::max<std::int64_t>(0, tick - progress.paragraphStartTick) /
                                    musiclib::kTicksPerBeat);
    }
    return {progress.passes, progress.paragraph, played, beat, progress.bar};
}

void MusicPlayer::Impl::sleepUntil(TimePoint deadline) {
    // A clock may wake early; the deadline is what counts.
    while (clock->now() < deadline) clock->sleepUntil(deadline);
}

void MusicPlayer::Impl::quickFade(TimePoint from) {
    namespace sm = musiclib::short_message;
    constexpr std::uint32_t kExpression = 11;
    // Expression, not the channel's volume, which stays as the device has it.
    // A tune fading out under a new one falls silent with it.
    const auto channels = static_cast<std::uint16_t>(channelsPlayed | outgoing.channels);
    outgoing.channels = 0;
    publishChannels();
    // The synthesizer would sound this fade only after its note delay, then
    // let the notes ring: it silences them itself, at once.
    silenceAtOnce(channels);
    auto onEachChannel = [&](std::uint32_t message) {
        std::vector<std::uint32_t> all;
        for (std::uint32_t channel = 0; channel < 16; ++channel) {
            if ((channels >> channel & 1) != 0) all.push_back(message | channel);
        }
        return all;
    };
    // From where a program's fade left it: music faded to silence stays silent.
    const auto top = static_cast<std::uint32_t>(std::lround(127 * expression));
    std::uint32_t last = top;
    for (int step = 1; step <= kFadeSteps; ++step) {
        const TimePoint at = from + kFadeStep * (step - 1);
        sleepUntil(at);
        const std::uint32_t value = top * static_cast<std::uint32_t>(kFadeSteps - step) / kFadeSteps;
        if (value == last) continue;
        send(onEachChannel(sm::make(sm::kControlChange, kExpression, value)), at);
        last = value;
    }
    const TimePoint silent = from + kFadeStep * kFadeSteps;
    sleepUntil(silent);
    silence(channels, silent);
    expression = 1.0;
    fade.active = false;
}

void MusicPlayer::Impl::silenceAtOnce(std::uint16_t channels) {
    const musiclib::OutputSlot::Hold out = player.midiOut.hold();
    if (auto* silencer = dynamic_cast<musiclib::SilencesAtOnce*>(out.output.get())) silencer->silenceNow(channels);
}

void MusicPlayer::Impl::silence(std::uint16_t channels, TimePoint due) {
    namespace sm = musiclib::short_message;
    constexpr std::uint32_t kAllSoundOff = 120, kAllNotesOff = 123, kExpression = 11;
    std::vector<std::uint32_t> messages;
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        if ((channels >> channel & 1) == 0) continue;
        for (const std::uint32_t message : {sm::make(sm::kControlChange, kAllSoundOff), sm::make(sm::kControlChange, kAllNotesOff),
                                            sm::make(sm::kControlChange, kExpression, 127)}) {
            messages.push_back(message | channel);
        }
    }
    send(messages, due);
}

void MusicPlayer::Impl::beginOutgoingFade(TimePoint at, std::chrono::milliseconds over) {
    // A fade of the old tune left from an earlier change ends at once.
    if (outgoing.channels != 0) silence(outgoing.channels, at);
    outgoing = {channelsPlayed, at, expression, over, 0, std::lround(127 * expression)};
    channelsPlayed = 0;
    publishChannels();
    movedChannel.fill(-1);
    movingChannels = true;
}

TimePoint MusicPlayer::Impl::nextOutgoingStep() const {
    return std::min(outgoing.start + kFadeRampStep * (outgoing.stepsSent + 1), outgoing.start + outgoing.over);
}

void MusicPlayer::Impl::outgoingStep(TimePoint due) {
    ++outgoing.stepsSent;
    const double done = outgoing.over.count() == 0
                            ? 1.0
                            : std::min(1.0, std::chrono::duration<double>(due - outgoing.start) /
                                                std::chrono::duration<double>(outgoing.over));
    if (done >= 1.0) {
        silence(outgoing.channels, due);
        outgoing.channels = 0;
        publishChannels();
        return;
    }
    const double share = outgoing.from * (1.0 - done);
    // Only what a listener can hear changing is sent: one value of 127.
    if (const long value = std::lround(127 * share); value != outgoing.valueSent) {
        sendExpression(share, due, outgoing.channels);
        outgoing.valueSent = value;
    }
}

std::uint32_t MusicPlayer::Impl::movedAwayFromOutgoing(std::uint32_t shortMessage) {
    namespace sm = musiclib::short_message;
    const std::uint8_t status = sm::status(shortMessage);
    if (shortMessage == musiclib::kRest || status < 0x80 || status >= 0xF0) return shortMessage;
    const int channel = sm::channel(status);
    if (movedChannel[channel] < 0) {
        int to = channel;
        // GM's percussion is on its channel alone; the others go to a free
        // one from the top, where scores seldom reach.
        if (channel != 9 && (outgoing.channels >> channel & 1) != 0) {
            for (int free = 15; free >= 0; --free) {
                const bool taken = free == 9 || (outgoing.channels >> free & 1) != 0 ||
                                   (channelsOfEffects.load() >> free & 1) != 0 ||
                                   std::find(movedChannel.begin(), movedChannel.end(), free) != movedChannel.end();
                if (!taken) {
                    to = free;
                    break;
                }
            }
        }
        movedChannel[channel] = static_cast<std::int8_t>(to);
    }
    return (shortMessage & ~std::uint32_t{0x0F}) | static_cast<std::uint32_t>(movedChannel[channel]);
}

void MusicPlayer::Impl::sendExpression(double share, TimePoint due, std::uint16_t channels) {
    namespace sm = musiclib::short_message;
    constexpr std::uint32_t kExpression = 11;
    const auto value = static_cast<std::uint32_t>(std::lround(127 * std::clamp(share, 0.0, 1.0)));
    std::vector<std::uint32_t> messages;
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        if ((channels >> channel & 1) != 0) messages.push_back(sm::make(sm::kControlChange | channel, kExpression, value));
    }
    send(messages, due);
}

void MusicPlayer::Impl::sendChannelVolume(std::uint32_t value, TimePoint due, std::uint16_t channels) {
    namespace sm = musiclib::short_message;
    constexpr std::uint32_t kChannelVolume = 7;
    std::vector<std::uint32_t> messages;
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        if ((channels >> channel & 1) != 0) messages.push_back(sm::make(sm::kControlChange | channel, kChannelVolume, value));
    }
    send(messages, due);
}

void MusicPlayer::Impl::followLevel(TimePoint now) {
    const std::uint32_t wanted = musiclib::channelVolumeFor(levelDecibels.load() + musiclib::masterLevelDecibels());
    if (wanted == channelVolumeSent) return;
    sendChannelVolume(wanted, now, channelsPlayed);
    channelVolumeSent = wanted;
}

void MusicPlayer::Impl::beginFade(const musiclib::FadeRequest& request, TimePoint now) {
    fade = {now, request.from.value_or(expression), std::clamp(request.to, 0.0, 1.0),
            std::max(request.over, std::chrono::milliseconds(0)), request.then, 0, true};
    if (fade.from != expression) {
        expression = fade.from;
        sendExpression(expression, now, channelsPlayed);
    }
}

TimePoint MusicPlayer::Impl::nextFadeStep() const {
    // Every kFadeRampStep, and the last exactly where the fade ends.
    return std::min(fade.start + kFadeRampStep * (fade.stepsSent + 1), fade.start + fade.over);
}

bool MusicPlayer::Impl::fadeStep(TimePoint due) {
    ++fade.stepsSent;
    const double done = fade.over.count() == 0 ? 1.0
                                                : std::min(1.0, std::chrono::duration<double>(due - fade.start) /
                                                                    std::chrono::duration<double>(fade.over));
    const double share = fade.from + (fade.to - fade.from) * done;
    // Only what a listener can hear changing is sent: one value of 127.
    if (std::lround(127 * share) != std::lround(127 * expression) || done >= 1.0) sendExpression(share, due, channelsPlayed);
    expression = share;
    if (done < 1.0) return true;
    fade.active = false;
    if (fade.then == musiclib::FadeRequest::Then::pause) {
        control.pause();
    } else if (fade.then == musiclib::FadeRequest::Then::stop) {
        silence(static_cast<std::uint16_t>(channelsPlayed | outgoing.channels), due);
        outgoing.channels = 0;
        publishChannels();
        expression = 1.0;
        player.stopRequested = true;
        return false;
    }
    return true;
}

void MusicPlayer::Impl::reportProblems(std::string_view voice, std::size_t line,
                                       const musiclib::VoiceInterpreter& interpreter) {
    if (interpreter.problemCount() == 0) return;
    {
        std::lock_guard<std::mutex> guard(reportedLock);
        // Made at the first problem: most players never meet one.
        if (!reportedVoices) reportedVoices = std::make_unique<musiclib::ReportedVoices>();
        if (!reportedVoices->add(line, voice)) return;  // reported on an earlier pass
    }
    // In the words a read score's problems are told in; the columns are the voice's own.
    auto tell = [&](std::size_t column, musiclib::ProblemWords words) {
        const musiclib::ScoreProblem problem{words.severity, line, column, std::move(words.message),
                                          std::move(words.hint)};
        musiclib::reportMessage(problem.severity, musiclib::Topic::score, musiclib::formatScoreProblem({}, problem, voice));
    };
    for (const musiclib::Problem& problem : interpreter.problems()) {
        tell(problem.column, musiclib::describeVoiceProblem(problem, voice, voice.substr(problem.column - 1, 1), false));
    }
    if (interpreter.problemCount() > interpreter.problems().size()) {
        tell(interpreter.firstUnkeptColumn(),
             musiclib::describeMoreVoiceProblems(interpreter.problemCount() - interpreter.problems().size()));
    }
}

void MusicPlayer::Impl::send(const std::vector<std::uint32_t>& shortMessages, TimePoint due) {
    send(shortMessages, due, timeline.load());
}

void MusicPlayer::Impl::send(const std::vector<std::uint32_t>& shortMessages, TimePoint due, musiclib::Timeline of) {
    const musiclib::OutputSlot::Hold out = player.midiOut.hold();
    // An output whose send threw is said once, then skipped; a new one in the slot is tried.
    if (!out.output || failedFilling.load() == out.filling) return;
    auto failed = [&](const std::string& why) {
        if (failedFilling.exchange(out.filling) != out.filling) {
            musiclib::reportMessage(musiclib::Severity::error, musiclib::Topic::output, "the MIDI output " + out.output->name() + " failed" + musiclib::printable(why) +
                                 "; playing on silently");
        }
    };
    try {
        if (timedBySystemClock) {
            if (auto* placer = dynamic_cast<musiclib::SendsOnTimelines*>(out.output.get())) {
                for (const std::uint32_t shortMessage : shortMessages) placer->sendAt(of, due, shortMessage);
                return;
            }
            for (const std::uint32_t shortMessage : shortMessages) out.output->sendAt(due, shortMessage);
        } else {
            for (const std::uint32_t shortMessage : shortMessages) out.output->send(shortMessage);
        }
    } catch (const std::exception& error) {
        failed(std::string(" (") + error.what() + ")");
    } catch (...) {
        failed("");
    }
}

MusicPlayer::PassEnd MusicPlayer::Impl::playPass(const std::vector<std::string>& lines, bool numberedLines,
                                                 std::optional<TimePoint> start,
                                                 const musiclib::ReportedVoices* reported, musiclib::PassStart from) {
    musiclib::PassSchedule schedule(lines, from, musiclib::KeyTables{player.naturalKeys, player.sharpKeys});
    // What was told at reading holds only for the tables it was read with.
    const bool toldAtReading = reported != nullptr && sameTables(player.naturalKeys, player.sharpKeys);
    schedule.onVoiceEnd([&](std::size_t line, const musiclib::VoiceInterpreter& voice) {
        if (toldAtReading && voice.problemCount() > 0 && reported->contains(line + 1, lines[line])) return;
        // Lines are counted from 1, as in the file: line 0 of a list is the
        // rest of the file's first line.
        reportProblems(lines[line], numberedLines ? line + 1 : 0, voice);
    });
    // The score's #tempo, from the paragraph of the last step sent on; 0: the list's speed.
    std::int32_t scoreSpeed = 0;
    auto speedNow = [&] { return scoreSpeed > 0 ? scoreSpeed : player.speed.load(); };
    // Started afresh, the music's notes need not keep their spacing with
    // what it played before.
    if (!start) timeline = musiclib::newTimeline();
    Anchor anchor{start ? *start : clock->now(), 0, speedNow(), tempo.load()};
    // The pass's milliseconds in the score, before the anchor's tick.
    double scoreMilliseconds = 0;
    std::int64_t reached = 0;        // the tick of the last step boundary
    std::int64_t soundingUntil = 0;  // every step sent so far has ended here
    // Each voice's last step, to sound again after a pause while it lasts.
    struct Sounding {
        std::vector<std::uint32_t> shortMessages;
        std::int64_t until = 0;
        int volumePercent = 100;
    } sounding[musiclib::kMostVoices];
    const std::uint64_t pass = ++passesBegun;
    std::size_t paragraph = 0;
    // Where a change of tune cut this pass; told to the loop through
    // `switchedAt` only then, so that players of single voices on threads of
    // their own share nothing of it.
    std::optional<TimePoint> cutAt;
    // The channels stay moved for a pass that begins while the old tune still fades.
    if (movingChannels && outgoing.channels == 0) movingChannels = false;
    // The timeline's beats and bars. Beats are told between the steps too
    // only to a follower; without one the pass waits for its steps alone.
    const std::function<void(const musiclib::Beat&)> follower = timelineFollower;
    int bar = 0;
    std::int64_t paragraphStart = 0;
    std::int64_t nextBeat = 0;  // the next beat tick not yet told
    auto publish = [&](std::int64_t waitingFor, bool frozen, double played) {
        control.publish({pass, static_cast<int>(paragraph), anchor.time, played,
                         anchor.played + anchor.millisecondsTo(waitingFor), frozen, anchor.tick, anchor.played,
                         anchor.millisecondsTo(anchor.tick + 1), paragraphStart, bar});
    };
    auto tell = [&](std::int64_t tick, bool isBeat, bool startsBar, bool startsParagraph) {
        musiclib::Beat beat;
        beat.pass = static_cast<int>(std::min<std::uint64_t>(pass, INT_MAX));
        beat.paragraph = static_cast<int>(paragraph);
        beat.beat = 1 + static_cast<int>((tick - paragraphStart) / musiclib::kTicksPerBeat);
        beat.bar = bar;
        beat.isBeat = isBeat;
        beat.startsBar = startsBar;
        beat.startsParagraph = startsParagraph;
        beat.milliseconds = anchor.played + anchor.millisecondsTo(tick);
        follower(beat);
    };
    // A new tempo counts from the last step boundary on; what has sounded
    // keeps its time.
    auto followTempo = [&] {
        const std::int32_t now = speedNow();
        const double factor = tempo.load();
        if (now != anchor.speed || factor != anchor.tempo) {
            scoreMilliseconds += musiclib::ticksToMilliseconds(anchor.speed, reached - anchor.tick);
            anchor = {anchor.at(reached), reached, now, factor, anchor.played + anchor.millisecondsTo(reached)};
        }
    };
    // Until tick `tick` on the timeline. A pause on the way holds the
    // timeline: the anchor moves later by the time it lasted. False when the
    // pass must end now: a stop now, or a stop while paused.
    auto waitFor = [&](std::int64_t tick) {
        while (true) {
            if (control.stopNowRequested()) {
                quickFade(clock->now());
                return false;
            }
            if (control.paused()) {
                const TimePoint pausedAt = clock->now();
                const double played = std::clamp(anchor.played + millisecondsBetween(anchor.time, pausedAt),
                                                  anchor.played, anchor.played + anchor.millisecondsTo(tick));
                publish(tick, true, played);
                quickFade(pausedAt);
                if (!control.waitWhilePaused(player.stopRequested)) return false;
                const TimePoint resumedAt = clock->now();
                // A fade in asked with the resume begins before the notes sound again.
                if (const std::optional<musiclib::FadeRequest> request = control.takeFade()) {
                    beginFade(*request, resumedAt);
                }
                anchor.time = later(anchor.time, millisecondsBetween(pausedAt, resumedAt));
                const int velocity = volumeNow.load();
                for (const Sounding& voice : sounding) {
                    if (anchor.at(voice.until) <= resumedAt) continue;
                    std::vector<std::uint32_t> notes;
                    for (const std::uint32_t shortMessage : voice.shortMessages) {
                        if (shortMessage != 0) {
                            notes.push_back(velocity >= 0
                                                ? withVelocity(shortMessage, velocity * voice.volumePercent / 100)
                                                : shortMessage);
                        }
                    }
                    send(notes, resumedAt);
                }
                continue;
            }
            // Taken before the look at the requests above is repeated, so a
            // request made after it stops this token.
            const std::stop_token wake = control.wakeToken();
            if (control.stopNowRequested() || control.paused()) continue;
            if (switchAt.load() == static_cast<int>(musiclib::Boundary::Now)) {
                cutAt = clock->now();
                return false;
            }
            followLevel(clock->now());
            if (const std::optional<musiclib::FadeRequest> request = control.takeFade()) beginFade(*request, clock->now());
            if (fade.active && clock->now() >= nextFadeStep()) {
                if (!fadeStep(nextFadeStep())) return false;
                continue;
            }
            if (outgoing.channels != 0 && clock->now() >= nextOutgoingStep()) {
                outgoingStep(nextOutgoingStep());
                continue;
            }
            publish(tick, false, anchor.played);
            const TimePoint deadline = anchor.at(tick);
            // A clock may wake early; the deadline is what counts.
            if (clock->now() >= deadline) return true;
            TimePoint wakeAt = fade.active ? std::min(deadline, nextFadeStep()) : deadline;
            if (outgoing.channels != 0) wakeAt = std::min(wakeAt, nextOutgoingStep());
            clock->interruptibleSleepUntil(wakeAt, musiclib::interruptFrom(wake));
        }
    };
    // The follower's beats before `tick`, each on its time. False when the
    // pass must end now.
    auto tellBeatsBefore = [&](std::int64_t tick) {
        while (follower && (followBeats.load() || switchAt.load() == static_cast<int>(musiclib::Boundary::Beat)) &&
               paragraph > 0 && nextBeat < tick && !player.stopRequested.load()) {
            followTempo();
            // A follower that came in the middle of a long step hears from the next beat on.
            if (anchor.at(nextBeat) + kLatenessBeforeReanchoring < clock->now()) {
                nextBeat += musiclib::kTicksPerBeat;
                continue;
            }
            if (!waitFor(nextBeat)) return false;
            if (player.stopRequested.load()) break;
            reached = nextBeat;
            if (switchAt.load() == static_cast<int>(musiclib::Boundary::Beat)) {
                cutAt = anchor.at(nextBeat);
                return false;
            }
            tell(nextBeat, true, false, false);
            nextBeat += musiclib::kTicksPerBeat;
        }
        return true;
    };
    musiclib::TimedStep step;
    std::vector<musiclib::TimedStep> stepsHere;  // those of one tick; its room kept for the next
    bool endsNow = false;
    while (const std::optional<std::int64_t> tick = schedule.nextTick()) {
        // A stop is seen before the next step; the sounding steps finish.
        if (player.stopRequested.load()) break;
        if (!tellBeatsBefore(*tick)) {
            endsNow = true;
            break;
        }
        if (player.stopRequested.load()) break;
        followTempo();
        if (!waitFor(*tick)) {
            endsNow = true;
            break;
        }
        if (player.stopRequested.load()) break;
        const TimePoint deadline = anchor.at(*tick);
        if (const auto late = clock->now() - deadline; late > kLatenessBeforeReanchoring) {
            anchor.time = later(anchor.time, std::chrono::duration<double, std::milli>(late).count());
        }
        reached = *tick;
        const int velocity = volumeNow.load();
        // The steps that start here, all of them, so that a boundary here is
        // known before any of them is sent.
        const std::size_t paragraphBefore = paragraph;
        const std::size_t paragraphHere = schedule.paragraphsBegun();
        bool barLine = false;
        stepsHere.clear();
        while (schedule.nextTick() == tick && schedule.next(step, player.volume.load())) {
            barLine = barLine || step.barLine;
            stepsHere.push_back(std::move(step));
        }
        const bool paragraphStarts = schedule.paragraphsBegun() != paragraphHere;
        if (const int boundary = switchAt.load(); boundary >= 0) {
            const bool beatHere = paragraphStarts || (*tick - paragraphStart) % musiclib::kTicksPerBeat == 0;
            if ((boundary == static_cast<int>(musiclib::Boundary::Beat) && beatHere) ||
                (boundary == static_cast<int>(musiclib::Boundary::Bar) && (barLine || paragraphStarts)) ||
                (boundary == static_cast<int>(musiclib::Boundary::Paragraph) && paragraphStarts)) {
                cutAt = anchor.at(*tick);
                endsNow = true;
                break;
            }
        }
        for (musiclib::TimedStep& step : stepsHere) {
            if (movingChannels) {
                for (std::uint32_t& shortMessage : step.messages) shortMessage = movedAwayFromOutgoing(shortMessage);
            }
            if (velocity >= 0) {
                for (std::uint32_t& shortMessage : step.messages) {
                    shortMessage = withVelocity(shortMessage, velocity * step.volumePercent / 100);
                }
            }
            paragraph = schedule.paragraphsBegun();
            scoreSpeed = step.speed;
            std::uint16_t channels = 0;
            for (const std::uint32_t shortMessage : step.messages) {
                if (shortMessage != musiclib::kRest) {
                    channels |= static_cast<std::uint16_t>(1u << musiclib::short_message::channel(
                                                               musiclib::short_message::status(shortMessage)));
                }
            }
            // A channel that joins while a fade holds the others down joins at their level.
            if (const auto joining = static_cast<std::uint16_t>(channels & ~channelsPlayed); joining != 0) {
                channelsPlayed |= joining;
                publishChannels();
                if (expression != 1.0) sendExpression(expression, anchor.at(step.tick), joining);
                if (channelVolumeSent != musiclib::kFullChannelVolume) {
                    sendChannelVolume(channelVolumeSent, anchor.at(step.tick), joining);
                }
            }
            send(step.messages, anchor.at(step.tick));
            soundingUntil = std::max(soundingUntil, step.tick + step.length);
            Sounding& voice = sounding[step.voice];
            voice.shortMessages = step.messages;
            voice.until = step.tick + step.length;
            voice.volumePercent = step.volumePercent;
        }
        const bool startsParagraph = paragraph != paragraphBefore;
        if (startsParagraph) {
            paragraphStart = schedule.paragraphStartTick();
            nextBeat = paragraphStart;
        }
        if (startsParagraph || barLine) ++bar;
        const bool isBeat = *tick == nextBeat || (*tick - paragraphStart) % musiclib::kTicksPerBeat == 0;
        if (isBeat) nextBeat = *tick + musiclib::kTicksPerBeat;
        if (follower && followBeats.load() && (isBeat || barLine || startsParagraph)) {
            publish(*tick, false, anchor.played);  // position() from the callback finds the step's paragraph and bar
            tell(*tick, isBeat, barLine || startsParagraph, startsParagraph);
        }
    }
    if (!endsNow && !player.stopRequested.load() && !tellBeatsBefore(schedule.endTick())) endsNow = true;
    followTempo();
    const std::int64_t end = player.stopRequested.load() ? soundingUntil : schedule.endTick();
    const double milliseconds = scoreMilliseconds + musiclib::ticksToMilliseconds(anchor.speed, end - anchor.tick);
    // Here the pass waits for its last steps to end.
    if (!endsNow && !cutAt && !waitFor(std::max(end, reached))) endsNow = true;
    if (cutAt && switchFadeMilliseconds.load() == 0) {
        // A change of tune cuts this one on the boundary: its notes end there.
        namespace sm = musiclib::short_message;
        std::vector<std::uint32_t> ends;
        for (const Sounding& voice : sounding) {
            for (const std::uint32_t shortMessage : voice.shortMessages) {
                if (sm::kind(sm::status(shortMessage)) == sm::kNoteOn && sm::data2(shortMessage) > 0) {
                    ends.push_back(sm::make(sm::kNoteOff | sm::channel(sm::status(shortMessage)), sm::data1(shortMessage)));
                }
            }
        }
        send(ends, *cutAt);
    }
    if (cutAt) {
        switchedAt = cutAt;
        const double at = anchor.played + std::max(0.0, millisecondsBetween(anchor.time, *cutAt));
        publish(reached, true, at);
        return {*cutAt, at};
    }
    if (endsNow) {
        const TimePoint now = clock->now();
        publish(reached, true, anchor.played + std::max(0.0, millisecondsBetween(anchor.time, now)));
        return {now, milliseconds};
    }
    const TimePoint endTime = anchor.at(std::max(end, reached));
    publish(std::max(end, reached), true, anchor.played + anchor.millisecondsTo(std::max(end, reached)));
    return {endTime, milliseconds};
}

void MusicPlayer::Impl::finishVoices(int count) {
    std::lock_guard<std::mutex> guard(player.finishedLock);
    player.finishedVoices += count;
    // Notified under the lock: once the waiter sees the count, this thread no
    // longer touches the player.
    voiceFinished.notify_all();
}

void MusicPlayer::Impl::playOnVoiceThread(const std::function<void()>& pass) {
    {
        std::lock_guard<std::mutex> guard(player.finishedLock);
        player.finishedVoices = 0;
    }
    // Both voices play from one thread, on one timeline, so they cannot drift
    // apart; the thread is the player's own, prepared for timing.
    auto voices = [&] {
        const musiclib::MessageRoute reportsTo(messageRoute);
        const musiclib::platform::VoiceThreadTiming timing;
        pass();
        finishVoices(2);
    };
    std::thread thread;
    try {
        thread = std::thread(voices);
    } catch (const std::system_error& error) {
        musiclib::reportMessage(musiclib::Severity::warning, musiclib::Topic::player, std::string("cannot start a voice thread (") + error.what() +
                             "); the voices play on the calling thread");
        pass();
        finishVoices(2);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(player.finishedLock);
        voiceFinished.wait(lock, [this] { return player.finishedVoices > 1; });
    }
    thread.join();
}

void MusicPlayer::play_single(std::string voice) {
    const musiclib::MessageRoute reportsTo(impl->messageRoute);
    const std::vector<std::string> lines{std::move(voice)};
    impl->playPass(lines, false, std::nullopt);
    impl->finishVoices(1);
}

void MusicPlayer::play(std::string first, std::string second) {
    const musiclib::MessageRoute reportsTo(impl->messageRoute);
    const std::vector<std::string> lines{std::move(first), std::move(second)};
    impl->playOnVoiceThread([&] { impl->playPass(lines, false, std::nullopt); });
}

void MusicPlayer::playList(MusicList& list) {
    const musiclib::MessageRoute reportsTo(impl->messageRoute);
    std::vector<std::string> lines;
    impl->clearStopRequests();
    impl->playOnVoiceThread([&] { impl->playListFrom(list, std::nullopt, lines); });
}

MusicPlayer::PassEnd MusicPlayer::playListPass(const MusicList& list, std::optional<TimePoint> start,
                                               musiclib::PassStart from) {
    const musiclib::MessageRoute reportsTo(impl->messageRoute);
    return impl->playListFrom(list, start, impl->passLines, from);
}

MusicPlayer::PassEnd MusicPlayer::Impl::playListFrom(const MusicList& list, std::optional<TimePoint> start,
                                                     std::vector<std::string>& lines, musiclib::PassStart from) {
    // The pass plays a copy, so the program may change the list meanwhile.
    std::int32_t listSpeed = 0;
    list.copyIfChanged(listSpeed, lines);
    const std::shared_ptr<const musiclib::ReportedVoices> reported = list.voicesReportedWhenRead();
    player.speed = listSpeed;
    return playPass(lines, true, start, reported.get(), from);
}
