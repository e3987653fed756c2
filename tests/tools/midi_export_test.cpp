// bgm export: the MIDI file read back holds the schedule's notes at its
// ticks, with the tempo, loop points and track layout that readers expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "commands.h"
#include "export_command.h"
#include "midi_export.h"
#include "music.h"
#include "music/midi_file.h"
#include "music/short_message.h"
#include "score_pass.h"
#include "standard_error_capture.h"
#include "support.h"

namespace {

namespace sm = musiclib::short_message;

// A MIDI file's tracks as absolute ticks and raw events, read without
// knowing anything the writer knows.
struct FileEvent {
    std::int64_t tick;
    std::vector<std::uint8_t> bytes;  // status and data, or FF type and data
};
struct ReadFile {
    int format = -1;
    int division = 0;
    std::vector<std::vector<FileEvent>> tracks;
};

ReadFile readMidi(const std::vector<std::uint8_t>& file) {
    ReadFile read;
    std::size_t at = 0;
    auto fixed = [&](int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | file.at(at++);
        return value;
    };
    auto variable = [&] {
        std::uint32_t value = 0;
        for (;;) {
            const std::uint8_t b = file.at(at++);
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) return value;
        }
    };
    EXPECT_EQ(fixed(4), 0x4D546864u);
    EXPECT_EQ(fixed(4), 6u);
    read.format = static_cast<int>(fixed(2));
    const std::uint32_t tracks = fixed(2);
    read.division = static_cast<int>(fixed(2));
    for (std::uint32_t t = 0; t < tracks; ++t) {
        EXPECT_EQ(fixed(4), 0x4D54726Bu);
        const std::size_t length = fixed(4);
        const std::size_t end = at + length;
        std::vector<FileEvent>& events = read.tracks.emplace_back();
        std::int64_t tick = 0;
        while (at < end) {
            tick += variable();
            FileEvent event{tick, {file.at(at++)}};
            if (event.bytes[0] == 0xFF) {
                event.bytes.push_back(file.at(at++));
                const std::uint32_t size = variable();
                for (std::uint32_t i = 0; i < size; ++i) event.bytes.push_back(file.at(at++));
            } else {
                EXPECT_GE(event.bytes[0], 0x80) << "running status is not written";
                for (int i = 0; i < sm::dataByteCount(event.bytes[0]); ++i) event.bytes.push_back(file.at(at++));
            }
            events.push_back(event);
        }
        EXPECT_EQ(at, end) << "track " << t << " ends inside an event";
    }
    EXPECT_EQ(at, file.size());
    return read;
}

// The microseconds a beat that the first track's tempo event gives.
std::uint32_t tempoOf(const ReadFile& file) {
    for (const FileEvent& e : file.tracks.at(0)) {
        if (e.bytes.size() == 5 && e.bytes[0] == 0xFF && e.bytes[1] == 0x51) {
            return static_cast<std::uint32_t>(e.bytes[2] << 16 | e.bytes[3] << 8 | e.bytes[4]);
        }
    }
    ADD_FAILURE() << "no tempo";
    return 0;
}

bool isMeta(const FileEvent& e, std::uint8_t type) { return e.bytes.size() >= 2 && e.bytes[0] == 0xFF && e.bytes[1] == type; }
std::string metaText(const FileEvent& e) { return std::string(e.bytes.begin() + 2, e.bytes.end()); }

// A note as a reader sees it: where it starts and, with note-offs, its length.
struct Note {
    int voice;
    std::int64_t tick;
    int key;
    int velocity;
    std::int64_t length;  // -1: no note-off
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << "{voice " << n.voice << ", tick " << n.tick << ", key " << n.key << ", velocity " << n.velocity
               << ", length " << n.length << "}";
}

// The notes of the voice tracks (all but the first), each note-off paired
// with the earliest open note-on of its key and channel.
std::vector<Note> notesOf(const ReadFile& file) {
    std::vector<Note> notes;
    for (std::size_t t = 1; t < file.tracks.size(); ++t) {
        std::map<std::pair<int, int>, std::vector<std::size_t>> open;
        for (const FileEvent& e : file.tracks[t]) {
            if (e.bytes[0] == 0xFF) continue;
            const int kind = sm::kind(e.bytes[0]);
            const auto key = std::make_pair(sm::channel(e.bytes[0]), static_cast<int>(e.bytes[1]));
            if (kind == sm::kNoteOn) {
                open[key].push_back(notes.size());
                notes.push_back({static_cast<int>(t - 1), e.tick, e.bytes[1], e.bytes[2], -1});
            } else if (kind == sm::kNoteOff) {
                auto& waiting = open[key];
                EXPECT_FALSE(waiting.empty()) << "a note-off at tick " << e.tick << " ends no note";
                if (waiting.empty()) continue;
                notes[waiting.front()].length = e.tick - notes[waiting.front()].tick;
                waiting.erase(waiting.begin());
            }
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.voice != b.voice ? a.voice < b.voice : a.tick < b.tick;
    });
    return notes;
}

