#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/message_route.h"
#include "music.h"
#include "platform/platform.h"
#include "playback/effect_voices.h"
#include "playback/levels.h"
#include "playback/music_player_impl.h"
#include "playback/playback_control.h"

namespace {

// A pass shorter than this has nothing to wait for: looping it again at once
// would spin a core (an empty or missing score, speed 0), so the loop waits
// for its stop instead.
constexpr double kShortestPassMilliseconds = 1.0;

// The controller whose loop runs on this thread: a call from one of its
// callbacks must not wait for the thread it runs on.
thread_local const BGM* loopOnThisThread = nullptr;

// Runs one of the program's callbacks; what it throws is told, and the
// background thread goes on.
template <typename Call>
void runCallback(const char* which, const Call& call) {
    try {
        call();
    } catch (const std::exception& error) {
        musiclib::reportMessage(musiclib::Severity::error, musiclib::Topic::player, std::string("the ") + which + " callback threw (" + musiclib::printable(error.what()) +
                             "); the music goes on");
    } catch (...) {
        musiclib::reportMessage(musiclib::Severity::error, musiclib::Topic::player, std::string("the ") + which + " callback threw; the music goes on");
    }
}

}  // namespace

struct MUSIC_HIDDEN BGM::Impl {
    // What the loop does. A stop is told to the player through its
    // stopRequested, which the loop's passes never clear. Ending: the loop
    // has ended and its idle callback runs, which may play again.
    enum class LoopState { Idle, Playing, Stopping, Ending };

    explicit Impl(BGM& bgm) : bgm(bgm), player(bgm.player), list(bgm.list) {
        player.impl->timelineFollower = [this](const musiclib::Beat& beat) { tellBeat(beat); };
    }

    // BGM's functions of the same names; the destructor's is `destroy`.
    void destroy();
    void play(std::optional<musiclib::FadeRequest> fadeIn = std::nullopt);
    void fadeIn(int milliseconds);
    void fadeOut(int milliseconds, AfterFade after);
    void stop();
    void stopNow();
    void pause();
    void setPasses(int passes);
    bool isPlaying() const;
    Position position() const;
    void onPassEnd(std::function<void(int pass)> callback);
    void onIdle(std::function<void()> callback);
    void onBeat(std::function<void(const musiclib::Beat&)> callback);
    void crossfadeTo(MusicList next, musiclib::Boundary at, int milliseconds, int passes);
    void playThread();
    // On the voice thread, after a pass: takes the change of tune that waited
    // for this pass's end or cut it; false when none did.
    bool switchTune(const MusicPlayer::PassEnd& pass, std::optional<musiclib::Clock::TimePoint>& passStart);
    // On the voice thread: a beat, bar line or paragraph of the pass.
    void tellBeat(musiclib::Beat beat);

    // Starts playing on the background thread itself, from a callback.
    void playFromCallback();
    // With idleLock held: a fresh start of the loop's count of passes.
    void beginPlaying();

    BGM& bgm;
    MusicPlayer& player;
    MusicList& list;
    std::thread thread;
    std::mutex controlLock;              // serialises play and destruction
    mutable std::mutex idleLock;         // guards everything below; with stopSignal and stateChanged
    std::condition_variable stopSignal;  // wakes a loop that has nothing to play
    std::condition_variable stateChanged;
    LoopState state = LoopState::Idle;
    std::uint64_t playCalls = 0;         // an idle loop looks at its list again when this grows
    bool closing = false;                // the destructor has begun: play() does nothing
    bool waitingForList = false;         // the loop waits because its list plays no time
    int passesWanted = 0;
    int passesPlayed = 0;
    std::uint64_t passesBefore = 0;      // the player's passes before this play()
    std::shared_ptr<const std::function<void(int)>> passEnded;
    std::shared_ptr<const std::function<void()>> wentIdle;
    std::shared_ptr<const std::function<void(const musiclib::Beat&)>> beatTold;
    // A change of tune that waits for its boundary.
    struct TuneChange {
        MusicList next;
        musiclib::Boundary at;
        int milliseconds;
        int passes;
    };
    std::optional<TuneChange> tuneChange;
    // The effects over the music, made with the first.
    std::mutex effectsLock;
    std::unique_ptr<musiclib::EffectVoices> effects;
    void playEffect(const MusicList& effect, int volume);
};

