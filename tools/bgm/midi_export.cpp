#include "midi_export.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "music/midi_file.h"
#include "music/short_message.h"

namespace bgm {

using musiclib::smf::put16;
using musiclib::smf::put32;
using musiclib::smf::putVariableLength;
namespace {

namespace sm = musiclib::short_message;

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


// The file's bytes, handed to the sink a piece at a time.
class PieceWriter {
public:
    explicit PieceWriter(const ByteSink& sink) : sink(sink) { piece.reserve(kPieceBytes); }
    void put(const std::uint8_t* bytes, std::size_t count) {
        piece.insert(piece.end(), bytes, bytes + count);
        if (piece.size() >= kPieceBytes) flush();
    }
    void put(const std::vector<std::uint8_t>& bytes) { put(bytes.data(), bytes.size()); }
    bool flush() {
        if (!stopped && !piece.empty()) stopped = !sink(piece.data(), piece.size());
        piece.clear();
        return !stopped;
    }
    bool isStopped() const { return stopped; }

private:
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
    const ByteSink& sink;
    std::vector<std::uint8_t> piece;
    bool stopped = false;
};

// A voice's events over every loop: one pass's, in time order, repeated a
// pass later each loop, after an event of the file's start.
struct VoiceEvents {
    const std::vector<Event>* pass = nullptr;
    std::optional<Event> atStart;
    int loops = 0;
    std::int64_t passTicks = 0;