// The notes the schedule holds, in a file of `ticksPerBeat`.
std::vector<Note> scheduledNotes(const musiclib::PassTimeline& pass, int ticksPerBeat, int loops, bool ring) {
    const std::int64_t factor = ticksPerBeat / musiclib::kTicksPerBeat;
    std::vector<Note> notes;
    for (int loop = 0; loop < loops; ++loop) {
        for (const musiclib::TimedStep& step : pass.steps) {
            for (const std::uint32_t m : step.messages) {
                if (m == musiclib::kRest) continue;
                notes.push_back({step.voice, (loop * pass.lengthTicks + step.tick) * factor, sm::data1(m), sm::data2(m),
                                 ring ? -1 : step.length * factor});
            }
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.voice != b.voice ? a.voice < b.voice : a.tick < b.tick;
    });
    return notes;
}

std::vector<std::string> linesOf(const std::string& score) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = score.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(score.substr(from, end - from));
    }
    lines.push_back(score.substr(from));
    return lines;
}

musiclib::PassTimeline passOf(const std::string& score, int velocity = 79) {
    return musiclib::schedulePass(linesOf(score), velocity);
}

struct Case {
    const char* name;
    const char* score;  // the voices, paragraphs parted by an empty line
};

// Chords, rests, voices of unequal length, a voice alone, a note of no
// length, the same key in both voices at once, a trailing rest, far octaves.
const Case kScores[] = {
    {"two_voices", "1 3 5 [1 3 5]- 0 1^_ 1^_\n5, 5, 1-. 0_ 1______ 1\n\n4# 4 |3 3 2 2 1-"},
    {"same_key_in_both_voices", "1- 1 1\n1 1-- 1_ 1_"},
    {"trailing_rest", "1 2 3 0 0-"},
    {"far_octaves_and_sharps", "1,,,# 7^^^ 4#^ [1 1 1]"},
    {"first_voice_silent", "0 0 0\n5 6 7"},
    {"odd_lengths", "1_____ 2___. 3. 4.. 5_. 6"},
};

TEST(MidiExport, ReadBackHoldsTheScheduleNoteForNote) {
    for (const Case& c : kScores) {
        const musiclib::PassTimeline pass = passOf(c.score);
        for (const int ticksPerBeat : {480, 960, 32}) {
            for (const bool ring : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ticksPerBeat) + (ring ? ", ring" : ""));
                bgm::MidiExportSettings settings;
                settings.millisecondsPerBeat = 400;
                settings.ticksPerBeat = ticksPerBeat;
                settings.ring = ring;
                ASSERT_FALSE(bgm::midiExportProblem(pass, settings));
                const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
                EXPECT_EQ(file.format, 1);
                EXPECT_EQ(file.division, ticksPerBeat);
                EXPECT_EQ(notesOf(file), scheduledNotes(pass, ticksPerBeat, 1, ring));
            }
        }
    }
}