BGM::BGM(std::string fileName, int volume) : BGM(std::move(fileName), volume, musiclib::configurationFromEnvironment()) {}

BGM::BGM(std::string fileName, int volume, const musiclib::Configuration& configuration)
    : player(configuration), list(500), impl(std::make_unique<Impl>(*this)) {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    list.readFile(std::move(fileName), false);
    player.setVolume(volume);
}

BGM::BGM(std::string fileName, int volume, std::unique_ptr<musiclib::MidiOutput> output,
         std::shared_ptr<musiclib::Clock> clock)
    : player(std::move(output), std::move(clock)), list(500), impl(std::make_unique<Impl>(*this)) {
    list.readFile(std::move(fileName), false);
    player.setVolume(volume);
}

BGM::BGM(MusicList score, int volume) : BGM(std::move(score), volume, musiclib::configurationFromEnvironment()) {}

BGM::BGM(MusicList score, int volume, const musiclib::Configuration& configuration)
    : player(configuration), list(score), impl(std::make_unique<Impl>(*this)) {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    player.setVolume(volume);
}

BGM::BGM(MusicList score, int volume, std::unique_ptr<musiclib::MidiOutput> output, std::shared_ptr<musiclib::Clock> clock)
    : player(std::move(output), std::move(clock)), list(score), impl(std::make_unique<Impl>(*this)) {
    player.setVolume(volume);
}

BGM::BGM(musiclib::ScoreText score, int volume)
    : BGM(std::move(score), volume, musiclib::configurationFromEnvironment()) {}

BGM::BGM(musiclib::ScoreText score, int volume, const musiclib::Configuration& configuration)
    : player(configuration), list(500), impl(std::make_unique<Impl>(*this)) {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    list.readText(std::move(score.text), false);
    player.setVolume(volume);
}

BGM::BGM(musiclib::ScoreText score, int volume, std::unique_ptr<musiclib::MidiOutput> output,
         std::shared_ptr<musiclib::Clock> clock)
    : player(std::move(output), std::move(clock)), list(500), impl(std::make_unique<Impl>(*this)) {
    list.readText(std::move(score.text), false);
    player.setVolume(volume);
}

BGM::~BGM() { impl->destroy(); }

void BGM::play() { impl->play(); }

void BGM::fadeIn(int milliseconds) { impl->fadeIn(milliseconds); }

void BGM::fadeOut(int milliseconds, AfterFade after) { impl->fadeOut(milliseconds, after); }

void BGM::stop() { impl->stop(); }

void BGM::stopNow() { impl->stopNow(); }

void BGM::pause() { impl->pause(); }

void BGM::resume() { player.resume(); }

void BGM::setPasses(int passes) { impl->setPasses(passes); }

void BGM::setVolume(int volume) { player.setVolumeNow(volume); }

void BGM::setTempo(double factor) { player.setTempo(factor); }

namespace {

// A share held to 0..1, said once per player when it was not one.
double heldShare(double share, std::atomic<bool>& reported, const char* what) {
    const double held = std::isnan(share) ? 1.0 : std::clamp(share, 0.0, 1.0);
    if (!(held == share) && !reported.exchange(true)) {
        char text[120];
        std::snprintf(text, sizeof text, "%s %g is not a share of full loudness, 0..1; %g is used", what, share, held);
        musiclib::reportMessage(musiclib::Severity::warning, musiclib::Topic::player, text);
    }
    return held;
}

double heldDecibels(double decibels, std::atomic<bool>& reported, const char* what) {
    const double held = std::isnan(decibels) ? 0.0 : std::min(decibels, 0.0);
    if (!(held == decibels) && !reported.exchange(true)) {
        char text[120];
        std::snprintf(text, sizeof text, "%s %g dB is above full; %g dB is used", what, decibels, held);
        musiclib::reportMessage(musiclib::Severity::warning, musiclib::Topic::player, text);
    }
    return held;
}

std::atomic<bool> masterClampReported{false};

}  // namespace

void BGM::setLevel(double share) {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    player.impl->levelDecibels = musiclib::loudnessDecibels(heldShare(share, player.impl->levelClampReported, "level"));
    player.impl->control.wake();
}

