/*
 * Each request from the program sets its flag under the lock, wakes a pass blocked in
 * waitWhilePaused through the condition variable, and swaps out the stop source whose token a
 * sleeping pass holds, stopping that source only once the lock is released. The pass's side reads
 * the flags, takes a waiting fade once, and publishes its progress for the program to read back.
 */
#include "playback/playback_control.h"

#include <utility>

namespace musiclib {

std::stop_source PlaybackControl::interrupt() {
    changed.notify_all();
    // A fresh source for the sleeps after this one: a stop_source stops once.
    return std::exchange(wakeSource, std::stop_source());
}

void PlaybackControl::pause() {
    std::unique_lock<std::mutex> guard(lock);
    pauseRequested = true;
    std::stop_source fired = interrupt();
    guard.unlock();
    fired.request_stop();
}

void PlaybackControl::resume() {
    std::unique_lock<std::mutex> guard(lock);
    // A resume when not paused returns at once, so it wakes nothing and the sleeping pass keeps
    // its token.
    if (!pauseRequested) return;
    pauseRequested = false;
    std::stop_source fired = interrupt();
    guard.unlock();
    fired.request_stop();
}

void PlaybackControl::stopNow() {
    std::unique_lock<std::mutex> guard(lock);
    cutRequested = true;
    std::stop_source fired = interrupt();
    guard.unlock();
    fired.request_stop();
}

// Unlike the requests above, clearing wakes no one.
void PlaybackControl::clearStopNow() {
    std::lock_guard<std::mutex> guard(lock);
    cutRequested = false;
}

void PlaybackControl::fade(std::optional<FadeRequest> request) {
    std::unique_lock<std::mutex> guard(lock);
    fadeRequested = request;
    std::stop_source fired = interrupt();
    guard.unlock();
    fired.request_stop();
}

std::optional<FadeRequest> PlaybackControl::takeFade() {
    std::lock_guard<std::mutex> guard(lock);
    // No fade is left behind, so a second call before another fade() returns nullopt.
    return std::exchange(fadeRequested, std::nullopt);
}

void PlaybackControl::wake() {
    std::unique_lock<std::mutex> guard(lock);
    std::stop_source fired = interrupt();
    guard.unlock();
    fired.request_stop();
}

bool PlaybackControl::paused() const {
    std::lock_guard<std::mutex> guard(lock);
    return pauseRequested;
}

bool PlaybackControl::stopNowRequested() const {
    std::lock_guard<std::mutex> guard(lock);
    return cutRequested;
}

std::stop_token PlaybackControl::wakeToken() {
    std::lock_guard<std::mutex> guard(lock);
    // The token of the current source: interrupt() swaps the source only when it fires, so a
    // request after this call stops this token.
    return wakeSource.get_token();
}

bool PlaybackControl::waitWhilePaused(const std::atomic<bool>& stopRequested) {
    std::unique_lock<std::mutex> guard(lock);
    // The player's stopRequested may be written directly, which wakes no one:
    // it is looked at again every kStopFlagLook.
    while (!changed.wait_for(guard, kStopFlagLook,
                             [&] { return !pauseRequested || cutRequested || stopRequested.load(); })) {
    }
    // Read after the wait, so a resume that comes together with a stop still reports the stop.
    return !cutRequested && !stopRequested.load();
}

void PlaybackControl::publish(const PassProgress& progress) {
    std::lock_guard<std::mutex> guard(lock);
    published = progress;
}

PassProgress PlaybackControl::progress() const {
    std::lock_guard<std::mutex> guard(lock);
    return published;
}

}  // namespace musiclib
