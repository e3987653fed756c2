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

// A channel message or a tempo at a tick: small, since a long score has millions.
struct Event {
    std::int64_t tick;
    std::uint8_t size;
    std::array<std::uint8_t, 6> bytes;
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

Event tempoEvent(std::int64_t tick, std::int32_t millisecondsPerBeat) {
    const std::uint32_t microseconds = static_cast<std::uint32_t>(millisecondsPerBeat) * 1000u;
    return Event{tick, 6,
                 {kMeta, kTempo, 0x03, static_cast<std::uint8_t>(microseconds >> 16),
                  static_cast<std::uint8_t>(microseconds >> 8), static_cast<std::uint8_t>(microseconds)}};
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

// A track's events over every loop: the first pass's, then the later
// pass's once for each loop after the first, each in time order; the loop
// start (controller 111) goes among the first pass's at its tick.
struct VoiceEvents {
    const std::vector<Event>* first = nullptr;
    const std::vector<Event>* later = nullptr;
    std::optional<Event> loopStart;
    int loops = 0;
    std::int64_t firstTicks = 0;
    std::int64_t laterTicks = 0;

    // Until `visit` returns false.
    template <class Visit>
    void forEach(Visit&& visit) const {
        bool loopStartDue = loopStart.has_value();
        if (first != nullptr && loops > 0) {
            for (const Event& event : *first) {
                if (loopStartDue && event.tick >= loopStart->tick) {
                    loopStartDue = false;
                    if (!visit(*loopStart)) return;
                }
                if (!visit(event)) return;
            }
        }
        if (loopStartDue && !visit(*loopStart)) return;
        if (later == nullptr) return;
        for (int loop = 1; loop < loops; ++loop) {
            const std::int64_t offset = firstTicks + laterTicks * (loop - 1);
            for (const Event& event : *later) {
                if (!visit(Event{event.tick + offset, event.size, event.bytes})) return;
            }
        }
    }
};

// What a track holds besides its events: metas in time order, all within
// the first pass, and those that close it at its end.
struct TrackMetas {
    std::vector<MetaEvent> within;
    std::vector<std::vector<std::uint8_t>> atEnd;
};

// A track's metas and events, each in time order, merged and closed at
// `endTick`, handed to `emit` as bytes, until `stopped` holds.
template <class Emit, class Stopped>
void encodeTrack(Emit&& emit, Stopped&& stopped, const TrackMetas& metas, const VoiceEvents& events,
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
    auto meta = metas.within.begin();
    events.forEach([&](const Event& event) {
        for (; meta != metas.within.end() && meta->tick <= event.tick; ++meta) {
            putDelta(meta->tick);
            emit(meta->bytes.data(), meta->bytes.size());
        }
        putDelta(event.tick);
        emit(event.bytes.data(), event.size);
        return !stopped();
    });
    for (; meta != metas.within.end(); ++meta) {
        putDelta(meta->tick);
        emit(meta->bytes.data(), meta->bytes.size());
    }
    for (const std::vector<std::uint8_t>& closing : metas.atEnd) {
        putDelta(endTick);
        emit(closing.data(), closing.size());
    }
    putDelta(endTick);
    static constexpr std::uint8_t kEnd[] = {kMeta, kEndOfTrack, 0x00};
    emit(kEnd, sizeof kEnd);
}

// The bytes a track's events take, counted without keeping them.
std::uint64_t trackLength(const TrackMetas& metas, const VoiceEvents& events, std::int64_t endTick) {
    std::uint64_t length = 0;
    encodeTrack([&](const std::uint8_t*, std::size_t count) { length += count; }, [] { return false; }, metas, events,
                endTick);
    return length;
}

// A track chunk: its length first, then its events. With its metas in the
// first pass, every later pass after the second takes the same bytes as the
// second (the same events, the same delta from the last one of the pass
// before, the same delta from the last to the end), so the lengths with two
// and three passes give every count's, at once however many the loops.
void putTrack(PieceWriter& out, const TrackMetas& metas, const VoiceEvents& events, std::int64_t endTick) {
    std::uint64_t length = 0;
    if (events.loops <= 3 || events.later == nullptr || events.later->empty()) {
        length = trackLength(metas, events, endTick);
    } else {
        VoiceEvents two = events, three = events;
        two.loops = 2;
        three.loops = 3;
        const std::uint64_t twice = trackLength(metas, two, events.firstTicks + events.laterTicks);
        const std::uint64_t each = trackLength(metas, three, events.firstTicks + 2 * events.laterTicks) - twice;
        length = twice + each * static_cast<std::uint64_t>(events.loops - 2);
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

// The tempo of a step: its paragraph's, or the score's own.
std::int32_t speedOf(const musiclib::TimedStep& step, std::int32_t scoreSpeed) {
    return step.speed > 0 ? step.speed : scoreSpeed;
}

// Bytes a pass's events take at most: a note-on and its note-off of four
// bytes each of delta and three of message, for every message.
std::uint64_t largestTrackBytes(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later, int loops) {
    auto messagesOf = [](const musiclib::PassTimeline& pass) {
        std::uint64_t messages = 0;
        for (const musiclib::TimedStep& step : pass.steps) messages += step.messages.size();
        return messages;
    };
    return (messagesOf(first) + messagesOf(later) * static_cast<std::uint64_t>(loops - 1)) * 14 + 64;
}

// A channel plan: the schedule gives its voices channels and programs, which
// the file keeps.
bool hasChannelPlan(const musiclib::PassTimeline& pass) {
    return std::any_of(pass.steps.begin(), pass.steps.end(), [](const musiclib::TimedStep& step) {
        return std::any_of(step.messages.begin(), step.messages.end(), [](std::uint32_t message) {
            return sm::isChannelMessage(message) &&
                   (sm::channel(sm::status(message)) != 0 || sm::kind(sm::status(message)) == sm::kProgramChange);
        });
    });
}

// Without a plan, with note-offs, each voice plays on a channel of its own so
// that no voice's note-off ends another's note: voice v on channel v, the
// percussion channel skipped, the sixteenth sharing the last.
std::uint8_t ownChannel(int voice) { return static_cast<std::uint8_t>(std::min(voice < 9 ? voice : voice + 1, 15)); }

// One pass's events for each voice and for the tempo track: every loop
// repeats them a pass later, so that what is held does not grow with the
// loops. Every step ends within its pass.
struct PassEvents {
    std::vector<Event> voices[musiclib::kMostVoices];
    std::vector<Event> tempos;  // the changes, after the pass's first
};

PassEvents passEvents(const musiclib::PassTimeline& pass, const MidiExportSettings& settings, bool channelPlan,
                      std::int32_t speedBefore) {
    PassEvents events;
    const std::int64_t factor = settings.ticksPerBeat / musiclib::kTicksPerBeat;
    std::int32_t speed = speedBefore;
    for (const musiclib::TimedStep& step : pass.steps) {
        const std::int64_t start = step.tick * factor;
        const std::int64_t end = start + step.length * factor;
        if (const std::int32_t stepSpeed = speedOf(step, settings.millisecondsPerBeat); stepSpeed != speed) {
            events.tempos.push_back(tempoEvent(start, stepSpeed));
            speed = stepSpeed;
        }
        const int voice = std::clamp(step.voice, 0, musiclib::kMostVoices - 1);
        std::vector<Event>& track = events.voices[voice];
        for (const std::uint32_t message : step.messages) {
            if (!sm::isChannelMessage(message)) continue;  // a rest sends nothing
            std::uint8_t status = sm::status(message);
            const std::uint8_t kind = sm::kind(status);
            // The file ends every note itself; a held note's own end would end it twice.
            if (!settings.ring && kind == sm::kNoteOff) continue;
            if (!settings.ring && !channelPlan) status = static_cast<std::uint8_t>(kind | ownChannel(voice));
            track.push_back(channelEvent(start, message, status));
            if (!settings.ring && kind == sm::kNoteOn) {
                const std::uint8_t noteOff = static_cast<std::uint8_t>(sm::kNoteOff | sm::channel(status));
                track.push_back({end, 3, {noteOff, sm::data1(message), kReleaseVelocity}});
            }
        }
    }
    // A voice's steps follow one another, so its events are in order but for
    // each step's note-offs, which go after the next step's start; a stable
    // sort keeps a note-off before a note-on at the same tick.
    for (std::vector<Event>& track : events.voices) {
        std::stable_sort(track.begin(), track.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    }
    return events;
}

std::int32_t firstSpeedOf(const musiclib::PassTimeline& pass, std::int32_t scoreSpeed) {
    return pass.steps.empty() ? scoreSpeed : speedOf(pass.steps.front(), scoreSpeed);
}
std::int32_t lastSpeedOf(const musiclib::PassTimeline& pass, std::int32_t scoreSpeed) {
    return pass.steps.empty() ? scoreSpeed : speedOf(pass.steps.back(), scoreSpeed);
}

bool soundsIn(const std::vector<Event>& track) {
    return std::any_of(track.begin(), track.end(), [](const Event& e) { return sm::kind(e.bytes[0]) == sm::kNoteOn; });
}

}  // namespace

std::optional<std::string> midiExportProblem(const musiclib::PassTimeline& pass, const MidiExportSettings& settings) {
    return midiExportProblem(pass, pass, settings);
}

std::optional<std::string> midiExportProblem(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                                             const MidiExportSettings& settings) {
    if (settings.ticksPerBeat <= 0 || settings.ticksPerBeat % musiclib::kTicksPerBeat != 0 ||
        settings.ticksPerBeat > kLargestTicksPerBeat) {
        return "a resolution of " + std::to_string(settings.ticksPerBeat) + " ticks a beat is not a multiple of " +
               std::to_string(musiclib::kTicksPerBeat) + " up to " + std::to_string(kLargestTicksPerBeat);
    }
    if (settings.loops < 1) return "at least one pass is exported";
    // The score's speed, unless every paragraph has a tempo of its own.
    const auto ownTempo = [](const musiclib::TimedStep& step) { return step.speed > 0; };
    const bool scoreSpeedPlays = first.steps.empty() || !std::all_of(first.steps.begin(), first.steps.end(), ownTempo) ||
                                 (settings.loops > 1 && !std::all_of(later.steps.begin(), later.steps.end(), ownTempo));
    std::int32_t slowest = scoreSpeedPlays ? settings.millisecondsPerBeat : 0;
    for (const musiclib::PassTimeline* pass : {&first, &later}) {
        for (const musiclib::TimedStep& step : pass->steps) slowest = std::max(slowest, step.speed);
    }
    const std::int32_t speed = settings.millisecondsPerBeat;
    if (scoreSpeedPlays && speed <= 0) return "a speed of " + std::to_string(speed) + " ms a beat gives the notes no time";
    if (slowest > kSlowestMillisecondsPerBeat) {
        return "a speed of " + std::to_string(slowest) +
               " ms a beat is slower than a MIDI file's tempo can hold (at most " +
               std::to_string(kSlowestMillisecondsPerBeat) + " ms a beat)";
    }
    if (first.steps.empty() || first.lengthTicks <= 0) return "the score plays nothing";
    const std::int64_t factor = settings.ticksPerBeat / musiclib::kTicksPerBeat;
    const std::int64_t longest = kLongestExportTicks / factor;
    const std::int64_t laterPasses = settings.loops - 1;
    if (first.lengthTicks > longest ||
        (laterPasses > 0 && std::max<std::int64_t>(later.lengthTicks, 0) > (longest - first.lengthTicks) / laterPasses)) {
        return "the music is longer than a MIDI file's " + std::to_string(kLongestExportTicks) + " ticks";
    }
    if (largestTrackBytes(first, later, settings.loops) > 0xFFFFFFFFu) {
        return "the music has more notes than a MIDI track holds";
    }
    return std::nullopt;
}

bool writeMidiFile(const musiclib::PassTimeline& pass, const MidiExportSettings& settings, const ByteSink& sink) {
    return writeMidiFile(pass, pass, settings, sink);
}

bool writeMidiFile(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                   const MidiExportSettings& settings, const ByteSink& sink) {
    const std::int64_t factor = settings.ticksPerBeat / musiclib::kTicksPerBeat;
    const std::int64_t firstTicks = first.lengthTicks * factor;
    const std::int64_t laterTicks = later.lengthTicks * factor;
    const std::int64_t endTick = firstTicks + laterTicks * (settings.loops - 1);
    const bool samePass = &first == &later;
    const bool channelPlan = hasChannelPlan(first) || (!samePass && hasChannelPlan(later));
    const std::int32_t scoreSpeed = settings.millisecondsPerBeat;

    // A later pass starts where one ends: the pass before it has the same end,
    // the loop's, so one set of its events serves every loop.
    const std::int32_t openingSpeed = firstSpeedOf(first, scoreSpeed);
    const PassEvents firstEvents = passEvents(first, settings, channelPlan, openingSpeed);
    const std::optional<PassEvents> laterEvents =
        samePass ? std::nullopt
                 : std::optional<PassEvents>(passEvents(later, settings, channelPlan, lastSpeedOf(later, scoreSpeed)));
    const PassEvents& laterOnes = laterEvents ? *laterEvents : firstEvents;
    // The same pass again starts anew at its first tempo.
    std::vector<Event> againTempos;
    if (samePass) {
        if (openingSpeed != lastSpeedOf(first, scoreSpeed)) againTempos.push_back(tempoEvent(0, openingSpeed));
        againTempos.insert(againTempos.end(), firstEvents.tempos.begin(), firstEvents.tempos.end());
    }
    const std::vector<Event>& tempos = samePass ? againTempos : laterOnes.tempos;

    auto voiceEvents = [&](int voice) {
        return VoiceEvents{&firstEvents.voices[voice], &laterOnes.voices[voice], std::nullopt, settings.loops,
                           firstTicks, laterTicks};
    };
    VoiceEvents firstVoice = voiceEvents(0);
    firstVoice.loopStart = Event{first.loopTick.value_or(0) * factor, 3, {sm::kControlChange, kLoopStartController, 0}};
    std::vector<int> soundingVoices;
    for (int voice = 1; voice < musiclib::kMostVoices; ++voice) {
        if (soundsIn(firstEvents.voices[voice]) || (settings.loops > 1 && soundsIn(laterOnes.voices[voice]))) {
            soundingVoices.push_back(voice);
        }
    }

    const Event opening = tempoEvent(0, openingSpeed);
    const std::vector<std::uint8_t> openingTempo(opening.bytes.begin(), opening.bytes.begin() + opening.size);
    const TrackMetas conductor = {
        {{0, openingTempo}, meta(first.loopTick.value_or(0) * factor, kMarker, "loopStart")},
        {meta(0, kMarker, "loopEnd").bytes},
    };
    const VoiceEvents tempoChanges{&firstEvents.tempos, &tempos, std::nullopt, settings.loops, firstTicks, laterTicks};

    const std::size_t trackCount = 2 + soundingVoices.size();
    PieceWriter out(sink);
    std::vector<std::uint8_t> header = {'M', 'T', 'h', 'd'};
    put32(header, 6);
    put16(header, 1);  // format 1: tracks that play together
    put16(header, static_cast<std::uint32_t>(trackCount));
    put16(header, static_cast<std::uint32_t>(settings.ticksPerBeat));
    out.put(header);
    putTrack(out, conductor, tempoChanges, endTick);
    if (!out.isStopped()) putTrack(out, {{meta(0, kTrackName, "voice 1")}, {}}, firstVoice, endTick);
    for (const int voice : soundingVoices) {
        if (out.isStopped()) break;
        putTrack(out, {{meta(0, kTrackName, "voice " + std::to_string(voice + 1))}, {}}, voiceEvents(voice), endTick);
    }
    return out.flush();
}

std::vector<std::uint8_t> exportMidiFile(const musiclib::PassTimeline& pass, const MidiExportSettings& settings) {
    return exportMidiFile(pass, pass, settings);
}

std::vector<std::uint8_t> exportMidiFile(const musiclib::PassTimeline& first, const musiclib::PassTimeline& later,
                                         const MidiExportSettings& settings) {
    std::vector<std::uint8_t> file;
    writeMidiFile(first, later, settings, [&](const std::uint8_t* bytes, std::size_t count) {
        file.insert(file.end(), bytes, bytes + count);
        return true;
    });
    return file;
}

}  // namespace bgm