void BGM::setLevelDecibels(double decibels) {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    player.impl->levelDecibels = heldDecibels(decibels, player.impl->levelClampReported, "level");
    player.impl->control.wake();
}

void musiclib::setMasterLevel(double share) {
    setMasterLevelDecibelsNow(loudnessDecibels(heldShare(share, masterClampReported, "master level")));
}

void musiclib::setMasterLevelDecibels(double decibels) {
    setMasterLevelDecibelsNow(heldDecibels(decibels, masterClampReported, "master level"));
}

bool BGM::isPlaying() const { return impl->isPlaying(); }

BGM::Position BGM::position() const { return impl->position(); }

void BGM::onPassEnd(std::function<void(int pass)> callback) { impl->onPassEnd(std::move(callback)); }

void BGM::onIdle(std::function<void()> callback) { impl->onIdle(std::move(callback)); }

void BGM::onBeat(std::function<void(const musiclib::Beat&)> callback) { impl->onBeat(std::move(callback)); }

void BGM::play_thread() { impl->playThread(); }

void BGM::playEffect(musiclib::ScoreText effect, int volume) {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    MusicList score(500);
    score.readText(std::move(effect.text), false);
    impl->playEffect(score, volume);
}

void BGM::playEffect(const MusicList& effect, int volume) {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    impl->playEffect(effect, volume);
}

void BGM::Impl::playEffect(const MusicList& effect, int volume) {
    std::int32_t speed = 0;
    std::vector<std::string> lines;
    effect.copyIfChanged(speed, lines);
    if (lines.empty() || speed <= 0) return;
    const int velocity = std::clamp(volume, 0, 127);
    if (velocity != volume) {
        musiclib::reportMessage(musiclib::Severity::warning, musiclib::Topic::player,
                                "an effect's volume " + std::to_string(volume) + " is not a velocity, 0..127; " +
                                    std::to_string(velocity) + " is used");
    }
    std::lock_guard<std::mutex> guard(effectsLock);
    if (!effects) {
        MusicPlayer::Impl& voices = *player.impl;
        effects = std::make_unique<musiclib::EffectVoices>(
            voices.clock,
            [&voices](const std::vector<std::uint32_t>& messages, musiclib::Clock::TimePoint due, musiclib::Timeline timeline) {
                voices.send(messages, due, timeline);
            },
            [&voices] { return voices.channelsOfMusic.load(); },
            [&voices] {
                return musiclib::channelVolumeFor(voices.levelDecibels.load() + musiclib::masterLevelDecibels());
            },
            voices.channelsOfEffects);
    }
    effects->play(std::move(lines), speed, velocity);
}

void BGM::crossfadeTo(musiclib::ScoreText next, musiclib::Boundary at, int milliseconds, int passes) {
    MusicList score(500);
    {
        const musiclib::MessageRoute reportsTo(player.messageHandler());
        score.readText(std::move(next.text), false);
    }
    impl->crossfadeTo(std::move(score), at, milliseconds, passes);
}

void BGM::crossfadeTo(std::string fileName, musiclib::Boundary at, int milliseconds, int passes) {
    MusicList score(500);
    {
        const musiclib::MessageRoute reportsTo(player.messageHandler());
        score.readFile(std::move(fileName), false);
    }
    impl->crossfadeTo(std::move(score), at, milliseconds, passes);
}

void BGM::crossfadeTo(MusicList next, musiclib::Boundary at, int milliseconds, int passes) {
    impl->crossfadeTo(std::move(next), at, milliseconds, passes);
}

void BGM::Impl::destroy() {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    if (loopOnThisThread == &bgm) {
        // Its thread would wait for itself, and return into a freed object.
        musiclib::reportMessage(musiclib::Severity::error, musiclib::Topic::player, "a BGM is being destroyed from its own callback, on the background thread that its "
                             "destruction waits for; destroy it from another thread");
        std::terminate();
    }
    {
        std::lock_guard<std::mutex> idle(idleLock);
        closing = true;
    }
    stop();
    {
        std::lock_guard<std::mutex> guard(controlLock);
        if (thread.joinable()) thread.join();
    }
    std::lock_guard<std::mutex> guard(effectsLock);
    effects.reset();
}