    // Until `visit` returns false.
    template <class Visit>
    void forEach(Visit&& visit) const {
        if (atStart && !visit(*atStart)) return;
        if (pass == nullptr) return;
        for (int loop = 0; loop < loops; ++loop) {
            const std::int64_t offset = passTicks * loop;
            for (const Event& event : *pass) {
                if (!visit(Event{event.tick + offset, event.size, event.bytes})) return;
            }
        }
    }
};

// A track's events, `metas` and `events` each in time order, merged and
// closed at `endTick`, handed to `emit` as bytes, until `stopped` holds.
template <class Emit, class Stopped>
void encodeTrack(Emit&& emit, Stopped&& stopped, const std::vector<MetaEvent>& metas, const VoiceEvents& events,
                 std::int64_t endTick) {
    std::int64_t now = 0;
    auto putDelta = [&](std::int64_t tick) {
        tick = std::max(tick, now);
        std::int64_t delta = tick - now;
        std::vector<std::uint8_t> bytes;
        // A gap too long for one delta is bridged by empty text events.
        while (delta > kLargestDelta) {
            putVariableLength(bytes, kLargestDelta);
            bytes.insert(bytes.end(), {kMeta, kTextEvent, 0x00});
            delta -= kLargestDelta;
        }
        // Most deltas take a byte or two: written without a vector of their own.
        std::uint8_t quantity[4];
        std::size_t size = 0;
        for (std::uint32_t rest = static_cast<std::uint32_t>(delta) >> 7; rest != 0; rest >>= 7) ++size;
        std::uint32_t value = static_cast<std::uint32_t>(delta);
        for (std::size_t i = size + 1; i-- > 0; value >>= 7) {
            quantity[i] = static_cast<std::uint8_t>((value & 0x7F) | (i == size ? 0 : 0x80));
        }
        if (!bytes.empty()) emit(bytes.data(), bytes.size());
        emit(quantity, size + 1);
        now = tick;
    };
    auto meta = metas.begin();
    events.forEach([&](const Event& event) {
        for (; meta != metas.end() && meta->tick <= event.tick; ++meta) {
            putDelta(meta->tick);
            emit(meta->bytes.data(), meta->bytes.size());
        }
        putDelta(event.tick);
        emit(event.bytes.data(), event.size);
        return !stopped();
    });
    for (; meta != metas.end(); ++meta) {
        putDelta(meta->tick);
        emit(meta->bytes.data(), meta->bytes.size());
    }
    putDelta(endTick);
    static constexpr std::uint8_t kEnd[] = {kMeta, kEndOfTrack, 0x00};
    emit(kEnd, sizeof kEnd);
}

// The bytes a track's events take, counted without keeping them.
std::uint64_t trackLength(const std::vector<MetaEvent>& metas, const VoiceEvents& events, std::int64_t endTick) {
    std::uint64_t length = 0;
    encodeTrack([&](const std::uint8_t*, std::size_t count) { length += count; }, [] { return false; }, metas, events,
                endTick);
    return length;
}

// A track chunk: its length first, then its events. With its metas at the
// start and events in its pass, every loop after the first takes the same
// bytes (the same events, the same delta from the last one of the loop
// before, the same delta from the last to the end), so two loops' lengths
// give every count's, at once however many the loops.
void putTrack(PieceWriter& out, const std::vector<MetaEvent>& metas, const VoiceEvents& events, std::int64_t endTick) {
    std::uint64_t length = 0;
    if (events.loops <= 2 || events.pass == nullptr || events.pass->empty()) {
        length = trackLength(metas, events, endTick);
    } else {
        VoiceEvents once = events, twice = events;
        once.loops = 1;
        twice.loops = 2;
        const std::uint64_t first = trackLength(metas, once, events.passTicks);
        const std::uint64_t each = trackLength(metas, twice, 2 * events.passTicks) - first;
        length = first + each * static_cast<std::uint64_t>(events.loops - 1);
    }
    std::vector<std::uint8_t> header = {'M', 'T', 'r', 'k'};
    put32(header, static_cast<std::uint32_t>(length));
    out.put(header);
    encodeTrack([&](const std::uint8_t* bytes, std::size_t count) { out.put(bytes, count); },
                [&] { return out.isStopped(); }, metas, events, endTick);
}

Event channelEvent(std::int64_t tick, std::uint32_t message, std::uint8_t status) {
    const int size = 1 + sm::dataByteCount(status);
    return Event{tick, static_cast<std::uint8_t>(size), {status, sm::data1(message), sm::data2(message)}};
}

// Bytes a pass's events take at most: a note-on and its note-off of four
// bytes each of delta and three of message, for every message.
std::uint64_t largestTrackBytes(const musiclib::PassTimeline& pass, int loops) {
    std::uint64_t messages = 0;
    for (const musiclib::TimedStep& step : pass.steps) messages += step.messages.size();
    return messages * 14 * static_cast<std::uint64_t>(loops) + 64;
}

}  // namespace

std::optional<std::string> midiExportProblem(const musiclib::PassTimeline& pass, const MidiExportSettings& settings) {
    if (settings.ticksPerBeat <= 0 || settings.ticksPerBeat % musiclib::kTicksPerBeat != 0 ||
        settings.ticksPerBeat > kLargestTicksPerBeat) {
        return "a resolution of " + std::to_string(settings.ticksPerBeat) + " ticks a beat is not a multiple of " +
               std::to_string(musiclib::kTicksPerBeat) + " up to " + std::to_string(kLargestTicksPerBeat);
    }
    if (settings.loops < 1) return "at least one pass is exported";
    const std::int32_t speed = settings.millisecondsPerBeat;
    if (speed <= 0) return "a speed of " + std::to_string(speed) + " ms a beat gives the notes no time";
    if (speed > kSlowestMillisecondsPerBeat) {
        return "a speed of " + std::to_string(speed) + " ms a beat is slower than a MIDI file's tempo can hold (at most " +
               std::to_string(kSlowestMillisecondsPerBeat) + " ms a beat)";
    }
    if (pass.steps.empty() || pass.lengthTicks <= 0) return "the score plays nothing";
    const std::int64_t factor = settings.ticksPerBeat / musiclib::kTicksPerBeat;
    if (pass.lengthTicks > kLongestExportTicks / factor / settings.loops) {
        return "the music is longer than a MIDI file's " + std::to_string(kLongestExportTicks) + " ticks";
    }
    if (largestTrackBytes(pass, settings.loops) > 0xFFFFFFFFu) return "the music has more notes than a MIDI track holds";
    return std::nullopt;
}

bool writeMidiFile(const musiclib::PassTimeline& pass, const MidiExportSettings& settings, const ByteSink& sink) {
    const std::int64_t factor = settings.ticksPerBeat / musiclib::kTicksPerBeat;
    const std::int64_t passTicks = pass.lengthTicks * factor;
    const std::int64_t endTick = passTicks * settings.loops;
    const bool secondVoiceSounds = std::any_of(pass.steps.begin(), pass.steps.end(), [](const musiclib::TimedStep& step) {
        return step.voice == 1 && std::any_of(step.messages.begin(), step.messages.end(), sm::isChannelMessage);
    });

    // One pass's events: every loop repeats them a pass later, so that what
    // is held does not grow with the loops. Every step ends within its pass.
    std::vector<Event> voices[2];
    for (const musiclib::TimedStep& step : pass.steps) {
        std::vector<Event>& track = voices[step.voice == 1 ? 1 : 0];
        const std::int64_t start = step.tick * factor;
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
    // A voice's steps follow one another, so its events are in order but for
    // each step's note-offs, which go after the next step's start; a stable
    // sort keeps a note-off before a note-on at the same tick.
    for (std::vector<Event>& track : voices) {
        std::stable_sort(track.begin(), track.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    }
    VoiceEvents first{&voices[0], Event{0, 3, {sm::kControlChange, kLoopStartController, 0}}, settings.loops, passTicks};
    VoiceEvents second{&voices[1], std::nullopt, settings.loops, passTicks};

    const std::uint32_t microsecondsPerBeat = static_cast<std::uint32_t>(settings.millisecondsPerBeat) * 1000u;
    const std::vector<MetaEvent> conductor = {
        {0, {kMeta, kTempo, 0x03, static_cast<std::uint8_t>(microsecondsPerBeat >> 16),
             static_cast<std::uint8_t>(microsecondsPerBeat >> 8), static_cast<std::uint8_t>(microsecondsPerBeat)}},
        meta(0, kMarker, "loopStart"),
        meta(endTick, kMarker, "loopEnd"),
    };

    const int trackCount = secondVoiceSounds ? 3 : 2;
    PieceWriter out(sink);
    std::vector<std::uint8_t> header = {'M', 'T', 'h', 'd'};
    put32(header, 6);
    put16(header, 1);  // format 1: tracks that play together
    put16(header, static_cast<std::uint32_t>(trackCount));
    put16(header, static_cast<std::uint32_t>(settings.ticksPerBeat));
    out.put(header);
    putTrack(out, conductor, VoiceEvents{}, endTick);
    if (!out.isStopped()) putTrack(out, {meta(0, kTrackName, "voice 1")}, first, endTick);
    if (secondVoiceSounds && !out.isStopped()) putTrack(out, {meta(0, kTrackName, "voice 2")}, second, endTick);
    return out.flush();
}

std::vector<std::uint8_t> exportMidiFile(const musiclib::PassTimeline& pass, const MidiExportSettings& settings) {
    std::vector<std::uint8_t> file;
    writeMidiFile(pass, settings, [&](const std::uint8_t* bytes, std::size_t count) {
        file.insert(file.end(), bytes, bytes + count);
        return true;
    });
    return file;
}

}  // namespace bgm
