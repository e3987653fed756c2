#pragma once
/// \file
/// The file: output, a recorder that writes as it goes: the file at its path
/// is a complete Standard MIDI File from the moment it opens, holding
/// everything sent up to the last flush, so that an abrupt end of the program
/// loses only what was sent since.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "musiclib/export.h"
#include "musiclib/midi_output.h"

namespace musiclib {

class Clock;

struct FileOutputOptions {
    /// How long a message may wait in memory before it is in the file.
    std::chrono::milliseconds flushEvery{100};
    /// Messages that may wait at once; beyond them, while the disk falls
    /// behind, later ones are not recorded (and that is reported once).
    std::size_t maxWaiting = 65536;
};

class MUSIC_API FileOutput : public MidiOutput {
public:
    /// Returns when everything sent before the call is in the file, or could
    /// not be written.
    virtual void flush() = 0;
    /// Messages sent and not yet written: all that the recording keeps in memory.
    virtual std::size_t waitingMessages() = 0;
};

/// Records into a Standard MIDI File at `path`, one tick a microsecond,
/// written as it plays and complete at every moment. Rests are not written.
/// Null when the file cannot be recorded, with the reason in `whyNot`.
MUSIC_API std::unique_ptr<MidiOutput> makeFileOutput(std::string path, std::shared_ptr<Clock> clock, std::string& whyNot);
MUSIC_API std::unique_ptr<MidiOutput> makeFileOutput(std::string path, std::shared_ptr<Clock> clock);

/// The same with options, as a FileOutput. Starts recording at `path`,
/// resolved against the current folder once, now. An older file there is
/// replaced at once. A path that another output of this process records
/// (however it is spelt) is joined instead: one file on one timeline, from
/// the first one's start, with `options` as the first one has them; the first
/// records its channels as they are, each later one on channels of its own
/// from the 16th down (GM's percussion shared), and the file closes with the
/// last. Null when the file cannot be written, is a folder, or another
/// process is recording it; `whyNot` then says which, naming the file.
MUSIC_API std::unique_ptr<FileOutput> openFileOutput(const std::string& path, std::shared_ptr<Clock> clock,
                                           std::string& whyNot, FileOutputOptions options = {});

}  // namespace musiclib
