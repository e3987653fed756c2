#include "midi_export.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "music/midi_file.h"
#include "music/short_message.h"

namespace bgm {

using music::smf::put16;
using music::smf::put32;
using music::smf::putVariableLength;
namespace {

namespace sm = music::short_message;

constexpr std::uint32_t kLargestDelta = 0x0FFFFFFF;  // four bytes of variable-length quantity
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kTextEvent = 0x01;
constexpr std::uint8_t kTrackName = 0x03;
constexpr std::uint8_t kMarker = 0x06;
constexpr std::uint8_t kEndOfTrack = 0x2F;
constexpr std::uint8_t kTempo = 0x51;
constexpr std::uint8_t kLoopStartController = 111;
constexpr std::uint8_t kReleaseVelocity = 64;  // what a keyboard without release sensing sends

// A channel message at a tick: small, since a long score has millions.
struct Event {
    std::int64_t tick;
    std::uint8_t size;
    std::array<std::uint8_t, 3> bytes;
};

// A meta event at a tick: the tempo, a marker, a track's name.
struct MetaEvent {
    std::int64_t tick;
    std::vector<std::uint8_t> bytes;  // FF, type, length, data
};

MetaEvent meta(std::int64_t tick, std::uint8_t type, std::string_view data) {
    MetaEvent event{tick, {kMeta, type, static_cast<std::uint8_t>(data.size())}};
    for (const char c : data) event.bytes.push_back(static_cast<std::uint8_t>(c));
    return event;
}


// A track chunk: `metas` and then `events`, each in time order, merged, and
// closed at `endTick`.
void putTrack(std::vector<std::uint8_t>& file, const std::vector<MetaEvent>& metas, const std::vector<Event>& events,
              std::int64_t endTick) {
    std::vector<std::uint8_t> track;
    std::int64_t now = 0;
    auto putDelta = [&](std::int64_t tick) {
        tick = std::max(tick, now);
        std::int64_t delta = tick - now;
        // A gap too long for one delta is bridged by empty text events.
        while (delta > kLargestDelta) {
            putVariableLength(track, kLargestDelta);
            track.insert(track.end(), {kMeta, kTextEvent, 0x00});
            delta -= kLargestDelta;
        }
        putVariableLength(track, static_cast<std::uint32_t>(delta));
        now = tick;
    };
    auto meta = metas.begin();
    for (const Event& event : events) {
        for (; meta != metas.end() && meta->tick <= event.tick; ++meta) {
            putDelta(meta->tick);
            track.insert(track.end(), meta->bytes.begin(), meta->bytes.end());
        }
        putDelta(event.tick);
        track.insert(track.end(), event.bytes.begin(), event.bytes.begin() + event.size);
    }
    for (; meta != metas.end(); ++meta) {
        putDelta(meta->tick);
        track.insert(track.end(), meta->bytes.begin(), meta->bytes.end());
    }
    putDelta(endTick);
    track.insert(track.end(), {kMeta, kEndOfTrack, 0x00});
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
}

Event channelEvent(std::int64_t tick, std::uint32_t message, std::uint8_t status) {
    const int size = 1 + sm::dataByteCount(status);
    return Event{tick, static_cast<std::uint8_t>(size), {status, sm::data1(message), sm::data2(message)}};
}

// Bytes a pass's events take at most: a note-on and its note-off of four
// bytes each of delta and three of message, for every message.
std::uint64_t largestTrackBytes(const music::PassTimeline& pass, int loops) {
    std::uint64_t messages = 0;
    for (const music::TimedStep& step : pass.steps) messages += step.messages.size();
    return messages * 14 * static_cast<std::uint64_t>(loops) + 64;
}

}  // namespace

std::optional<std::string> midiExportProblem(const music::PassTimeline& pass, const MidiExportSettings& settings) {
    if (settings.ticksPerBeat <= 0 || settings.ticksPerBeat % music::kTicksPerBeat != 0 ||
        settings.ticksPerBeat > kLargestTicksPerBeat) {
        return "a resolution of " + std::to_string(settings.ticksPerBeat) + " ticks a beat is not a multiple of " +
               std::to_string(music::kTicksPerBeat) + " up to " + std::to_string(kLargestTicksPerBeat);
    }
    if (settings.loops < 1) return "at least one pass is exported";
    const std::int32_t speed = settings.millisecondsPerBeat;
    if (speed <= 0) return "a speed of " + std::to_string(speed) + " ms a beat gives the notes no time";
    if (speed > kSlowestMillisecondsPerBeat) {
        return "a speed of " + std::to_string(speed) + " ms a beat is slower than a MIDI file's tempo can hold (at most " +
               std::to_string(kSlowestMillisecondsPerBeat) + " ms a beat)";
    }
    if (pass.steps.empty() || pass.lengthTicks <= 0) return "the score plays nothing";
    const std::int64_t factor = settings.ticksPerBeat / music::kTicksPerBeat;
    if (pass.lengthTicks > kLongestExportTicks / factor / settings.loops) {
        return "the music is longer than a MIDI file's " + std::to_string(kLongestExportTicks) + " ticks";
    }
    if (largestTrackBytes(pass, settings.loops) > 0xFFFFFFFFu) return "the music has more notes than a MIDI track holds";
    return std::nullopt;
}

std::vector<std::uint8_t> exportMidiFile(const music::PassTimeline& pass, const MidiExportSettings& settings) {
    const std::int64_t factor = settings.ticksPerBeat / music::kTicksPerBeat;
    const std::int64_t passTicks = pass.lengthTicks * factor;
    const std::int64_t endTick = passTicks * settings.loops;
    const bool secondVoiceSounds = std::any_of(pass.steps.begin(), pass.steps.end(), [](const music::TimedStep& step) {
        return step.voice == 1 && std::any_of(step.messages.begin(), step.messages.end(), sm::isChannelMessage);
    });

    std::vector<Event> voices[2];
    // On the first voice's channel, which is the first in either mode.
    voices[0].push_back({0, 3, {sm::kControlChange, kLoopStartController, 0}});
    for (int loop = 0; loop < settings.loops; ++loop) {
        const std::int64_t passStart = passTicks * loop;
        for (const music::TimedStep& step : pass.steps) {
            std::vector<Event>& track = voices[step.voice == 1 ? 1 : 0];
            const std::int64_t start = passStart + step.tick * factor;
            const std::int64_t end = start + step.length * factor;
            for (const std::uint32_t message : step.messages) {
                if (!sm::isChannelMessage(message)) continue;  // a rest sends nothing
                std::uint8_t status = sm::status(message);
                if (!settings.ring) status = static_cast<std::uint8_t>(sm::kind(status) | (step.voice == 1 ? 1 : 0));
                track.push_back(channelEvent(start, message, status));
                if (!settings.ring && sm::kind(status) == sm::kNoteOn) {
                    const std::uint8_t noteOff = static_cast<std::uint8_t>(sm::kNoteOff | sm::channel(status));
                    track.push_back({end, 3, {noteOff, sm::data1(message), kReleaseVelocity}});
                }
            }
        }
    }
    // A voice's steps follow one another, so its events are in order but for
    // each step's note-offs, which go after the next step's start; a stable
    // sort keeps a note-off before a note-on at the same tick.
    for (std::vector<Event>& track : voices) {
        std::stable_sort(track.begin(), track.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    }

    const std::uint32_t microsecondsPerBeat = static_cast<std::uint32_t>(settings.millisecondsPerBeat) * 1000u;
    const std::vector<MetaEvent> conductor = {
        {0, {kMeta, kTempo, 0x03, static_cast<std::uint8_t>(microsecondsPerBeat >> 16),
             static_cast<std::uint8_t>(microsecondsPerBeat >> 8), static_cast<std::uint8_t>(microsecondsPerBeat)}},
        meta(0, kMarker, "loopStart"),
        meta(endTick, kMarker, "loopEnd"),
    };

    const int trackCount = secondVoiceSounds ? 3 : 2;
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    put32(file, 6);
    put16(file, 1);  // format 1: tracks that play together
    put16(file, static_cast<std::uint32_t>(trackCount));
    put16(file, static_cast<std::uint32_t>(settings.ticksPerBeat));
    putTrack(file, conductor, {}, endTick);
    putTrack(file, {meta(0, kTrackName, "voice 1")}, voices[0], endTick);
    if (secondVoiceSounds) putTrack(file, {meta(0, kTrackName, "voice 2")}, voices[1], endTick);
    return file;
}

}  // namespace bgm
