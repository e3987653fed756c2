#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "message_route.h"
#include "music.h"
#include "music/configuration.h"
#include "music/pass_schedule.h"
#include "platform/platform.h"
#include "printable_text.h"
#include "problem_words.h"
#include "reported_voices.h"

namespace {

// A deadline this far ahead is as good as never and still fits the clock.
constexpr double kLongestWaitMilliseconds = 1e12;

// Later than this, the music does not hurry to catch up (a stopped process,
// a suspended laptop): the rest of the timeline moves later by the delay, so
// the next step sounds now and the tempo stays the score's.
constexpr auto kLatenessBeforeReanchoring = std::chrono::milliseconds(30);

using TimePoint = music::Clock::TimePoint;

// `ms` after `time`, saturating at a deadline that is as good as never.
TimePoint later(TimePoint time, double ms) {
    const double bounded = std::clamp(ms, 0.0, kLongestWaitMilliseconds);
    const auto by = std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double, std::milli>(bounded));
    if (time > TimePoint::max() - by) return TimePoint::max();
    return time + by;
}

// Where a pass's ticks fall on the clock: tick `tick` at `time`, and from
// there a tick lasts `speed` / 32 ms. Every deadline is measured from it, so
// lateness never adds up; it moves only for a tempo change or a stall.
struct Anchor {
    TimePoint time;
    std::int64_t tick;
    std::int32_t speed;
    TimePoint at(std::int64_t t) const { return later(time, music::ticksToMilliseconds(speed, t - tick)); }
};

std::string printable(std::string_view voice) { return music::printableText(voice, 60); }

bool sameTables(const music::KeyTable& natural, const music::KeyTable& sharp) {
    return natural == music::kNaturalKeys && sharp == music::kSharpKeys;
}

}  // namespace

MusicPlayer::MusicPlayer() : MusicPlayer(music::configurationFromEnvironment()) {}

MusicPlayer::MusicPlayer(const music::Configuration& configuration)
    : clock(configuration.clock ? configuration.clock : music::systemClock()),
      timedBySystemClock(clock == music::systemClock()),
      messageRoute(music::shareMessageHandler(configuration.messageHandler)) {
    const music::MessageRoute reportsTo(messageRoute);
    midiOut = music::openOutput(configuration);
}

MusicPlayer::MusicPlayer(std::unique_ptr<music::MidiOutput> output, std::shared_ptr<music::Clock> clock)
    : midiOut(std::move(output)),
      clock(clock ? std::move(clock) : music::systemClock()),
      timedBySystemClock(this->clock == music::systemClock()) {}

MusicPlayer::~MusicPlayer() {
    const music::MessageRoute reportsTo(messageRoute);
    midiOut.reset();
}

void MusicPlayer::setVolume(int newVolume) {
    const music::MessageRoute reportsTo(messageRoute);
    // A velocity past 127 would spill into the next byte of the message.
    const int velocity = std::clamp(newVolume, 0, 127);
    if (velocity != newVolume && !volumeClampReported.exchange(true)) {
        music::reportMessage("volume " + std::to_string(newVolume) + " is outside MIDI's 0..127; " +
                             std::to_string(velocity) + " is used");
    }
    volume = velocity;
}

void MusicPlayer::sleepUntil(TimePoint deadline) {
    // A clock may wake early; the deadline is what counts.
    while (clock->now() < deadline) clock->sleepUntil(deadline);
}

void MusicPlayer::reportProblems(std::string_view voice, std::size_t line,
                                 const music::VoiceInterpreter& interpreter) {
    if (interpreter.problemCount() == 0) return;
    const std::size_t key = std::hash<std::string_view>{}(voice) ^ (line * 0x9E3779B97F4A7C15ull);
    {
        std::lock_guard<std::mutex> guard(reportedLock);
        if (!reportedVoices.insert(key).second) return;  // reported on an earlier pass
    }
    // The words a read score's problems are told in; the column is the voice's own.
    const std::string where = line > 0 ? "line " + std::to_string(line) + ", " : std::string();
    const std::string inVoice = " (in voice \"" + printable(voice) + "\")";
    auto tell = [&](std::size_t column, const music::ProblemWords& words) {
        music::reportMessage(where + "column " + std::to_string(column) + ": " +
                             std::string(music::severityName(words.severity)) + ": " + words.message + "; " +
                             words.hint + inVoice);
    };
    const music::KeyTables tables{naturalKeys, sharpKeys};
    for (const music::Problem& problem : interpreter.problems()) {
        tell(problem.column, music::describeVoiceProblem(problem, voice, voice.substr(problem.column - 1, 1), false, tables));
    }
    if (interpreter.problemCount() > interpreter.problems().size()) {
        tell(interpreter.firstUnkeptColumn(),
             music::describeMoreVoiceProblems(interpreter.problemCount() - interpreter.problems().size()));
    }
}

void MusicPlayer::send(const std::vector<std::uint32_t>& messages, TimePoint due) {
    const music::OutputSlot::Hold out = midiOut.hold();
    // An output whose send threw is said once, then skipped; a new one in the slot is tried.
    if (!out.output || failedFilling.load() == out.filling) return;
    auto failed = [&](const std::string& why) {
        if (failedFilling.exchange(out.filling) != out.filling) {
            music::reportMessage("the MIDI output " + out.output->name() + " failed" + why + "; playing on silently");
        }
    };
    try {
        if (timedBySystemClock) {
            for (const std::uint32_t message : messages) out.output->sendAt(due, message);
        } else {
            for (const std::uint32_t message : messages) out.output->send(message);
        }
    } catch (const std::exception& error) {
        failed(std::string(" (") + error.what() + ")");
    } catch (...) {
        failed("");
    }
}

