#pragma once
// What export and render share: their common options, and saying an error
// or a warning as bgm says them.

#include <string>

#include <CLI/CLI.hpp>

namespace bgm {

// The velocity of every note-on: the demonstration's 79 unless told, since
// the synthesizer's gain is set for it. From 1: a note-on of velocity 0 is
// read as a note-off.
inline constexpr int kDefaultVolume = 79;

void addLoopsOption(CLI::App& command, int& loops);
void addVolumeOption(CLI::App& command, int& volume);
// A multiple of the schedule's 32 ticks a beat that a MIDI file can hold.
CLI::Validator ticksPerBeatCheck();

// "bgm: error: MESSAGE" on standard error; returns `status`.
int reportError(int status, const std::string& message);
// "bgm: warning: MESSAGE" on standard error.
void reportWarning(const std::string& message);

}  // namespace bgm