TEST(MidiExport, TheTimeIsTheScoresToTheMicrosecond) {
    const musiclib::PassTimeline pass = passOf("1 2_ 3. 4-\n5_ 6_ 7_ 1^___ 2^");
    for (const std::int32_t speed : {1, 333, 500, 16777}) {
        bgm::MidiExportSettings settings;
        settings.millisecondsPerBeat = speed;
        const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
        EXPECT_EQ(tempoOf(file), static_cast<std::uint32_t>(speed) * 1000) << "speed " << speed;
        std::vector<double> onsets, expected;
        for (const Note& note : notesOf(file)) {
            onsets.push_back(static_cast<double>(note.tick) * tempoOf(file) / file.division);
        }
        for (const musiclib::TimedStep& step : pass.steps) {
            expected.push_back(musiclib::ticksToMilliseconds(speed, step.tick) * 1000);
        }
        std::sort(onsets.begin(), onsets.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(onsets.size(), expected.size());
        for (std::size_t i = 0; i < onsets.size(); ++i) EXPECT_NEAR(onsets[i], expected[i], 1e-6) << "speed " << speed;
    }
}

TEST(MidiExport, TempoLoopPointsAndTrackEndsAreWhereReadersLook) {
    const musiclib::PassTimeline pass = passOf("1 2\n3 4 5\n\n6 0 0");  // 6 beats, the last two rests
    bgm::MidiExportSettings settings;
    settings.millisecondsPerBeat = 750;
    const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
    const std::int64_t end = 6 * 480;
    ASSERT_EQ(file.tracks.size(), 3u);

    const std::vector<FileEvent>& conductor = file.tracks[0];
    ASSERT_EQ(conductor.size(), 4u);
    EXPECT_TRUE(isMeta(conductor[0], 0x51));
    EXPECT_EQ(conductor[0].bytes, (std::vector<std::uint8_t>{0xFF, 0x51, 0x0B, 0x71, 0xB0}));  // 750000 µs
    EXPECT_TRUE(isMeta(conductor[1], 0x06));
    EXPECT_EQ(metaText(conductor[1]), "loopStart");
    EXPECT_EQ(conductor[1].tick, 0);
    EXPECT_EQ(metaText(conductor[2]), "loopEnd");
    EXPECT_EQ(conductor[2].tick, end);

    // Controller 111 opens the first voice's track, before its first note.
    const std::vector<FileEvent>& first = file.tracks[1];
    EXPECT_EQ(metaText(first[0]), "voice 1");
    EXPECT_EQ(first[1].bytes, (std::vector<std::uint8_t>{0xB0, 111, 0}));
    EXPECT_EQ(first[1].tick, 0);
    EXPECT_EQ(metaText(file.tracks[2][0]), "voice 2");
    // Every track lasts the whole pass, the trailing rests included.
    for (const std::vector<FileEvent>& track : file.tracks) {
        EXPECT_TRUE(isMeta(track.back(), 0x2F));
        EXPECT_EQ(track.back().tick, end);
    }
}

TEST(MidiExport, EachVoiceHasAChannelOfItsOwnUnlessTheNotesRing) {
    // Both voices hold key 60; the first lets it go while the second holds on.
    const musiclib::PassTimeline pass = passOf("1 0\n1-");
    for (const bool ring : {false, true}) {
        bgm::MidiExportSettings settings;
        settings.ring = ring;
        const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
        std::vector<int> channels[2];
        for (int v = 0; v < 2; ++v) {
            for (const FileEvent& e : file.tracks[v + 1]) {
                if (e.bytes[0] != 0xFF && sm::kind(e.bytes[0]) != sm::kControlChange) {
                    channels[v].push_back(sm::channel(e.bytes[0]));
                }
            }
        }
        // With note-offs the first voice's note-off must not end the second's note.
        EXPECT_EQ(channels[0], std::vector<int>(ring ? 1 : 2, 0)) << ring;
        EXPECT_EQ(channels[1], std::vector<int>(ring ? 1 : 2, ring ? 0 : 1)) << ring;
    }
}

TEST(MidiExport, ANoteOffComesBeforeTheNoteOnThatSharesItsTick) {
    // A repeated key, and a note of no length before one of the same key.
    const ReadFile file = readMidi(bgm::exportMidiFile(passOf("1 1 1______ 1"), {}));
    std::vector<std::pair<std::int64_t, int>> events;  // tick, kind
    for (const FileEvent& e : file.tracks[1]) {
        if (e.bytes[0] != 0xFF && sm::kind(e.bytes[0]) != sm::kControlChange) events.push_back({e.tick, sm::kind(e.bytes[0])});
    }
    const std::vector<std::pair<std::int64_t, int>> expected = {
        {0, 0x90}, {480, 0x80}, {480, 0x90}, {960, 0x80}, {960, 0x90}, {960, 0x80}, {960, 0x90}, {1440, 0x80},
    };
    EXPECT_EQ(events, expected);
}

TEST(MidiExport, LoopsFollowOneAnotherWithTheMarkersAroundThemAll) {
    const musiclib::PassTimeline pass = passOf("1 2 0\n5");
    bgm::MidiExportSettings settings;
    settings.loops = 3;
    const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
    EXPECT_EQ(notesOf(file), scheduledNotes(pass, 480, 3, false));
    EXPECT_EQ(file.tracks[0][2].tick, 3 * 3 * 480);  // loopEnd
    EXPECT_EQ(file.tracks[1].back().tick, 3 * 3 * 480);
    // One loop start: controller 111 is not repeated for each pass.
    int controllers = 0;
    for (const FileEvent& e : file.tracks[1]) controllers += e.bytes[0] == 0xB0;
    EXPECT_EQ(controllers, 1);
}

// Written a piece at a time, every track's length counted ahead, for any
// number of loops; a sink that stops it stops it at once.
TEST(MidiExport, ManyLoopsComeInPiecesThatMakeTheWholeFile) {
    for (const Case& c : kScores) {
        const musiclib::PassTimeline pass = passOf(c.score);
        for (const bool ring : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ring ? ", ring" : ""));
            bgm::MidiExportSettings settings;
            settings.loops = 7;
            settings.ring = ring;
            std::vector<std::uint8_t> file;
            std::size_t largestPiece = 0;
            ASSERT_TRUE(bgm::writeMidiFile(pass, settings, [&](const std::uint8_t* bytes, std::size_t count) {
                largestPiece = std::max(largestPiece, count);
                file.insert(file.end(), bytes, bytes + count);
                return true;
            }));
            EXPECT_LE(largestPiece, std::size_t{1} << 17);
            EXPECT_EQ(notesOf(readMidi(file)), scheduledNotes(pass, 480, 7, ring));
        }
    }
    // 20,000 notes a pass, 50 passes: some 8 MB, stopped after the first piece.
    std::string many;
    for (int i = 0; i < 20'000; ++i) many += "1_ ";
    int pieces = 0;
    bgm::MidiExportSettings settings;
    settings.loops = 50;
    EXPECT_FALSE(bgm::writeMidiFile(passOf(many), settings, [&](const std::uint8_t*, std::size_t) { return ++pieces < 1; }));
    EXPECT_EQ(pieces, 1);
}

