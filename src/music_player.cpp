#include <algorithm>
#include <cstdio>
#include <functional>

#include "music.h"
#include "platform/platform.h"

namespace {

// A deadline this far ahead is as good as never and still fits the clock.
constexpr double kLongestWaitMilliseconds = 1e12;

std::string printable(std::string_view voice) {
    constexpr std::size_t kShown = 60;
    std::string shown;
    for (std::size_t i = 0; i < voice.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(voice[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    if (voice.size() > kShown) shown += "...";
    return shown;
}

std::string describe(char character) {
    const auto c = static_cast<unsigned char>(character);
    char text[16];
    if (c >= 0x21 && c < 0x7F) {
        std::snprintf(text, sizeof text, "'%c'", c);
    } else {
        std::snprintf(text, sizeof text, "byte 0x%02X", c);
    }
    return text;
}

}  // namespace

MusicPlayer::MusicPlayer() : MusicPlayer(music::openConfiguredOutput()) {}

MusicPlayer::MusicPlayer(std::unique_ptr<music::MidiOutput> output, std::shared_ptr<music::Clock> clock)
    : midiOut(std::move(output)), clock(clock ? std::move(clock) : music::systemClock()) {}

MusicPlayer::~MusicPlayer() { midiOut.reset(); }

void MusicPlayer::setVolume(int newVolume) {
    // A velocity past 127 would spill into the next byte of the message.
    const int velocity = std::clamp(newVolume, 0, 127);
    if (velocity != newVolume && !volumeClampReported.exchange(true)) {
        music::reportMessage("volume " + std::to_string(newVolume) + " is outside MIDI's 0..127; " +
                             std::to_string(velocity) + " is used");
    }
    volume = velocity;
}

void MusicPlayer::waitForTick(music::Clock::TimePoint start, std::int64_t tick) {
    for (;;) {
        // Measured from the voice's start, so lateness never adds up.
        const double target =
            std::min(music::ticksToMilliseconds(speed.load(), tick), kLongestWaitMilliseconds);
        const auto deadline =
            start + std::chrono::duration_cast<music::Clock::TimePoint::duration>(
                        std::chrono::duration<double, std::milli>(target));
        if (clock->now() >= deadline) return;
        // After the wake the target is computed again from `speed` as it is then.
        clock->sleepUntil(deadline);
    }
}

void MusicPlayer::reportProblems(std::string_view voice, std::size_t line,
                                 const music::VoiceInterpreter& interpreter) {
    if (interpreter.problemCount() == 0) return;
    const std::size_t key = std::hash<std::string_view>{}(voice) ^ (line * 0x9E3779B97F4A7C15ull);
    {
        std::lock_guard<std::mutex> guard(reportedLock);
        if (!reportedVoices.insert(key).second) return;  // reported on an earlier pass
    }
    const std::string where = line > 0 ? "line " + std::to_string(line) + ", " : std::string();
    for (const music::Problem& problem : interpreter.problems()) {
        music::reportMessage(where + "column " + std::to_string(problem.column) + ": " +
                             describe(problem.character) + " fails " + std::string(problem.condition) +
                             " and is skipped, in voice \"" + printable(voice) + "\"");
    }
    if (interpreter.problemCount() > interpreter.problems().size()) {
        music::reportMessage(where + "column " + std::to_string(interpreter.firstUnkeptColumn()) + " on: " +
                             std::to_string(interpreter.problemCount() - interpreter.problems().size()) +
                             " more problems, skipped too, in voice \"" + printable(voice) + "\"");
    }
}

void MusicPlayer::send(const std::vector<std::uint32_t>& messages) {
    if (!midiOut || outputFailed.load()) return;
    try {
        for (const std::uint32_t message : messages) midiOut->send(message);
    } catch (const std::exception& error) {
        if (!outputFailed.exchange(true)) {
            music::reportMessage("the MIDI output " + midiOut->name() + " failed (" + error.what() +
                                 "); playing on silently");
        }
    } catch (...) {
        if (!outputFailed.exchange(true)) {
            music::reportMessage("the MIDI output " + midiOut->name() + " failed; playing on silently");
        }
    }
}

double MusicPlayer::playVoice(std::string_view voice, std::size_t line) {
    const auto start = clock->now();
    music::VoiceInterpreter interpreter(voice, volume.load(),
                                        music::KeyTables{naturalKeys, sharpKeys});
    music::Step step;
    // A stop is seen before the next step is read; the sounding step finishes.
    while (!stopping() && interpreter.next(step)) {
        send(step.messages);
        waitForTick(start, step.startTick + step.length);
    }
    reportProblems(voice, line, interpreter);
    return music::ticksToMilliseconds(speed.load(), interpreter.elapsedTicks());
}

void MusicPlayer::finishVoice(double milliseconds) {
    std::lock_guard<std::mutex> guard(finishedLock);
    paragraphMilliseconds = std::max(paragraphMilliseconds, milliseconds);
    ++finishedVoices;
    // Notified under the lock: once the waiter sees the count, this thread no
    // longer touches the player.
    voiceFinished.notify_all();
}

void MusicPlayer::play_single(std::string voice) { finishVoice(playVoice(voice, 0)); }

void MusicPlayer::playParagraph(std::string_view first, std::size_t firstLine, std::string_view second,
                                std::size_t secondLine) {
    {
        std::lock_guard<std::mutex> guard(finishedLock);
        finishedVoices = 0;
        paragraphMilliseconds = 0;
    }
    auto voiceThread = [this](std::string_view voice, std::size_t line) {
        music::platform::prepareVoiceThread();
        finishVoice(playVoice(voice, line));
    };
    // The voices are joined rather than detached: the wait on the counter
    // already ends only after both have finished, and joining leaves no
    // thread behind that could outlive the player.
    std::thread threads[2];
    const std::string_view voices[2] = {first, second};
    const std::size_t voiceLines[2] = {firstLine, secondLine};
    for (int i = 0; i < 2; ++i) {
        try {
            threads[i] = std::thread(voiceThread, voices[i], voiceLines[i]);
        } catch (const std::system_error& error) {
            music::reportMessage(std::string("cannot start a voice thread (") + error.what() +
                                 "); the voice is skipped");
            finishVoice(0);
        }
    }
    {
        std::unique_lock<std::mutex> lock(finishedLock);
        voiceFinished.wait(lock, [this] { return finishedVoices > 1; });
    }
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

void MusicPlayer::play(std::string first, std::string second) { playParagraph(first, 0, second, 0); }

void MusicPlayer::playList(MusicList& list) {
    speed = list.speed;
    stopRequested = false;
    double total = 0;
    std::size_t i = 0;
    while (!stopping()) {
        const std::optional<music::Paragraph> paragraph = music::nextParagraph(list.lines, i);
        if (!paragraph) break;
        const std::string_view second =
            paragraph->second ? std::string_view(list.lines[*paragraph->second]) : std::string_view();
        // Lines are counted from 1, as in the file: line 0 of the list is the
        // rest of the file's first line.
        playParagraph(list.lines[paragraph->first], paragraph->first + 1, second,
                      paragraph->second ? *paragraph->second + 1 : 0);
        {
            std::lock_guard<std::mutex> guard(finishedLock);
            total += paragraphMilliseconds;
        }
        i = paragraph->next;
    }
    listMilliseconds = total;
}