void BGM::Impl::beginPlaying() {
    player.impl->clearStopRequests();
    player.resume();
    passesPlayed = 0;
    passesBefore = player.impl->passesBegun.load();
    waitingForList = false;
}

void BGM::Impl::playFromCallback() {
    {
        std::lock_guard<std::mutex> idle(idleLock);
        if (closing) return;
        if (state == LoopState::Playing) {
            ++playCalls;
            player.resume();
            return;
        }
        // The loop, on this thread, goes on once the callback returns.
        state = LoopState::Playing;
        beginPlaying();
    }
    stateChanged.notify_all();
}

void BGM::Impl::fadeIn(int milliseconds) {
    musiclib::FadeRequest request{1.0, std::nullopt, std::chrono::milliseconds(std::max(milliseconds, 0))};
    bool playing = false;
    {
        std::lock_guard<std::mutex> idle(idleLock);
        playing = state == LoopState::Playing;
    }
    if (!playing) return play(musiclib::FadeRequest{request.to, 0.0, request.over});
    // Paused, it was silenced, and rises from silence as it resumes.
    if (player.impl->control.paused()) request.from = 0.0;
    player.impl->control.fade(request);
    player.resume();
}

void BGM::Impl::fadeOut(int milliseconds, AfterFade after) {
    {
        std::lock_guard<std::mutex> idle(idleLock);
        if (state != LoopState::Playing) return;
    }
    if (player.impl->control.paused()) {
        // Silent already.
        if (after == AfterFade::Idle) stop();
        return;
    }
    player.impl->control.fade(musiclib::FadeRequest{
        0.0, std::nullopt, std::chrono::milliseconds(std::max(milliseconds, 0)),
        after == AfterFade::Idle ? musiclib::FadeRequest::Then::stop : musiclib::FadeRequest::Then::pause});
}

void BGM::Impl::play(std::optional<musiclib::FadeRequest> fadeIn) {
    const musiclib::MessageRoute reportsTo(player.messageHandler());
    if (loopOnThisThread == &bgm) {
        player.impl->control.fade(fadeIn);
        return playFromCallback();
    }
    std::lock_guard<std::mutex> guard(controlLock);
    if (thread.joinable()) {
        std::unique_lock<std::mutex> idle(idleLock);
        // A loop on its way out may yet come back through its idle callback.
        stateChanged.wait(idle, [&] { return state == LoopState::Playing || state == LoopState::Idle; });
        if (state == LoopState::Playing) {
            // Already playing; a loop that idles on a list with nothing to
            // play takes a fresh look at it.
            ++playCalls;
            idle.unlock();
            player.resume();
            stopSignal.notify_all();
            return;
        }
        idle.unlock();
        thread.join();  // a stopped loop ends with its current steps
    }
    {
        std::lock_guard<std::mutex> idle(idleLock);
        state = LoopState::Playing;
        beginPlaying();
    }
    // A fade left from before begins nothing now.
    player.impl->control.fade(fadeIn);
    try {
        thread = std::thread([this] {
            const musiclib::MessageRoute reportsTo(player.messageHandler());
            const musiclib::platform::VoiceThreadTiming timing;
            bgm.play_thread();
        });
    } catch (const std::system_error& error) {
        {
            std::lock_guard<std::mutex> idle(idleLock);
            state = LoopState::Idle;
        }
        stateChanged.notify_all();
        musiclib::reportMessage(musiclib::Severity::error, musiclib::Topic::player, std::string("cannot start the background thread (") + error.what() + "); no music");
    }
}

void BGM::Impl::stop() {
    {
        std::lock_guard<std::mutex> guard(idleLock);
        // The loop's passes leave it standing, so a stop between two passes
        // is never lost.
        if (state == LoopState::Playing) state = LoopState::Stopping;
        player.stopRequested = true;
    }
    player.impl->control.wake();  // a paused pass ends too
    stopSignal.notify_all();
}

void BGM::Impl::stopNow() {
    {
        std::lock_guard<std::mutex> guard(idleLock);
        if (state == LoopState::Playing) state = LoopState::Stopping;
        player.stopRequested = true;
    }
    player.stopNow();
    stopSignal.notify_all();
}

