// The C interface: each function a BGM call behind a handle, with every
// exception caught and said, since none may cross into C.
#include "music_c.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "music.h"

// music_take_message_detail casts the library's Severity straight to music_severity, so both
// enumerations must keep the same numbers; if they drift apart, the build stops here instead of
// giving messages the wrong severity.
static_assert(static_cast<int>(musiclib::Severity::warning) == MUSIC_WARNING &&
              static_cast<int>(musiclib::Severity::error) == MUSIC_ERROR &&
              static_cast<int>(musiclib::Severity::note) == MUSIC_NOTE);
// Topic is cast to music_topic the same way, so these numbers are held equal too.
static_assert(static_cast<int>(musiclib::Topic::score) == MUSIC_TOPIC_SCORE &&
              static_cast<int>(musiclib::Topic::output) == MUSIC_TOPIC_OUTPUT &&
              static_cast<int>(musiclib::Topic::configuration) == MUSIC_TOPIC_CONFIGURATION &&
              static_cast<int>(musiclib::Topic::player) == MUSIC_TOPIC_PLAYER);

// The opaque handle C holds, owning one BGM; present() treats a handle whose bgm is empty as if it
// were NULL.
struct music_bgm {
    std::unique_ptr<BGM> bgm;
};

namespace {

using musiclib::Severity;
using musiclib::Topic;

// The message is an error on the player topic, with the exception's text passed through printable.
// This function's own try keeps a failure to build the message from leaving guarded's noexcept
// frame, where any throw would end the program through std::terminate.
void sayFailure(const char* function, const char* what) {
    try {
        musiclib::reportMessage(Severity::error, Topic::player,
                             std::string(function) + " failed (" + musiclib::printable(what) + ")");
    } catch (...) {
        // Out of memory even for the message.
    }
}

// Runs `call`, saying what it threw instead of letting it into C.
template <typename Call>
void guarded(const char* function, Call&& call) noexcept {
    // guarded is noexcept, so these two catches are all that stand between a throwing call and
    // std::terminate; afterwards the caller sees whatever the call had set before it threw.
    try {
        call();
    } catch (const std::exception& error) {
        sayFailure(function, error.what());
    } catch (...) {
        sayFailure(function, "an unknown exception");
    }
}

// A NULL handle is said once per function, not at every frame of a game.
bool present(const music_bgm* music, const char* function, std::atomic<bool>& said) noexcept {
    // A non-NULL handle with an empty bgm counts as missing too.
    if (music != nullptr && music->bgm) return true;
    // exchange returns the old flag, so only the first missing handle per function is reported,
    // across all threads: a game that calls music_bgm_play(NULL) every frame gets one message and
    // then silence.
    if (!said.exchange(true)) {
        guarded(function, [&] {
            musiclib::reportMessage(Severity::error, Topic::player,
                                 std::string(function) + ": the handle is NULL; nothing is done");
        });
    }
    return false;
}

// Each function that uses the macro gets its own static flag; `value` is what to return, left
// empty in void functions so that the line reads "return ;".
#define MUSIC_HANDLE_OR_RETURN(music, value)           \
    static std::atomic<bool> saidNull{false};          \
    if (!present(music, __func__, saidNull)) return value

// Returns NULL when allocating the handle or make() throws; the unique_ptr frees a half-built
// handle on that path.
template <typename Make>
music_bgm* open(const char* function, Make&& make) noexcept {
    music_bgm* made = nullptr;
    guarded(function, [&] {
        auto handle = std::make_unique<music_bgm>();
        handle->bgm = make();
        // Ownership passes to C only once bgm is set, so C never receives a handle without its
        // player.
        made = handle.release();
    });
    return made;
}

// Messages taken from the library but not yet handed to C, one at a time.
std::mutex pendingLock;
// Messages are taken from the library in batches but handed to C one per call; the rest of a batch
// waits here. The deque is leaked so that calls made during exit still find it.
std::deque<musiclib::Message>& pending() {
    static auto* const messages = new std::deque<musiclib::Message>();  // never destroyed: may be used at exit
    return *messages;
}

// `text` cut to fit `size` bytes with its '\0', never within a UTF-8 character.
void copyText(const std::string& text, char* out, std::size_t size) {
    // With size 0 there is no room even for the '\0', so out is left untouched.
    if (out == nullptr || size == 0) return;
    // If the text is cut, the cut moves back past UTF-8 continuation bytes. For example, "héllo"
    // (68 C3 A9 ...) with size 3 gives length 2; text[2] is A9, a continuation byte, so length
    // becomes 1 and out is "h".
    std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace

extern "C" {

// A NULL name is reported on the score topic and builds nothing; otherwise the result is NULL only
// if building the BGM throws.
music_bgm* music_bgm_open(const char* score_file, int volume) {
    if (score_file == nullptr) {
        guarded(__func__, [] { musiclib::reportMessage(Severity::error, Topic::score, "music_bgm_open: no file name (NULL)"); });
        return nullptr;
    }
    return open(__func__, [&] { return std::make_unique<BGM>(std::string(score_file), volume); });
}

// The text is copied into a ScoreText, so C may free score_text as soon as this returns.
music_bgm* music_bgm_open_text(const char* score_text, int volume) {
    if (score_text == nullptr) {
        guarded(__func__, [] { musiclib::reportMessage(Severity::error, Topic::score, "music_bgm_open_text: no score (NULL)"); });
        return nullptr;
    }
    return open(__func__, [&] { return std::make_unique<BGM>(musiclib::ScoreText{score_text}, volume); });
}

// A NULL or empty output keeps the environment's choice. An unknown name is not a failure: it is
// reported as a warning and the music plays with output None.
music_bgm* music_bgm_open_with_output(const char* score_file, int volume, const char* output) {
    if (score_file == nullptr) {
        guarded(__func__, [] {
            musiclib::reportMessage(Severity::error, Topic::score, "music_bgm_open_with_output: no file name (NULL)");
        });
        return nullptr;
    }
    return open(__func__, [&] {
        musiclib::Configuration configuration = musiclib::configurationFromEnvironment();
        if (output != nullptr && *output != '\0') {
            if (const auto choice = musiclib::parseOutputChoice(output)) {
                configuration.output = *choice;
            } else {
                musiclib::reportMessage(Severity::warning, Topic::configuration,
                                     "output \"" + musiclib::printable(output) + "\" is not an output; accepted: " +
                                         std::string(musiclib::acceptedOutputs()) + "; playing silently (output none)");
                configuration.output = {musiclib::OutputKind::None, {}};
            }
        }
        return std::make_unique<BGM>(std::string(score_file), volume, configuration);
    });
}

// guarded returns normally even if stopping throws, so the handle is still deleted.
void music_bgm_close(music_bgm* music) {
    if (music == nullptr) return;  // as free(NULL)
    guarded(__func__, [&] {
        if (music->bgm) music->bgm->stopNow();
        music->bgm.reset();
    });
    delete music;
}

// This and the wrappers that follow return at once on a missing handle, reported once per
// function, and otherwise turn any exception into a message.
void music_bgm_play(music_bgm* music) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->play(); });
}

