// A stand-in for winmm.dll, loaded in its place by the tests of the winmm
// MIDI output: it lists the devices a test gives it, records every call with
// the time it came, and fails where a test asks it to. Everything else of
// winmm that a test program imports must be here too, or it will not load.
#define _WINMM_  // declares winmm's functions as this library's own
#include <windows.h>
#include <mmsystem.h>

#include <mutex>
#include <string>
#include <vector>

#include "stand_in_record.h"

using winmm_stand_in::Call;
using winmm_stand_in::Record;

namespace {

struct Device {
    std::wstring name;
};

// What an HMIDIOUT points to. midiOutOpen allocates it and midiOutClose frees it, so the records
// of the calls in between can name the device the handle was opened on.
struct Handle {
    unsigned device;
};

// Guards every variable below. Each exported function takes it, so calls from the output's threads
// never interleave with the test's reads.
std::mutex lock;
// Until a test calls standInSetDevices, this one device is listed.
std::vector<Device> devices = {{L"Microsoft GS Wavetable Synth"}};
std::vector<Record> records;
MMRESULT openResult = MMSYSERR_NOERROR;
// At -1, sends never fail. At 0, every send fails with sendFailure. Above 0, that many more sends
// succeed first.
int sendsBeforeFailing = -1;
MMRESULT sendFailure = MMSYSERR_NOERROR;

// Whole seconds and the remainder are scaled apart, so counter × 1,000,000 never has to fit in 64
// bits. With a frequency of 10,000,000 and a counter of 25,000,003, this gives 2,000,000 + 500,000
// = 2,500,000 µs.
std::int64_t microsecondsNow() {
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::int64_t>(counter.QuadPart / frequency.QuadPart * 1000000 +
                                     counter.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

// Callers must hold lock; records grows until standInSetDevices clears it.
void record(Call call, unsigned device, std::uint32_t message) {
    records.push_back(Record{call, device, message, microsecondsNow()});
}

}  // namespace

extern "C" {

// Along with the new list, it empties records and turns failing opens and sends off, so each test
// starts from its own devices.
__declspec(dllexport) void standInSetDevices(const wchar_t* const* names, int count) {
    std::lock_guard<std::mutex> guard(lock);
    devices.clear();
    for (int i = 0; i < count; ++i) devices.push_back(Device{names[i]});
    records.clear();
    openResult = MMSYSERR_NOERROR;
    sendsBeforeFailing = -1;
}

__declspec(dllexport) void standInFailOpen(unsigned result) {
    std::lock_guard<std::mutex> guard(lock);
    openResult = result;
}

__declspec(dllexport) void standInFailSendsAfter(int sends, unsigned result) {
    std::lock_guard<std::mutex> guard(lock);
    sendsBeforeFailing = sends;
    sendFailure = result;
}

__declspec(dllexport) int standInRecordCount() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(records.size());
}

// Copies one record out; an index outside the records gives false and leaves out untouched.
__declspec(dllexport) bool standInRecordAt(int index, Record* out) {
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= static_cast<int>(records.size())) return false;
    *out = records[static_cast<std::size_t>(index)];
    return true;
}

__declspec(dllexport) UINT WINAPI midiOutGetNumDevs() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<UINT>(devices.size());
}

__declspec(dllexport) MMRESULT WINAPI midiOutGetDevCapsW(UINT_PTR id, LPMIDIOUTCAPSW capabilities, UINT size) {
    std::lock_guard<std::mutex> guard(lock);
    // The id is checked before the buffer, so a bad id reports MMSYSERR_BADDEVICEID even with a
    // null buffer.
    if (id >= devices.size()) return MMSYSERR_BADDEVICEID;
    if (capabilities == nullptr || size < sizeof(MIDIOUTCAPSW)) return MMSYSERR_INVALPARAM;
    *capabilities = MIDIOUTCAPSW{};
    // lstrcpynW stops at MAXPNAMELEN characters counting the terminator, so a longer name is cut
    // short.
    lstrcpynW(capabilities->szPname, devices[id].name.c_str(), MAXPNAMELEN);
    capabilities->wTechnology = MOD_SWSYNTH;
    capabilities->wVoices = 32;
    capabilities->wChannelMask = 0xFFFF;
    return MMSYSERR_NOERROR;
}

__declspec(dllexport) MMRESULT WINAPI midiOutGetErrorTextW(MMRESULT result, LPWSTR text, UINT size) {
    // Only three results have their own text; any other result gets the generic one. The buffer is
    // checked only after the choice, and the text is cut to size characters counting the
    // terminator.
    const wchar_t* said = result == MMSYSERR_ALLOCATED    ? L"The specified device is already in use."
                          : result == MMSYSERR_NODRIVER   ? L"There is no driver installed on your system."
                          : result == MMSYSERR_BADDEVICEID ? L"The device ID is out of range."
                                                           : L"Unknown error.";
    if (text == nullptr || size == 0) return MMSYSERR_INVALPARAM;
    lstrcpynW(text, said, static_cast<int>(size));
    return MMSYSERR_NOERROR;
}

__declspec(dllexport) MMRESULT WINAPI midiOutOpen(LPHMIDIOUT out, UINT id, DWORD_PTR, DWORD_PTR, DWORD) {
    std::lock_guard<std::mutex> guard(lock);
    // A bad id wins over a failure set by standInFailOpen; a failed open leaves no record and no
    // handle.
    if (id >= devices.size()) return MMSYSERR_BADDEVICEID;
    if (openResult != MMSYSERR_NOERROR) return openResult;
    record(Call::Open, id, 0);
    *out = reinterpret_cast<HMIDIOUT>(new Handle{id});
    return MMSYSERR_NOERROR;
}

__declspec(dllexport) MMRESULT WINAPI midiOutShortMsg(HMIDIOUT out, DWORD message) {
    std::lock_guard<std::mutex> guard(lock);
    // Example: after standInFailSendsAfter(2, X), the next two messages are recorded, then every
    // later send returns X and is not recorded.
    if (sendsBeforeFailing == 0) return sendFailure;
    if (sendsBeforeFailing > 0) --sendsBeforeFailing;
    record(Call::ShortMessage, reinterpret_cast<Handle*>(out)->device, message);
    return MMSYSERR_NOERROR;
}

__declspec(dllexport) MMRESULT WINAPI midiOutReset(HMIDIOUT out) {
    std::lock_guard<std::mutex> guard(lock);
    // Reset records the call but keeps the handle open.
    record(Call::Reset, reinterpret_cast<Handle*>(out)->device, 0);
    return MMSYSERR_NOERROR;
}

__declspec(dllexport) MMRESULT WINAPI midiOutClose(HMIDIOUT out) {
    std::lock_guard<std::mutex> guard(lock);
    auto* handle = reinterpret_cast<Handle*>(out);
    record(Call::Close, handle->device, 0);
    // The Handle made by midiOutOpen is freed here, so the handle must not be passed to any call
    // after Close.
    delete handle;
    return MMSYSERR_NOERROR;
}

__declspec(dllexport) MMRESULT WINAPI timeBeginPeriod(UINT period) {
    std::lock_guard<std::mutex> guard(lock);
    // Periods have no device, so the period goes in the message field, letting a test match each
    // begin with its end.
    record(Call::BeginPeriod, 0, period);
    return TIMERR_NOERROR;
}

__declspec(dllexport) MMRESULT WINAPI timeEndPeriod(UINT period) {
    std::lock_guard<std::mutex> guard(lock);
    record(Call::EndPeriod, 0, period);
    return TIMERR_NOERROR;
}

}  // extern "C"