void BGM::Impl::pause() {
    {
        std::lock_guard<std::mutex> idle(idleLock);
        if (state != LoopState::Playing) return;
    }
    player.pause();
}

void BGM::Impl::setPasses(int passes) {
    if (passes < 0) {
        const musiclib::MessageRoute reportsTo(player.messageHandler());
        musiclib::reportMessage(musiclib::Severity::warning, musiclib::Topic::player, "passes " + std::to_string(passes) + " is not a count of passes; 0 (until stopped) is used");
        passes = 0;
    }
    std::lock_guard<std::mutex> idle(idleLock);
    passesWanted = passes;
}

bool BGM::Impl::isPlaying() const {
    {
        std::lock_guard<std::mutex> idle(idleLock);
        if ((state != LoopState::Playing && state != LoopState::Stopping) || waitingForList) return false;
    }
    return !player.impl->control.paused();
}

BGM::Position BGM::Impl::position() const {
    std::uint64_t before = 0;
    {
        std::lock_guard<std::mutex> idle(idleLock);
        if (state == LoopState::Idle || state == LoopState::Ending) return {};
        before = passesBefore;
    }
    const MusicPlayer::PassPosition now = player.passPosition();
    // Just after play(), before the first pass has begun.
    if (now.passes <= before) return {1, 0, 0};
    const std::uint64_t pass = now.passes - before;
    return {pass > INT_MAX ? INT_MAX : static_cast<int>(pass), now.paragraph, now.milliseconds, now.beat, now.bar};
}

void BGM::Impl::onPassEnd(std::function<void(int pass)> callback) {
    auto shared = callback ? std::make_shared<const std::function<void(int)>>(std::move(callback)) : nullptr;
    std::lock_guard<std::mutex> idle(idleLock);
    passEnded = std::move(shared);
}

void BGM::Impl::onIdle(std::function<void()> callback) {
    auto shared = callback ? std::make_shared<const std::function<void()>>(std::move(callback)) : nullptr;
    std::lock_guard<std::mutex> idle(idleLock);
    wentIdle = std::move(shared);
}

void BGM::Impl::onBeat(std::function<void(const musiclib::Beat&)> callback) {
    auto shared = callback ? std::make_shared<const std::function<void(const musiclib::Beat&)>>(std::move(callback))
                           : nullptr;
    {
        std::lock_guard<std::mutex> idle(idleLock);
        beatTold = std::move(shared);
        player.impl->followBeats = beatTold != nullptr;
    }
}

void BGM::Impl::tellBeat(musiclib::Beat beat) {
    std::shared_ptr<const std::function<void(const musiclib::Beat&)>> callback;
    {
        std::lock_guard<std::mutex> idle(idleLock);
        callback = beatTold;
        // The player counts every pass it has played; the program, this play()'s.
        const std::uint64_t pass = static_cast<std::uint64_t>(beat.pass) - std::min<std::uint64_t>(passesBefore, beat.pass);
        beat.pass = static_cast<int>(std::min<std::uint64_t>(pass, INT_MAX));
    }
    if (callback) runCallback("onBeat", [&] { (*callback)(beat); });
}

void BGM::Impl::crossfadeTo(MusicList next, musiclib::Boundary at, int milliseconds, int passes) {
    milliseconds = std::max(milliseconds, 0);
    passes = std::max(passes, 0);
    {
        std::unique_lock<std::mutex> idle(idleLock);
        if (state == LoopState::Playing && !closing) {
            tuneChange = TuneChange{std::move(next), at, milliseconds, passes};
            player.impl->switchFadeMilliseconds = milliseconds;
            player.impl->switchAt = at == musiclib::Boundary::PassEnd ? -1 : static_cast<int>(at);
            idle.unlock();
            player.resume();  // a paused tune goes on to its boundary
            player.impl->control.wake();
            return;
        }
    }
    // Nothing plays: the new tune simply starts.
    list = next;
    setPasses(passes);
    if (milliseconds > 0) {
        fadeIn(milliseconds);
    } else {
        play();
    }
}