void music_bgm_stop(music_bgm* music) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->stop(); });
}

void music_bgm_stop_now(music_bgm* music) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->stopNow(); });
}

void music_bgm_pause(music_bgm* music) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->pause(); });
}

void music_bgm_resume(music_bgm* music) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->resume(); });
}

void music_bgm_set_volume(music_bgm* music, int volume) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->setVolume(volume); });
}

void music_bgm_set_tempo(music_bgm* music, double factor) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->setTempo(factor); });
}

void music_bgm_fade_in(music_bgm* music, int milliseconds) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->fadeIn(milliseconds); });
}

void music_bgm_fade_out(music_bgm* music, int milliseconds, int then_pause) {
    MUSIC_HANDLE_OR_RETURN(music, );
    // Any nonzero then_pause means Pause.
    guarded(__func__, [&] { music->bgm->fadeOut(milliseconds, then_pause != 0 ? BGM::AfterFade::Pause : BGM::AfterFade::Idle); });
}

void music_bgm_set_level(music_bgm* music, double share) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->setLevel(share); });
}

void music_bgm_set_level_decibels(music_bgm* music, double decibels) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->setLevelDecibels(decibels); });
}

// Takes no handle; the level is the library's own, not any one BGM's.
void music_set_master_level(double share) {
    guarded(__func__, [&] { musiclib::setMasterLevel(share); });
}

void music_bgm_set_passes(music_bgm* music, int passes) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] { music->bgm->setPasses(passes); });
}

// A NULL handle and a throwing call both give 0, the same as not playing.
int music_bgm_is_playing(const music_bgm* music) {
    MUSIC_HANDLE_OR_RETURN(music, 0);
    int playing = 0;
    guarded(__func__, [&] { playing = music->bgm->isPlaying() ? 1 : 0; });
    return playing;
}

int music_bgm_output_failed(const music_bgm* music) {
    MUSIC_HANDLE_OR_RETURN(music, 0);
    int failed = 0;
    guarded(__func__, [&] { failed = music->bgm->player.outputFailedToOpen() ? 1 : 0; });
    return failed;
}

music_position music_bgm_position(const music_bgm* music) {
    // Zeroed before the handle check, so a NULL handle or a throwing call returns all zeros.
    music_position position{0, 0, 0.0};
    MUSIC_HANDLE_OR_RETURN(music, position);
    guarded(__func__, [&] {
        const BGM::Position now = music->bgm->position();
        position = {now.pass, now.paragraph, now.milliseconds};
    });
    return position;
}

music_beat music_bgm_beat_now(const music_bgm* music) {
    // Zeroed for the same reason as position above; the fields not set below stay 0.
    music_beat beat{0, 0, 0, 0, 0, 0, 0, 0.0};
    MUSIC_HANDLE_OR_RETURN(music, beat);
    guarded(__func__, [&] {
        const BGM::Position now = music->bgm->position();
        beat.pass = now.pass;
        beat.paragraph = now.paragraph;
        beat.beat = now.beat;
        beat.bar = now.bar;
        beat.milliseconds = now.milliseconds;
    });
    return beat;
}

