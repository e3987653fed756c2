#pragma once
// What the stand-in winmm.dll records of each call made to it, and the
// functions a test finds in it to set it up and read it back.
#include <cstdint>

namespace winmm_stand_in {

enum class Call : int { Open, ShortMessage, Reset, Close, BeginPeriod, EndPeriod };

struct Record {
    Call call;
    unsigned device;            // Open: the device id; else the device's id too
    std::uint32_t message;      // ShortMessage: the packed message; periods: the period
    std::int64_t microseconds;  // when, on the performance counter
};

// Exported by the stand-in, found with GetProcAddress.
using SetDevices = void (*)(const wchar_t* const* names, int count);  // also forgets every record and failure
using FailOpen = void (*)(unsigned result);                           // every open returns `result`
using FailSendsAfter = void (*)(int sends, unsigned result);           // short messages after the first `sends`
using RecordCount = int (*)();
using RecordAt = bool (*)(int index, Record* record);

}  // namespace winmm_stand_in