TEST(MidiExport, AVoiceThatNeverSoundsHasNoTrack) {
    EXPECT_EQ(readMidi(bgm::exportMidiFile(passOf("1 2 3"), {})).tracks.size(), 2u);
    EXPECT_EQ(readMidi(bgm::exportMidiFile(passOf("1 2 3\n0 0"), {})).tracks.size(), 2u);
}

TEST(MidiExport, AGapTooLongForOneDeltaIsBridged) {
    // 600,000 beats of one note: 288 million ticks at 480 a beat, past the
    // largest delta of 0x0FFFFFFF.
    const std::string longNote = "1" + std::string(599'999, '-') + " 2";
    const musiclib::PassTimeline pass = passOf(longNote);
    bgm::MidiExportSettings settings;
    settings.millisecondsPerBeat = 1;
    ASSERT_FALSE(bgm::midiExportProblem(pass, settings));
    const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
    EXPECT_EQ(notesOf(file), scheduledNotes(pass, 480, 1, false));
    EXPECT_EQ(notesOf(file).back().tick, 600'000 * 480);
}

TEST(MidiExport, WhatAFileCannotHoldIsRefusedWithTheReason) {
    const musiclib::PassTimeline pass = passOf("1 2");
    struct Refusal {
        bgm::MidiExportSettings settings;
        musiclib::PassTimeline pass;
        const char* says;
    };
    bgm::MidiExportSettings at = {};
    auto with = [&](auto change) {
        bgm::MidiExportSettings s = at;
        change(s);
        return s;
    };
    const Refusal refusals[] = {
        {with([](auto& s) { s.millisecondsPerBeat = 0; }), pass, "gives the notes no time"},
        {with([](auto& s) { s.millisecondsPerBeat = -5; }), pass, "gives the notes no time"},
        {with([](auto& s) { s.millisecondsPerBeat = 16778; }), pass, "at most 16777 ms a beat"},
        {with([](auto& s) { s.ticksPerBeat = 500; }), pass, "not a multiple of 32"},
        {with([](auto& s) { s.ticksPerBeat = 32768; }), pass, "up to 32736"},
        {at, passOf(""), "plays nothing"},
        {at, passOf("1______"), "plays nothing"},
        // 9 million beats at 480 ticks: past 2^32 ticks.
        {with([](auto& s) { s.loops = 10; }), passOf("1" + std::string(900'000, '-')), "longer than"},
    };
    for (const Refusal& r : refusals) {
        const std::optional<std::string> problem = bgm::midiExportProblem(r.pass, r.settings);
        ASSERT_TRUE(problem) << r.says;
        EXPECT_NE(problem->find(r.says), std::string::npos) << *problem;
    }
    EXPECT_FALSE(bgm::midiExportProblem(pass, with([](auto& s) { s.millisecondsPerBeat = 16777; })));
    EXPECT_FALSE(bgm::midiExportProblem(pass, with([](auto& s) { s.ticksPerBeat = 32736; })));
}

// The score's directives, as the schedule carries them into the file.

musiclib::PassTimeline loopPassOf(const std::string& score) {
    return musiclib::schedulePass(linesOf(score), 79, musiclib::kStandardKeys, musiclib::PassStart::loop);
}

// A track's channel messages as (tick, status, first data byte), the track name and controller 111 left out.
std::vector<std::tuple<std::int64_t, int, int>> channelEventsOf(const std::vector<FileEvent>& track) {
    std::vector<std::tuple<std::int64_t, int, int>> events;
    for (const FileEvent& e : track) {
        if (e.bytes[0] == 0xFF || (sm::kind(e.bytes[0]) == sm::kControlChange && e.bytes[1] == 111)) continue;
        events.emplace_back(e.tick, e.bytes[0], e.bytes[1]);
    }
    return events;
}

// The channels a track's notes play on, each once, in order.
std::vector<int> noteChannelsOf(const std::vector<FileEvent>& track) {
    std::vector<int> channels;
    for (const FileEvent& e : track) {
        if (e.bytes[0] == 0xFF || sm::kind(e.bytes[0]) != sm::kNoteOn) continue;
        if (std::find(channels.begin(), channels.end(), sm::channel(e.bytes[0])) == channels.end()) {
            channels.push_back(sm::channel(e.bytes[0]));
        }
    }
    return channels;
}

// The tempo events of the first track: (tick, microseconds a beat).
std::vector<std::pair<std::int64_t, std::uint32_t>> temposOf(const ReadFile& file) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> tempos;
    for (const FileEvent& e : file.tracks.at(0)) {
        if (isMeta(e, 0x51)) tempos.emplace_back(e.tick, static_cast<std::uint32_t>(e.bytes[2] << 16 | e.bytes[3] << 8 | e.bytes[4]));
    }
    return tempos;
}

TEST(MidiExportOfDirectives, EachVoiceHasItsTrackAndTheChannelTheScoreGivesIt) {
    struct Layout {
        const char* name;
        const char* score;
        bool ring;
        std::vector<std::vector<int>> channels;  // of each voice track's notes
    };
    const char* const band = "#voices 3\n#voice 1 program violin\n#voice 2 drums\n1 2 3\n1 3 1\n5, 5, 5,";
    const char* const four = "#voices 4\n1 2\n3 4\n5 6\n7 1^";
    const Layout layouts[] = {
        // A channel plan holds in both modes: drums on channel 10 (9 from 0), the third voice on the third.
        {"band", band, false, {{0}, {9}, {2}}},
        {"band, ring", band, true, {{0}, {9}, {2}}},
        // Without one, the notes with note-offs take a channel a voice; ringing, the channel they carry.
        {"four voices", four, false, {{0}, {1}, {2}, {3}}},
        {"four voices, ring", four, true, {{0}, {0}, {0}, {0}}},
        {"sixteen voices", "#voices 16\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1", false,
         {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {10}, {11}, {12}, {13}, {14}, {15}, {15}}},
        // A silent voice has no track; the one after it keeps its name.
        {"a silent middle voice", "#voices 3\n1 2\n0 0\n5 6", false, {{0}, {2}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        bgm::MidiExportSettings settings;
        settings.ring = layout.ring;
        const ReadFile file = readMidi(bgm::exportMidiFile(passOf(layout.score), settings));
        ASSERT_EQ(file.tracks.size(), layout.channels.size() + 1);
        for (std::size_t t = 0; t < layout.channels.size(); ++t) {
            EXPECT_EQ(noteChannelsOf(file.tracks[t + 1]), layout.channels[t]) << "track " << t + 1;
        }
    }
    const ReadFile file = readMidi(bgm::exportMidiFile(passOf("#voices 3\n1 2\n0 0\n5 6"), {}));
    EXPECT_EQ(metaText(file.tracks[2][0]), "voice 3");
}

TEST(MidiExportOfDirectives, AProgramChangeComesBeforeTheVoicesFirstNote) {
    const musiclib::PassTimeline pass = passOf("#voice 1 program violin\n#voice 2 program 33\n0 1 2\n5,\n\n#voice 1 program 1\n3");
    for (const bool ring : {false, true}) {
        bgm::MidiExportSettings settings;
        settings.ring = ring;
        const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
        const auto first = channelEventsOf(file.tracks[1]);
        const auto second = channelEventsOf(file.tracks[2]);
        // Violin (41st, 40 from 0) before the rest's end; the piano where the program changes.
        ASSERT_GE(first.size(), 4u);
        EXPECT_EQ(first[0], std::make_tuple(std::int64_t{0}, 0xC0, 40)) << ring;
        EXPECT_EQ(std::get<1>(first[1]), 0x90) << ring;
        EXPECT_EQ(std::get<0>(first[1]), 480) << ring;
        const auto change = std::find_if(first.begin() + 1, first.end(), [](const auto& e) { return std::get<1>(e) == 0xC0; });
        ASSERT_NE(change, first.end()) << ring;
        EXPECT_EQ(*change, std::make_tuple(std::int64_t{3 * 480}, 0xC0, 0)) << ring;
        ASSERT_GE(second.size(), 2u);
        EXPECT_EQ(second[0], std::make_tuple(std::int64_t{0}, 0xC1, 32)) << ring;
        EXPECT_EQ(std::get<1>(second[1]), 0x91) << ring;
    }
}

TEST(MidiExportOfDirectives, AHeldNoteEndsOnceWhereItsStepEnds) {
    // The held voice's own note-offs, a rest between its notes, and its last note ending with it.
    const musiclib::PassTimeline pass = passOf("#voice 1 hold\n1 2 0 3-\n5, 5, 5, 5, 5, 5,");
    for (const bool ring : {false, true}) {
        bgm::MidiExportSettings settings;
        settings.ring = ring;
        const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
        std::vector<std::tuple<std::int64_t, int, int>> offs;
        for (const auto& e : channelEventsOf(file.tracks[1])) {
            if (sm::kind(static_cast<std::uint8_t>(std::get<1>(e))) == sm::kNoteOff) offs.push_back(e);
        }
        // The notes of 60, 62 and 64 end at 1, 2 and 5 beats, each once, in both modes.
        const std::vector<std::tuple<std::int64_t, int, int>> expected = {
            {480, 0x80, 60}, {960, 0x80, 62}, {5 * 480, 0x80, 64}};
        EXPECT_EQ(offs, expected) << ring;
        const std::vector<Note> notes = notesOf(file);
        ASSERT_GE(notes.size(), 3u);
        EXPECT_EQ(notes[2].length, 960) << ring;
    }
}

TEST(MidiExportOfDirectives, ATempoEventStandsWhereverTheTempoChanges) {
    // 500 ms a beat, then 250 from the second paragraph, then the score's own again.
    const char* const score = "1 2\n\n#tempo 250\n3 4 5\n\n#tempo 500\n6";
    const musiclib::PassTimeline pass = passOf(score);
    struct Expect {
        int loops;
        std::vector<std::pair<std::int64_t, std::uint32_t>> tempos;
    };
    const Expect cases[] = {
        {1, {{0, 500'000}, {960, 250'000}, {5 * 480, 500'000}}},
        // The pass again begins at the tempo it ends with: no event there.
        {2, {{0, 500'000}, {960, 250'000}, {5 * 480, 500'000}, {6 * 480 + 960, 250'000}, {11 * 480, 500'000}}},
    };
    for (const Expect& c : cases) {
        bgm::MidiExportSettings settings;
        settings.loops = c.loops;
        const ReadFile file = readMidi(bgm::exportMidiFile(pass, settings));
        EXPECT_EQ(temposOf(file), c.tempos) << c.loops;
        // Each note where the schedule's time puts it, to the microsecond.
        std::vector<Note> notes = notesOf(file);
        ASSERT_EQ(notes.size(), 6u * c.loops);
        for (std::size_t i = 0; i < 6; ++i) {
            double microseconds = 0;
            std::int64_t at = 0;
            std::uint32_t tempo = 0;
            for (const auto& [tick, value] : temposOf(file)) {
                if (tick > notes[i].tick) break;
                microseconds += static_cast<double>(tick - at) * tempo / 480;
                at = tick;
                tempo = value;
            }
            microseconds += static_cast<double>(notes[i].tick - at) * tempo / 480;
            EXPECT_NEAR(microseconds, musiclib::passMilliseconds(pass, 500, notes[i].tick / 15) * 1000, 1e-6) << i;
        }
    }
    // A pass that ends at another tempo than it starts with starts anew at its own.
    bgm::MidiExportSettings twice;
    twice.loops = 2;
    const ReadFile file = readMidi(bgm::exportMidiFile(passOf("1\n\n#tempo 300\n2"), twice));
    const std::vector<std::pair<std::int64_t, std::uint32_t>> expected = {
        {0, 500'000}, {480, 300'000}, {960, 500'000}, {1440, 300'000}};
    EXPECT_EQ(temposOf(file), expected);
    // A tempo beyond what the file holds is refused as the score's speed is.
    bgm::MidiExportSettings settings;
    EXPECT_FALSE(bgm::midiExportProblem(passOf("#tempo 16777\n1"), settings));
    settings.millisecondsPerBeat = 0;
    EXPECT_FALSE(bgm::midiExportProblem(passOf("#tempo 400\n1"), settings)) << "every paragraph has its tempo";
    EXPECT_TRUE(bgm::midiExportProblem(passOf("1\n\n#tempo 400\n1"), settings));
}

TEST(MidiExportOfDirectives, TheIntroPlaysOnceAndTheLoopAfterIt) {
    // Two beats of intro, then three that loop.
    const char* const score = "1 2\n5, 6,\n\n#loop\n3 4 5\n1 1 1";
    const musiclib::PassTimeline top = passOf(score);
    const musiclib::PassTimeline loop = loopPassOf(score);
    ASSERT_EQ(top.loopTick, std::optional<std::int64_t>{64});
    ASSERT_EQ(top.lengthTicks, 160);
    ASSERT_EQ(loop.lengthTicks, 96);
    for (const int loops : {1, 2, 5}) {
        for (const bool ring : {false, true}) {
            SCOPED_TRACE(std::to_string(loops) + (ring ? " loops, ring" : " loops"));
            bgm::MidiExportSettings settings;
            settings.loops = loops;
            settings.ring = ring;
            ASSERT_FALSE(bgm::midiExportProblem(top, loop, settings));
            const ReadFile file = readMidi(bgm::exportMidiFile(top, loop, settings));
            const std::int64_t end = (160 + 96 * (loops - 1)) * 15;
            const std::vector<FileEvent>& conductor = file.tracks[0];
            std::vector<std::pair<std::int64_t, std::string>> markers;
            for (const FileEvent& e : conductor) {
                if (isMeta(e, 0x06)) markers.emplace_back(e.tick, metaText(e));
            }
            const std::vector<std::pair<std::int64_t, std::string>> expectedMarkers = {{2 * 480, "loopStart"},
                                                                                      {end, "loopEnd"}};
            EXPECT_EQ(markers, expectedMarkers);
            std::vector<std::int64_t> controllers;
            for (const FileEvent& e : file.tracks[1]) {
                if (e.bytes[0] == 0xB0 && e.bytes[1] == 111) controllers.push_back(e.tick);
            }
            EXPECT_EQ(controllers, std::vector<std::int64_t>{2 * 480});
            for (const std::vector<FileEvent>& track : file.tracks) EXPECT_EQ(track.back().tick, end);
            // The top pass's notes, then the loop's for each loop after the first.
            std::vector<Note> expected = scheduledNotes(top, 480, 1, ring);
            for (int pass = 1; pass < loops; ++pass) {
                for (Note note : scheduledNotes(loop, 480, 1, ring)) {
                    note.tick += (160 + 96 * (pass - 1)) * 15;
                    expected.push_back(note);
                }
            }
            std::stable_sort(expected.begin(), expected.end(), [](const Note& a, const Note& b) {
                return a.voice != b.voice ? a.voice < b.voice : a.tick < b.tick;
            });
            EXPECT_EQ(notesOf(file), expected);
        }
    }
    // In pieces, every track's length counted ahead for many loops.
    bgm::MidiExportSettings many;
    many.loops = 9;
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(bgm::writeMidiFile(top, loop, many, [&](const std::uint8_t* bytes, std::size_t count) {
        file.insert(file.end(), bytes, bytes + count);
        return true;
    }));
    EXPECT_EQ(file, bgm::exportMidiFile(top, loop, many));
    EXPECT_EQ(readMidi(file).tracks[1].back().tick, (160 + 96 * 8) * 15);
}

TEST(MidiExportOfDirectives, APassGivenTwiceIsThePassRepeated) {
    // With tempos that differ where the pass ends and begins, as a later pass that is a copy.
    for (const char* score : {"1 2\n5,", "1\n\n#tempo 300\n#voice 2 drums\n2\n1 3"}) {
        const musiclib::PassTimeline pass = passOf(score);
        const musiclib::PassTimeline copy = pass;
        bgm::MidiExportSettings settings;
        settings.loops = 4;
        EXPECT_EQ(bgm::exportMidiFile(pass, copy, settings), bgm::exportMidiFile(pass, settings)) << score;
    }
}

// The command: what it writes and what it leaves alone.
class ExportCommand : public ::testing::Test {
protected:
    test::TempDir dir;
    bgm::ExportRequest request(const std::string& score, const std::string& output = "out.mid") {
        bgm::ExportRequest r;
        r.score = dir.write("score.txt", score);
        r.output = dir.file(output);
        return r;
    }
    std::vector<std::uint8_t> bytesOf(const std::string& path) {
        const std::string text = test::readAll(path);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::size_t filesInDir() {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }
};

TEST_F(ExportCommand, WritesTheScoresPassAtItsSpeedAndVolume) {
    // Keyboard notation, as a negative speed says: 300 ms a beat.
    bgm::ExportRequest r = request("-300\nqwe tyu\nasd\n");
    r.volume = 100;
    ASSERT_EQ(bgm::exportScore(r), bgm::kSuccess);
    MusicList list(0);
    list.readFile(r.score, false);
    const ReadFile file = readMidi(bytesOf(r.output));
    EXPECT_EQ(tempoOf(file), 300'000u);
    const std::vector<Note> notes = notesOf(file);
    EXPECT_EQ(notes, scheduledNotes(musiclib::schedulePass(list.lines, 100), 480, 1, false));
    EXPECT_EQ(notes.size(), 9u);
}

TEST_F(ExportCommand, AFailureLeavesTheOldFileAndNoTemporaryOne) {
    const std::string old = dir.write("out.mid", "the old file");
    struct Failure {
        std::string score;  // empty: no score file at all
        int status;
    };
    const Failure failures[] = {
        {"", bgm::kTrouble},
        {"fast\n1 2 3\n", bgm::kScoreErrors},
        {"0\n1 2 3\n", bgm::kScoreErrors},
        {"500\n\n\n", bgm::kScoreErrors},
        {"   \n", bgm::kScoreErrors},
    };
    for (const Failure& f : failures) {
        bgm::ExportRequest r = request(f.score.empty() ? "x" : f.score);
        if (f.score.empty()) {
            std::filesystem::remove(r.score);
        }
        test::StandardErrorCapture captured;
        EXPECT_EQ(bgm::exportScore(r), f.status) << f.score;
        captured.restore();
        // Ending in one line that says why (after the score's own problems).
        ASSERT_FALSE(captured.lines().empty());
        EXPECT_EQ(captured.lines().back().rfind("bgm: error: ", 0), 0u) << captured.text();
        EXPECT_EQ(test::readAll(old), "the old file") << f.score;
        EXPECT_EQ(filesInDir(), f.score.empty() ? 1u : 2u) << f.score;
    }
    // A folder where the file should go.
    std::filesystem::create_directory(dir.file("folder.mid"));
    test::StandardErrorCapture captured;
    EXPECT_EQ(bgm::exportScore(request("500\n1\n", "folder.mid")), bgm::kTrouble);
    EXPECT_EQ(bgm::exportScore(request("500\n1\n", "no/such/folder/out.mid")), bgm::kTrouble);
    captured.restore();
    EXPECT_NE(captured.text().find("is a folder"), std::string::npos) << captured.text();
    EXPECT_NE(captured.text().find("cannot write"), std::string::npos) << captured.text();
}

TEST_F(ExportCommand, CharactersThePlayerSkipsAreSkippedAndToldWhereTheyAre) {
    const bgm::ExportRequest r = request("500\n1 x 2 y\n3 9\n");
    test::StandardErrorCapture captured;
    ASSERT_EQ(bgm::exportScore(r), bgm::kSuccess);
    captured.restore();
    const std::vector<std::string> lines = captured.lines();
    ASSERT_EQ(lines.size(), 3u) << captured.text();
    EXPECT_EQ(lines[0].rfind(r.score + ":2:3: error: 'x'", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(r.score + ":2:7: error: 'y'", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(r.score + ":3:3: error: '9'", 0), 0u) << lines[2];
    EXPECT_EQ(notesOf(readMidi(bytesOf(r.output))).size(), 3u);
}

TEST_F(ExportCommand, APassOfMoreNotesThanItHoldsIsRefusedBeforeItIsHeld) {
    const std::string score = dir.write("score.txt", "500\n1 2 [3 4]\n5 0\n");  // five notes and a rest
    EXPECT_TRUE(std::holds_alternative<bgm::ScorePass>(bgm::loadScorePass(score, 79, 6)));
    const auto refused = bgm::loadScorePass(score, 79, 5);
    ASSERT_TRUE(std::holds_alternative<bgm::ScoreError>(refused));
    EXPECT_EQ(std::get<bgm::ScoreError>(refused).status, bgm::kScoreErrors);
    EXPECT_NE(std::get<bgm::ScoreError>(refused).message.find("more than 5 notes and rests"), std::string::npos);
}

TEST_F(ExportCommand, ReplacesAnOlderFile) {
    dir.write("out.mid", "the old file");
    const bgm::ExportRequest r = request("500\n1\n");
    ASSERT_EQ(bgm::exportScore(r), bgm::kSuccess);
    EXPECT_TRUE(musiclib::decodeMidiFile(bytesOf(r.output)));
    EXPECT_EQ(filesInDir(), 2u);  // the score and the file
}

}  // namespace