// The lambda captures callback and user by value because it outlives this call. The music_beat
// handed to the callback is a local that lives only during that call, so C must copy it to keep
// it. A NULL callback clears the current one.
void music_bgm_on_beat(music_bgm* music, music_beat_callback callback, void* user) {
    MUSIC_HANDLE_OR_RETURN(music, );
    guarded(__func__, [&] {
        if (callback == nullptr) return music->bgm->onBeat(nullptr);
        music->bgm->onBeat([callback, user](const musiclib::Beat& b) {
            const music_beat beat{b.pass,  b.paragraph,      b.beat,         b.bar, b.isBeat ? 1 : 0, b.startsBar ? 1 : 0,
                                  b.startsParagraph ? 1 : 0, b.milliseconds};
            callback(&beat, user);
        });
    });
}

namespace {

// MUSIC_AT_ONCE, and any number outside the enumeration, fall through to Now.
musiclib::Boundary boundaryOf(music_boundary at) {
    switch (at) {
        case MUSIC_AT_BEAT: return musiclib::Boundary::Beat;
        case MUSIC_AT_BAR: return musiclib::Boundary::Bar;
        case MUSIC_AT_PARAGRAPH: return musiclib::Boundary::Paragraph;
        case MUSIC_AT_PASS_END: return musiclib::Boundary::PassEnd;
        case MUSIC_AT_ONCE: break;
    }
    return musiclib::Boundary::Now;
}

}  // namespace

// The handle is checked before the name, so a NULL handle with a NULL name is reported as a
// missing handle.
void music_bgm_crossfade_to_file(music_bgm* music, const char* score_file, music_boundary at, int milliseconds,
                                 int passes) {
    MUSIC_HANDLE_OR_RETURN(music, );
    if (score_file == nullptr) {
        return guarded(__func__, [] { musiclib::reportMessage(Severity::error, Topic::score, "music_bgm_crossfade_to_file: no file name (NULL)"); });
    }
    guarded(__func__, [&] { music->bgm->crossfadeTo(std::string(score_file), boundaryOf(at), milliseconds, passes); });
}

void music_bgm_crossfade_to_text(music_bgm* music, const char* score_text, music_boundary at, int milliseconds,
                                 int passes) {
    MUSIC_HANDLE_OR_RETURN(music, );
    if (score_text == nullptr) {
        return guarded(__func__, [] { musiclib::reportMessage(Severity::error, Topic::score, "music_bgm_crossfade_to_text: no score (NULL)"); });
    }
    guarded(__func__, [&] {
        music->bgm->crossfadeTo(musiclib::ScoreText{std::string(score_text)}, boundaryOf(at), milliseconds, passes);
    });
}

void music_bgm_play_effect(music_bgm* music, const char* score_text, int volume) {
    MUSIC_HANDLE_OR_RETURN(music, );
    if (score_text == nullptr) {
        return guarded(__func__, [] { musiclib::reportMessage(Severity::error, Topic::score, "music_bgm_play_effect: no score (NULL)"); });
    }
    guarded(__func__, [&] { music->bgm->playEffect(musiclib::ScoreText{std::string(score_text)}, volume); });
}

// When holding ends, messages already moved into pending are printed to stderr first, so none stay
// stranded in the queue. The swap happens under the lock and the printing outside it, so a
// concurrent take is not blocked by output.
void music_hold_messages(int hold) {
    guarded(__func__, [&] {
        if (hold == 0) {
            // Those taken from the library but not yet handed over go first.
            std::deque<musiclib::Message> left;
            {
                std::lock_guard<std::mutex> guard(pendingLock);
                left.swap(pending());
            }
            for (const musiclib::Message& message : left) std::fprintf(stderr, "music: %s\n", message.text.c_str());
        }
        musiclib::holdMessages(hold != 0);
    });
}

// Pending is refilled from the library only once it is empty, so messages come out in order, one
// per call. The result is 1 with the outputs set, or 0 when there is nothing. severity and topic
// may be NULL; the message is removed even when text is NULL or too short to hold it.
int music_take_message_detail(music_severity* severity, music_topic* topic, char* text, size_t size) {
    int taken = 0;
    guarded(__func__, [&] {
        std::lock_guard<std::mutex> guard(pendingLock);
        std::deque<musiclib::Message>& messages = pending();
        if (messages.empty()) {
            for (musiclib::Message& message : musiclib::takeMessages()) messages.push_back(std::move(message));
        }
        if (messages.empty()) return;
        // The front is moved out before pop_front destroys it.
        const musiclib::Message message = std::move(messages.front());
        messages.pop_front();
        if (severity != nullptr) *severity = static_cast<music_severity>(message.severity);
        if (topic != nullptr) *topic = static_cast<music_topic>(message.topic);
        copyText(message.text, text, size);
        taken = 1;
    });
    return taken;
}

// The same as the detailed call, with severity and topic dropped.
int music_take_message(char* text, size_t size) { return music_take_message_detail(nullptr, nullptr, text, size); }

}  // extern "C"
