#pragma once
// MusicPlayer's own state and the steps of playing a pass, kept out of
// music.h so that a program sees the API and not the locks. BGM's loop uses
// them too (through its friendship with the player).

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music.h"
#include "core/reported_voices.h"
#include "outputs/timelines.h"
#include "playback/levels.h"
#include "playback/playback_control.h"

namespace musiclib {
class ReportedVoices;
class VoiceInterpreter;
}  // namespace musiclib

struct MUSIC_HIDDEN MusicPlayer::Impl {
    Impl(MusicPlayer& player, std::shared_ptr<musiclib::Clock> clock,
         std::shared_ptr<const musiclib::MessageHandler> messageRoute);
    ~Impl();

    // Plays one pass of `lines` on the calling thread, its ticks counted from
    // `start` (now, when empty). `numberedLines`: messages name each voice's
    // line in the file. The problems of voices in `reported` were told when
    // the list was read, and are not told again.
    PassEnd playPass(const std::vector<std::string>& lines, bool numberedLines,
                     std::optional<musiclib::Clock::TimePoint> start,
                     const musiclib::ReportedVoices* reported = nullptr,
                     musiclib::PassStart from = musiclib::PassStart::top);
    // A pass of the list, playing a copy of it kept in `lines` (copied again
    // only when the list has changed).
    PassEnd playListFrom(const MusicList& list, std::optional<musiclib::Clock::TimePoint> start,
                         std::vector<std::string>& lines, musiclib::PassStart from = musiclib::PassStart::top);
    // Runs `pass` on a voice thread of the player's own and waits for it.
    void playOnVoiceThread(const std::function<void()>& pass);
    void sleepUntil(musiclib::Clock::TimePoint deadline);
    // Ramps the expression of the channels the music plays on down from
    // `from` on the clock in 30 ms, then silences them and gives the
    // expression back for the next notes: a pause's or a stop now's.
    void quickFade(musiclib::Clock::TimePoint from);
    // The output's own silencing at once, where it has one (the synthesizer).
    void silenceAtOnce(std::uint16_t channels);
    // The program's fades, step by step on the pass's timeline.
    void beginFade(const musiclib::FadeRequest& request, musiclib::Clock::TimePoint now);
    musiclib::Clock::TimePoint nextFadeStep() const;
    // Sends the fade's step due at `due`; false when the fade has ended the music.
    bool fadeStep(musiclib::Clock::TimePoint due);
    void sendExpression(double share, musiclib::Clock::TimePoint due, std::uint16_t channels);
    // The channels' volume for the player's level and the master level, when
    // it is not what they hold.
    void followLevel(musiclib::Clock::TimePoint now);
    void sendChannelVolume(std::uint32_t value, musiclib::Clock::TimePoint due, std::uint16_t channels);
    void clearStopRequests();  // stopRequested and stopNow's request
    // To midiOut, unless it has failed; `due` on the clock, told to the output
    // when the clock is the system's, with the timeline the messages are of
    // (the music's, unless said).
    void send(const std::vector<std::uint32_t>& shortMessages, musiclib::Clock::TimePoint due);
    void send(const std::vector<std::uint32_t>& shortMessages, musiclib::Clock::TimePoint due,
              musiclib::Timeline timeline);
    void finishVoices(int count);  // counts voices as ended, and wakes the waiter
    void reportProblems(std::string_view voice, std::size_t line,
                        const musiclib::VoiceInterpreter& interpreter);

    MusicPlayer& player;  // whose public fields the passes read and write
    std::shared_ptr<musiclib::Clock> clock;
    bool timedBySystemClock = false;  // its time points are the steady clock's
    std::shared_ptr<const musiclib::MessageHandler> messageRoute;  // null: the process's handler
    std::condition_variable voiceFinished;  // with the player's finishedLock
    std::vector<std::string> passLines;      // playListPass's copy of its list
    std::atomic<std::uint64_t> failedFilling{0};  // the slot's output whose send threw (0: none)
    std::mutex reportedLock;
    std::unique_ptr<musiclib::ReportedVoices> reportedVoices;  // voices whose problems were reported; with reportedLock
    std::atomic<bool> volumeClampReported{false};     // setVolume has said it held a volume
    std::atomic<int> volumeNow{-1};                   // setVolumeNow's velocity for every note; -1: none
    std::atomic<double> tempo{1.0};
    std::atomic<double> levelDecibels{0.0};  // BGM's setLevel
    std::atomic<bool> levelClampReported{false};
    std::atomic<bool> tempoClampReported{false};
    std::atomic<std::uint64_t> passesBegun{0};
    // The music's notes since it last started afresh (a pass with no start
    // given), through its loops and changes of tune.
    std::atomic<musiclib::Timeline> timeline{musiclib::newTimeline()};
    // Told each beat, bar line and paragraph start of the passes, on the
    // voice thread; set only while no pass plays.
    std::function<void(const musiclib::Beat&)> timelineFollower;
    std::atomic<bool> followBeats{false};  // the follower wants to be told
    // A change of tune waits for this boundary (a musiclib::Boundary; -1:
    // none): the pass ends there, before the steps that start there, and
    // sets `switchedAt` to the boundary's time.
    std::atomic<int> switchAt{-1};
    // Where the last pass was cut for a change of tune; the loop's to clear.
    std::optional<musiclib::Clock::TimePoint> switchedAt;
    // The fade of the change of tune: 0, a cut, whose old notes end on the boundary.
    std::atomic<int> switchFadeMilliseconds{0};
    // The voice thread's own: a bit a channel the music has sent on, the
    // share of full that their expression holds, and the fade under way.
    std::uint16_t channelsPlayed = 1;
    double expression = 1.0;
    std::uint32_t channelVolumeSent = musiclib::kFullChannelVolume;
    struct Fade {
        musiclib::Clock::TimePoint start{};
        double from = 1.0, to = 1.0;
        std::chrono::milliseconds over{0};
        musiclib::FadeRequest::Then then = musiclib::FadeRequest::Then::playOn;
        int stepsSent = 0;
        bool active = false;
    } fade;
    // A tune changed with a fade: the old one's channels fall to silence
    // while the new one rises on channels of its own, each of its channels
    // that the old one holds moved to a free one until that fade is over.
    struct OutgoingFade {
        std::uint16_t channels = 0;  // none: no fade
        musiclib::Clock::TimePoint start{};
        double from = 1.0;
        std::chrono::milliseconds over{0};
        int stepsSent = 0;
        long valueSent = 127;
    } outgoing;
    std::array<std::int8_t, 16> movedChannel{};  // -1: not yet met
    bool movingChannels = false;
    // The channels the music holds (its own and a fading tune's), for the
    // effects to leave alone, and those the effects hold, for a crossfade's.
    std::atomic<std::uint16_t> channelsOfMusic{1};
    std::atomic<std::uint16_t> channelsOfEffects{0};
    void publishChannels() { channelsOfMusic = static_cast<std::uint16_t>(channelsPlayed | outgoing.channels); }
    void beginOutgoingFade(musiclib::Clock::TimePoint at, std::chrono::milliseconds over);
    musiclib::Clock::TimePoint nextOutgoingStep() const;
    void outgoingStep(musiclib::Clock::TimePoint due);
    std::uint32_t movedAwayFromOutgoing(std::uint32_t shortMessage);
    // All sound off and all notes off on `channels`, their expression back to full.
    void silence(std::uint16_t channels, musiclib::Clock::TimePoint due);
    musiclib::PlaybackControl control;
    bool outputSilenced = false;  // the configuration's output could not open
};
