#include "outputs/synth/shared_synth.h"

#include <chrono>
#include <utility>

#include "music/messages.h"
#include "outputs/sound_systems/quiet_sound_libraries.h"
#include "outputs/synth/synth_system.h"
#include "platform/platform.h"

namespace musiclib {
namespace {

using Steady = std::chrono::steady_clock;

constexpr int kDrumChannel = 9;
// How often an open stream is looked at for being idle.
constexpr std::chrono::milliseconds kIdleCheck{250};
// At the end, what sounds ramps down over this instead of being cut.
constexpr std::chrono::milliseconds kFadeAtClose{30};
// An open stream with no callback for this long has ended.
constexpr std::chrono::milliseconds kStreamStalled{1000};
// Running dry again within this of the last time moves the stream to long periods.
constexpr std::chrono::seconds kRanDryAgainWithin{60};
// While no audio device opens, one is looked for again at most this often.
constexpr std::chrono::milliseconds kRetryEvery{1000};

std::mutex openingLock;
std::weak_ptr<SharedSynth> openSynth;

int renderInto(void* data, int frames, int, float*[], int outputs, float* out[]) {
    if (outputs < 2) return FLUID_FAILED;
    static_cast<SynthRenderer*>(data)->render(Steady::now(), frames, out[0], out[1]);
    return FLUID_OK;
}

std::string millisecondsOf(std::chrono::nanoseconds length) {
    return std::to_string(std::chrono::round<std::chrono::milliseconds>(length).count());
}

// A note waits one callback's frames here, and as long again as a voice
// thread on a busy machine may wake after its deadline.
std::chrono::nanoseconds noteDelayFor(const SynthSettings& settings) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::duration<double>(settings.periodSize / settings.sampleRate)) +
           settings.senderMargin;
}

}  // namespace

std::shared_ptr<SharedSynth> SharedSynth::acquire(const SynthSettings& settings, std::string& whyNot) {
    std::lock_guard<std::mutex> guard(openingLock);
    if (std::shared_ptr<SharedSynth> synth = openSynth.lock()) return synth;
    std::unique_ptr<SynthEngine> engine = SynthEngine::create(settings, whyNot, SynthEngine::Loading::later);
    if (!engine) return nullptr;
    std::shared_ptr<SharedSynth> synth(new SharedSynth(std::move(engine), settings));
    // The keeper starts the synthesizer and loads the SoundFont behind the
    // program; the notes sent meanwhile wait, and the first sounds once it
    // is loaded.
    synth->renderer.holdUntilReady();
    synth->stream = synth->openStream(whyNot, &synth->driver);
    if (synth->stream == nullptr) return nullptr;
    synth->streamIsOpen = true;
    synth->keeper = std::thread([raw = synth.get()] { raw->keepStream(); });
    openSynth = synth;
    return synth;
}

SharedSynth::SharedSynth(std::unique_ptr<SynthEngine> engine, const SynthSettings& settings)
    : engine(std::move(engine)),
      settings(settings),
      renderer(*this->engine, settings.sampleRate, noteDelayFor(settings), bufferLength(settings)) {}

