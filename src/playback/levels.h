#pragma once
// Levels as a listener hears them: a share of full loudness, where half
// sounds half as loud (10 dB down), or decibels; per player and one master
// for the whole process. Sent as the channels' volume, whose GM curve is
// 40 log10(value / 127) dB; full is the device's own 100.

#include <atomic>
#include <cstdint>

namespace musiclib {

class PlaybackControl;

inline constexpr std::uint32_t kFullChannelVolume = 100;

// 10 dB for each halving; a share of 0 (or less) is silence.
double loudnessDecibels(double share);
// The channel volume that sounds `decibels` below full (at most full).
std::uint32_t channelVolumeFor(double decibels);

// The process's master level, in decibels; each playing pass is woken to
// send it when it changes.
double masterLevelDecibels();
void setMasterLevelDecibelsNow(double decibels);

// The passes to wake when the master level changes: each player's.
void listenToMasterLevel(PlaybackControl& control);
void stopListeningToMasterLevel(PlaybackControl& control);

}  // namespace musiclib