MusicPlayer::PassEnd MusicPlayer::playPass(const std::vector<std::string>& lines, bool numberedLines,
                                           std::optional<TimePoint> start, const music::ReportedVoices* reported) {
    music::PassSchedule schedule(lines, music::KeyTables{naturalKeys, sharpKeys});
    // What was told at reading holds only for the tables it was read with.
    const bool toldAtReading = reported != nullptr && sameTables(naturalKeys, sharpKeys);
    schedule.onVoiceEnd([&](std::size_t line, const music::VoiceInterpreter& voice) {
        if (toldAtReading && voice.problemCount() > 0 && reported->contains(line, lines[line])) return;
        // Lines are counted from 1, as in the file: line 0 of a list is the
        // rest of the file's first line.
        reportProblems(lines[line], numberedLines ? line + 1 : 0, voice);
    });
    Anchor anchor{start ? *start : clock->now(), 0, speed.load()};
    std::int64_t reached = 0;        // the tick of the last step boundary
    std::int64_t soundingUntil = 0;  // every step sent so far has ended here
    // A new tempo counts from the last step boundary on; what has sounded
    // keeps its time.
    auto followTempo = [&] {
        if (const std::int32_t now = speed.load(); now != anchor.speed) anchor = {anchor.at(reached), reached, now};
    };
    music::TimedStep step;
    while (const std::optional<std::int64_t> tick = schedule.nextTick()) {
        // A stop is seen before the next step; the sounding steps finish.
        if (stopRequested.load()) break;
        followTempo();
        const TimePoint deadline = anchor.at(*tick);
        sleepUntil(deadline);
        if (stopRequested.load()) break;
        if (const auto late = clock->now() - deadline; late > kLatenessBeforeReanchoring) {
            anchor.time = later(anchor.time, std::chrono::duration<double, std::milli>(late).count());
        }
        reached = *tick;
        while (schedule.nextTick() == tick && schedule.next(step, volume.load())) {
            send(step.messages, anchor.at(step.tick));
            soundingUntil = std::max(soundingUntil, step.tick + step.length);
        }
    }
    followTempo();
    const std::int64_t end = stopRequested.load() ? soundingUntil : schedule.endTick();
    const TimePoint endTime = anchor.at(std::max(end, reached));
    sleepUntil(endTime);
    return {endTime, music::ticksToMilliseconds(anchor.speed, end)};
}

void MusicPlayer::finishVoices(int count) {
    std::lock_guard<std::mutex> guard(finishedLock);
    finishedVoices += count;
    // Notified under the lock: once the waiter sees the count, this thread no
    // longer touches the player.
    voiceFinished.notify_all();
}

void MusicPlayer::playOnVoiceThread(const std::function<void()>& pass) {
    {
        std::lock_guard<std::mutex> guard(finishedLock);
        finishedVoices = 0;
    }
    // Both voices play from one thread, on one timeline, so they cannot drift
    // apart; the thread is the player's own, prepared for timing.
    auto voices = [&] {
        const music::MessageRoute reportsTo(messageRoute);
        music::platform::prepareVoiceThread();
        pass();
        finishVoices(2);
    };
    std::thread thread;
    try {
        thread = std::thread(voices);
    } catch (const std::system_error& error) {
        music::reportMessage(std::string("cannot start a voice thread (") + error.what() +
                             "); the voices play on the calling thread");
        pass();
        finishVoices(2);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(finishedLock);
        voiceFinished.wait(lock, [this] { return finishedVoices > 1; });
    }
    thread.join();
}

void MusicPlayer::play_single(std::string voice) {
    const music::MessageRoute reportsTo(messageRoute);
    const std::vector<std::string> lines{std::move(voice)};
    playPass(lines, false, std::nullopt);
    finishVoices(1);
}

void MusicPlayer::play(std::string first, std::string second) {
    const music::MessageRoute reportsTo(messageRoute);
    const std::vector<std::string> lines{std::move(first), std::move(second)};
    playOnVoiceThread([&] { playPass(lines, false, std::nullopt); });
}

void MusicPlayer::playList(MusicList& list) {
    const music::MessageRoute reportsTo(messageRoute);
    std::vector<std::string> lines;
    stopRequested = false;
    playOnVoiceThread([&] { playListFrom(list, std::nullopt, lines); });
}

MusicPlayer::PassEnd MusicPlayer::playListPass(const MusicList& list, std::optional<TimePoint> start) {
    const music::MessageRoute reportsTo(messageRoute);
    return playListFrom(list, start, passLines);
}

MusicPlayer::PassEnd MusicPlayer::playListFrom(const MusicList& list, std::optional<TimePoint> start,
                                               std::vector<std::string>& lines) {
    // The pass plays a copy, so the program may change the list meanwhile.
    std::int32_t listSpeed = 0;
    list.copyIfChanged(listSpeed, lines);
    const std::shared_ptr<const music::ReportedVoices> reported = list.voicesReportedWhenRead();
    speed = listSpeed;
    return playPass(lines, true, start, reported.get());
}