SharedSynth::~SharedSynth() {
    {
        std::lock_guard<std::mutex> guard(streamLock);
        closing = true;
    }
    wake.notify_all();
    if (keeper.joinable()) keeper.join();
    std::unique_lock<std::mutex> lock(streamLock);
    if (stream == nullptr) return;
    if (!loadingFailed && !renderer.quietFor(std::chrono::milliseconds(0))) {
        renderer.fadeOut(kFadeAtClose);
        // The fade needs the callbacks that play it; a stream that stalls is cut.
        const auto giveUp = Steady::now() + kFadeAtClose * 8;
        while (!renderer.fadedOut() && Steady::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // What was rendered last is still in the buffer: let it be heard.
        std::this_thread::sleep_for(bufferLength(settings));
    }
    closeStream(lock);
}

fluid_audio_driver_t* SharedSynth::openStream(std::string& whyNot, std::string* openedDriver,
                                              std::optional<Steady::time_point> askedAt) {
    keepJackFromStartingAServer();
    // The drivers that find nothing say so through ALSA and JACK, and the
    // caller says it in one line instead.
    const QuietAlsa quietAlsa;
    const QuietJack quietJack;
    // The threads a sound system starts for the stream (PulseAudio's ALSA
    // plugin runs one that feeds the server) take the opening thread's
    // scheduling: real-time where granted, so that short periods hold on a
    // busy machine. The caller's own scheduling comes back after.
    const platform::VoiceThreadTiming realtimeWhileOpening;
    std::string tried;
    renderer.restart(Steady::now(), askedAt);
    for (const std::string& name : audioDrivers()) {
        engine->fluid().fluid_settings_setstr(engine->settings(), "audio.driver", name.c_str());
        if (fluid_audio_driver_t* opened = engine->fluid().new_fluid_audio_driver2(engine->settings(), renderInto, &renderer)) {
            if (openedDriver != nullptr) *openedDriver = name;
            return opened;
        }
        tried += (tried.empty() ? "" : ", ") + name;
    }
    whyNot = "no audio device (tried " + tried + ")";
    return nullptr;
}

void SharedSynth::closeStream(std::unique_lock<std::mutex>& lock) {
    if (stream == nullptr) return;
    fluid_audio_driver_t* ending = std::exchange(stream, nullptr);
    streamIsOpen = false;
    // Ending the driver waits for its audio thread; senders need not.
    lock.unlock();
    engine->fluid().delete_fluid_audio_driver(ending);
    lock.lock();
}

bool SharedSynth::streamOpen() const { return streamIsOpen.load(); }

void SharedSynth::keepStream() {
    {
        std::string whyNot;
        if (engine->finishLoading(whyNot)) {
            renderer.engineReady();
        } else {
            loadingFailed = true;
            reportMessage(Severity::error, Topic::output, "synth: " + whyNot + "; playing silently");
        }
    }
    std::unique_lock<std::mutex> lock(streamLock);
    bool reportedFailure = false;
    bool lostStream = false;
    Steady::time_point nextAttempt{};
    while (!closing) {
        if (stream != nullptr) {
            const Steady::time_point asked = Steady::now() + kIdleCheck;
            wake.wait_until(lock, asked, [this] { return closing; });
            if (closing) break;
            const Steady::time_point now = Steady::now();
            // A keeper that woke late was stopped with the whole process, and
            // the stream's callbacks with it: they have not stopped for good.
            const bool keeperOnTime = now - asked < kIdleCheck;
            if (keeperOnTime && now - renderer.lastCallback() > kStreamStalled) {
                const auto silentFor = std::chrono::duration_cast<std::chrono::milliseconds>(now - renderer.lastCallback());
                closeStream(lock);
                reportMessage(Severity::warning, Topic::output, "synth: the audio stream stopped (no audio for " + std::to_string(silentFor.count()) +
                              " ms; its sound server went away?); opening it again");
                lostStream = true;
                reopenWanted = true;
                reopenAskedAt = now;
                continue;
            }
            if (settings.longerWhenRunningDry && ranDryAgainSoon(now)) {
                moveToLongerPeriods(lock);
                continue;
            }
            if (renderer.quietFor(settings.quietBeforeClosing)) {
                closeStream(lock);
                // What still rings below hearing would come back with the stream.
                if (engine->synth() != nullptr) engine->fluid().fluid_synth_all_sounds_off(engine->synth(), -1);
                // A note sent as it closed found it open, and waits for the
                // next: opened again at once, that note kept.
                if (renderer.hasWaiting()) {
                    reopenWanted = true;
                    reopenAskedAt = now;
                }
            }
        } else {
            wake.wait(lock, [this] { return closing || reopenWanted; });
            if (closing) break;
            // While no device opens, it is looked for again at most this often.
            if (noDevice && Steady::now() < nextAttempt) {
                wake.wait_until(lock, nextAttempt, [this] { return closing; });
                if (closing) break;
            }
            reopenWanted = false;
            const Steady::time_point askedAt = reopenAskedAt;
            std::string whyNot;
            std::string opened;
            lock.unlock();
            fluid_audio_driver_t* reopened = openStream(whyNot, &opened, askedAt);
            lock.lock();
            if (reopened == nullptr) {
                if (!reportedFailure) reportMessage(Severity::error, Topic::output, "synth: " + whyNot + "; playing silently until one opens");
                reportedFailure = true;
                noDevice = true;
                nextAttempt = Steady::now() + kRetryEvery;
                continue;
            }
            stream = reopened;
            streamIsOpen = true;
            noDevice = false;
            if (reportedFailure || lostStream) {
                if (reportedFailure) reportMessage(Severity::note, Topic::output, "synth: the audio stream is open again (" + opened + ")");
                reportedFailure = false;
                lostStream = false;
            }
        }
    }
}

bool SharedSynth::ranDryAgainSoon(Steady::time_point now) {
    const int count = renderer.underruns();
    if (count < underrunsKnown) underrunsKnown = 0;  // a stream opened since
    if (count == underrunsKnown) return false;
    underrunsKnown = count;
    // A sound server's own hiccup now and then is no reason to give up the
    // short periods; running dry again soon after is.
    const bool soon = lastRanDry && now - *lastRanDry <= kRanDryAgainWithin;
    lastRanDry = now;
    return soon;
}

void SharedSynth::moveToLongerPeriods(std::unique_lock<std::mutex>& lock) {
    const SynthSettings before = settings;
    // The music goes on in the new stream: what is sent meanwhile is kept.
    const Steady::time_point closingFrom = Steady::now();
    closeStream(lock);
    settings.takeLongPeriods();
    engine->setPeriods(settings);
    renderer.setNoteDelay(noteDelayFor(settings));
    reportMessage(Severity::note, Topic::output,
                  "synth: the audio ran dry twice within " + std::to_string(kRanDryAgainWithin.count()) + " s with " +
                      std::to_string(before.periodSize) + "-frame periods (" + millisecondsOf(bufferLength(before)) + " ms of buffer); " +
                      std::to_string(settings.periodSize) + "-frame periods (" + millisecondsOf(bufferLength(settings)) + " ms) from now on");
    reopenWanted = true;
    reopenAskedAt = closingFrom;
}

void SharedSynth::send(std::uint32_t message, std::optional<Steady::time_point> due, Timeline timeline) {
    const Steady::time_point now = Steady::now();
    // A time that far off is not one the sender could have meant.
    const bool plausible = due && *due > now - std::chrono::seconds(1) && *due < now + std::chrono::seconds(1);
    if (loadingFailed.load()) return;
    if (streamIsOpen.load()) {
        if (!renderer.schedule(plausible ? *due : now, message, timeline)) reportDropped();
        // The keeper closes a stream only when it finds no note waiting, and
        // marks it closed before it looks: a note it did not find sees that.
        if (streamIsOpen.load()) return;
    } else if (!noDevice.load() && !renderer.schedule(plausible ? *due : now, message, timeline)) {
        // With no device, a note kept would only be dropped when one opens.
        reportDropped();
    }
    askForStream(now);
}

void SharedSynth::askForStream(Steady::time_point now) {
    // The first note after the stream closed asks the keeper to open it; the
    // notes wait in the renderer meanwhile and keep their spacing.
    {
        std::lock_guard<std::mutex> guard(streamLock);
        if (stream != nullptr || reopenWanted) return;
        reopenWanted = true;
        reopenAskedAt = now;
    }
    wake.notify_all();
}

void SharedSynth::reportDropped() {
    if (droppedReported.exchange(true)) return;
    reportMessage(Severity::warning, Topic::output, "synth: more than " + std::to_string(SynthRenderer::kMostWaiting) +
                  " notes waited to be played at once; the notes past that are dropped");
}

std::optional<int> SharedSynth::claimChannel() {
    std::lock_guard<std::mutex> guard(streamLock);
    for (int channel = 0; channel < 16; ++channel) {
        if (channel == kDrumChannel || (channelsInUse >> channel & 1u) != 0) continue;
        channelsInUse |= 1u << channel;
        return channel;
    }
    return std::nullopt;
}

void SharedSynth::releaseChannel(int channel) {
    std::lock_guard<std::mutex> guard(streamLock);
    channelsInUse &= ~(1u << channel);
}

}  // namespace musiclib
