// Choosing the instrument: a General MIDI program change, sent through the
// player's own output before the music starts.
//
//     instrument [PROGRAM [SCORE.txt]]
//
// PROGRAM is General MIDI's number, 1 to 128 (25, the nylon guitar, when not
// given; 1, the grand piano, is what plays when a program chooses none). The
// score (a tune of its own when none is given) plays twice with a pause
// between, then another tune plays once in its place: the instrument stays
// through all of it, since the player never sends a program change or a
// reset of its own. Ends by itself. The output is the one BGM_OUTPUT names.
//
// The player sends note-ons only and leaves each note to die away, as a
// piano's does. An instrument that holds its notes (an organ, strings, a
// flute) sounds every note until the music pauses or stops.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "music.h"
#include "music/short_message.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kTune = "150\n3 5 6 5 3 2 1-\n1, 5,, 4,, 5,,\n";
constexpr const char* kOtherTune = "150\n1^ 7 6 5-- 0\n4, 5, 1,---\n";

// General MIDI's sixteen families of eight programs each.
const char* familyOf(int program) {
    static const char* const families[] = {
        "piano",        "chromatic percussion", "organ",       "guitar",      "bass",     "strings",
        "ensemble",     "brass",                "reed",        "pipe",        "synth lead", "synth pad",
        "synth effects", "ethnic",              "percussive", "sound effects"};
    return families[(program - 1) / 8];
}

// Whether a note of this program dies away by itself within about 3 s, as
// bench/program_decay measured it with TimGM6mb: pianos and mallets, plucked
// guitars and basses, harp and pizzicato, plucked folk instruments and
// percussion. Another SoundFont may differ a little.
bool notesDieAway(int program) {
    const int ranges[][2] = {{1, 16}, {25, 29}, {33, 40}, {46, 48}, {56, 56}, {99, 99},
                             {101, 101}, {105, 109}, {113, 122}, {124, 125}, {128, 128}};
    for (const auto& range : ranges) {
        if (program >= range[0] && program <= range[1]) return true;
    }
    return false;
}

// Sends General MIDI program `program` (1 to 128; the byte sent is one less)
// to the player's output. The player's notes go on the first channel and so
// does this; the synthesizer moves both to the channel it gave this player.
void chooseInstrument(MusicPlayer& player, int program) {
    using sm = music::short_message;
    if (music::MidiOutput* output = player.midiOut.get()) {
        output->send(sm::make(sm::kProgramChange, static_cast<std::uint32_t>(program - 1)));
    }
}

// Waits until the music has ended, saying where it is now and then.
void waitUntilEnded(const BGM& music) {
    while (music.isPlaying()) {
        const BGM::Position at = music.position();
        std::printf("pass %d, paragraph %d\n", at.pass, at.paragraph);
        std::this_thread::sleep_for(250ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int program = argc > 1 ? std::atoi(argv[1]) : 25;
    if (program < 1 || program > 128) {
        std::fprintf(stderr, "usage: instrument [PROGRAM [SCORE.txt]]; PROGRAM is 1 to 128\n");
        return 2;
    }
    BGM music = argc > 2 ? BGM(std::string(argv[2]), 79) : BGM(music::ScoreText{kTune}, 79);
    std::printf("program %d (%s) through %s\n", program, familyOf(program), music.player.midiOut->name().c_str());
    if (!notesDieAway(program)) std::printf("its notes hold: each sounds until the music pauses or stops\n");

    // Before play(), so that the first note already sounds with it. Sent
    // while the music plays it takes effect from the next note on.
    chooseInstrument(music.player, program);

    music.setPasses(2);
    music.play();
    std::this_thread::sleep_for(700ms);
    music.pause();  // fades with expression (controller 11): the program stays
    std::this_thread::sleep_for(300ms);
    music.resume();
    waitUntilEnded(music);

    // Another score in the same BGM: the same output, the same channel, the
    // same instrument.
    music.stopNow();
    music.list.readText(kOtherTune, false);
    music.setPasses(1);
    music.play();
    waitUntilEnded(music);
    return 0;
}
