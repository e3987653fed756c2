#pragma once
/// \file
/// How a player sounds and is timed: one struct a program fills in, and one
/// function that fills it from the environment variables, which are the
/// user's way to the same settings.
///
///     music::Configuration configuration = music::configurationFromEnvironment();
///     configuration.output = {music::OutputKind::File, "take.mid"};
///     BGM music("song.txt", 79, configuration);

#include <chrono>
#include <memory>
#include <string>

#include "musiclib/clock.h"
#include "musiclib/export.h"
#include "musiclib/messages.h"
#include "musiclib/midi_output.h"
#include "musiclib/output_choice.h"

namespace musiclib {

struct Configuration {
    /// Which output plays; the default is the synthesizer where it is built in.
    OutputChoice output;
    /// The synthesizer's General MIDI SoundFont; empty: the first found in the
    /// usual places.
    std::string soundFont;
    /// How far ahead the synthesizer's audio is buffered: more holds better
    /// while the machine is busy, and delays every note alike. Zero: the
    /// synthesizer's own choice.
    std::chrono::milliseconds latency{0};
    /// What the music is timed by; tests hand in a music::ManualClock.
    std::shared_ptr<Clock> clock = systemClock();
    /// Where the messages of this player go (those of its constructor, its
    /// play functions, its threads and its output); empty: the handler of the
    /// process (music/messages.h).
    MessageHandler messageHandler;
};

/// The latencies a configuration may ask for; outside them the synthesizer's
/// own choice stands.
inline constexpr std::chrono::milliseconds kShortestLatency{5};
inline constexpr std::chrono::milliseconds kLongestLatency{1000};

/// A default configuration with what the environment says:
///   BGM_OUTPUT     the output: none, file:PATH, synth, port, port:N, port:NAME
///   BGM_SOUNDFONT  the SoundFont file
///   BGM_LATENCY    the latency in milliseconds
/// A value that cannot be used is reported in one line and the setting keeps
/// its default, except an unknown BGM_OUTPUT, which plays silently (none)
/// rather than somewhere the user did not ask for.
MUSIC_API Configuration configurationFromEnvironment();

/// Opens the output the configuration names. Never fails: when it cannot be
/// opened the reason goes to the configuration's message handler and the null
/// output is returned.
MUSIC_API std::unique_ptr<MidiOutput> openOutput(const Configuration& configuration);

}  // namespace musiclib