bool BGM::Impl::switchTune(const MusicPlayer::PassEnd& pass, std::optional<musiclib::Clock::TimePoint>& passStart) {
    std::optional<TuneChange> change;
    {
        std::lock_guard<std::mutex> idle(idleLock);
        if (!tuneChange || state != LoopState::Playing) return false;
        // One waiting for the pass's end waits while the pass was cut by nothing else.
        if (!player.impl->switchedAt && tuneChange->at != musiclib::Boundary::PassEnd) return false;
        change = std::move(tuneChange);
        tuneChange.reset();
        player.impl->switchAt = -1;
        passesWanted = change->passes;
        passesPlayed = 0;
        passesBefore = player.impl->passesBegun.load();
    }
    list = change->next;
    // The new tune's first note is on the boundary.
    passStart = player.impl->switchedAt ? *player.impl->switchedAt : pass.time;
    if (change->milliseconds > 0) {
        // The old tune's notes ring on, falling, while the new one rises beside them.
        player.impl->beginOutgoingFade(*passStart, std::chrono::milliseconds(change->milliseconds));
        player.impl->control.fade(musiclib::FadeRequest{1.0, 0.0, std::chrono::milliseconds(change->milliseconds)});
    }
    return true;
}

void BGM::Impl::playThread() {
    const BGM* const outer = std::exchange(loopOnThisThread, &bgm);
    struct Restore {
        const BGM* outer;
        ~Restore() { loopOnThisThread = outer; }
    } restore{outer};
    while (true) {
        // Each pass starts where the last ended on the timeline, not when this
        // thread got round to it, so the loop's wrap costs no time.
        std::optional<musiclib::Clock::TimePoint> passStart;
        // The first pass plays the score from the top, intro and all; the
        // later ones from its loop.
        musiclib::PassStart from = musiclib::PassStart::top;
        while (true) {
            std::uint64_t playCallsBeforePass = 0;
            {
                std::lock_guard<std::mutex> idle(idleLock);
                if (state != LoopState::Playing) break;
                playCallsBeforePass = playCalls;
            }
            player.impl->switchedAt.reset();
            const MusicPlayer::PassEnd pass = player.playListPass(list, passStart, from);
            passStart = pass.time;
            if (player.stopRequested.load()) break;
            if (player.impl->switchedAt && switchTune(pass, passStart)) {
                from = musiclib::PassStart::top;
                continue;
            }
            if (pass.milliseconds < kShortestPassMilliseconds && from == musiclib::PassStart::loop) {
                // A loop that plays no time (only silent voices after it):
                // the whole score loops instead, as export and render loop it,
                // and the pass that played nothing is not counted.
                --player.impl->passesBegun;
                from = musiclib::PassStart::top;
                continue;
            }
            if (pass.milliseconds < kShortestPassMilliseconds) {
                std::unique_lock<std::mutex> lock(idleLock);
                // A count of passes that play nothing is over at once.
                if (passesWanted != 0) break;
                // Until stopped, or until a play() after this pass began asks
                // for another look at the list.
                waitingForList = true;
                stopSignal.wait(lock, [&] { return state != LoopState::Playing || playCalls != playCallsBeforePass; });
                waitingForList = false;
                passStart.reset();  // the music starts afresh, now
                from = musiclib::PassStart::top;
                continue;
            }
            from = musiclib::PassStart::loop;
            int played = 0;
            std::shared_ptr<const std::function<void(int)>> callback;
            {
                std::lock_guard<std::mutex> idle(idleLock);
                if (passesPlayed < INT_MAX) ++passesPlayed;
                played = passesPlayed;
                callback = passEnded;
            }
            if (callback) runCallback("onPassEnd", [&] { (*callback)(played); });
            if (switchTune(pass, passStart)) {
                from = musiclib::PassStart::top;
                continue;
            }
            {
                std::lock_guard<std::mutex> idle(idleLock);
                if (passesWanted > 0 && passesPlayed >= passesWanted) break;
            }
        }
        std::shared_ptr<const std::function<void()>> callback;
        {
            std::lock_guard<std::mutex> idle(idleLock);
            state = LoopState::Ending;
            callback = wentIdle;
        }
        if (callback) runCallback("onIdle", [&] { (*callback)(); });
        {
            std::lock_guard<std::mutex> idle(idleLock);
            if (state == LoopState::Playing) continue;  // played again from the callback
            state = LoopState::Idle;
        }
        stateChanged.notify_all();
        return;
    }
}
