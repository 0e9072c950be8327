/*
 * Turns each library call into a step that Run or RunEach hands to caller_ with a time limit, so
 * control comes back even when the library hangs. A step that does not return sets lockedUp_, is
 * reported through the handler and leads to CloseAllDevices, which uses the separate closer_
 * because caller_ has a hung call. An abandoned call may still be running, so its arguments and
 * results live in the lambda or behind shared pointers, not in the caller's variables. Results are
 * taken over only while Halted() is false.
 */
#include "guardedlibrary.h"

#include "boardset.h"
#include "clock.h"
#include "devicelibrary.h"

#include <memory>
#include <vector>

namespace board {

namespace {

constexpr int LockUpMs = LockUpSeconds * 1000;
// Closing every device releases whatever is blocked; a library that hangs even there is left.
constexpr int CloseAllMs = 2000;

}  // namespace

uint32_t TGuardedLibrary::Run(TStep step)
{
    // RunEach calls back only for steps that returned, so a refused or abandoned call keeps this
    // value.
    uint32_t result = HaltedCode;
    std::vector<TStep> steps;
    steps.push_back(std::move(step));
    RunEach(std::move(steps), [&](size_t, uint32_t code) { result = code; });
    return result;
}

void TGuardedLibrary::RunEach(std::vector<TStep> steps, const TStepDone& done)
{
    if (Halted())
        return;
    std::vector<platform::TBoundedCaller::TCall> calls;
    calls.reserve(steps.size());
    for (TStep& step : steps)
        calls.push_back(std::move(step.Call));
    // The stop flag is passed as a function so that a stop requested while the calls are under way
    // is noticed too.
    std::vector<uint32_t> results = caller_.CallEach(std::move(calls), LockUpMs, {[this] { return stopRequested_.load(); }, StopGraceMs});
    for (size_t i = 0; i < results.size(); ++i)
        done(i, results[i]);
    // Fewer results than steps means that the step after the last result did not return: with four
    // steps and two results, steps[2] hung.
    if (results.size() == steps.size())
        return;
    // Set before the handler runs, so that the handler already sees Halted() and CloseAllDevices
    // does not report a second lock-up.
    lockedUp_ = true;
    // Only Call was moved out of the steps above; Index and Doing are still valid.
    const TStep& hung = steps[results.size()];
    if (handler_)
        handler_(hung.Index, hung.Doing);
    CloseAllDevices();
}

void TGuardedLibrary::CloseAllDevices()
{
    // A close that has returned in the meantime frees its device to be closed again below.
    std::erase_if(stuck_, [](const std::shared_ptr<TClosing>& closing) { return closing->Returned.load(); });
    uint32_t skipped = 0;
    // Each stuck closing still names the device it hangs on; index 5, for example, sets bit 5
    // (0x20), and the loop below passes over it.
    for (const std::shared_ptr<TClosing>& closing : stuck_)
        skipped |= 1u << closing->Index.load();
    // Given up on, the closing stops after the call that hangs: closing devices later would
    // release calls of whatever runs by then.
    auto closing = std::make_shared<TClosing>();
    bool closed = closer_
                      .Call(
                          [closing, skipped] {
                              for (int32_t i = 0; i < DeviceSlots && !closing->GivenUp.load(); ++i) {
                                  if (skipped & (1u << i))
                                      continue;
                                  closing->Index.store(i);
                                  Device().TOLVEX_CloseDevice(i);
                              }
                              // Also reached when GivenUp ended the loop, which is how a late
                              // return takes the closing off the stuck list.
                              closing->Returned.store(true);
                              return 0u;
                          },
                          CloseAllMs)
                      .has_value();
    if (closed)
        return;
    closing->GivenUp.store(true);
    stuck_.push_back(closing);
    // After a lock-up in RunEach the flag is already set and the operator has been told; only a
    // closing that hangs on its own is reported here.
    if (!lockedUp_ && handler_)
        handler_(closing->Index.load(), "Closing the device");
    lockedUp_ = true;
}

bool TGuardedLibrary::Stuck(int32_t index) const
{
    for (const std::shared_ptr<TClosing>& closing : stuck_)
        if (!closing->Returned.load() && closing->Index.load() == index)
            return true;
    return false;
}

uint32_t TGuardedLibrary::CloseDevice(int32_t index)
{
    return Run({index, "Closing the device", [index] { return Device().TOLVEX_CloseDevice(index); }});
}

uint32_t TGuardedLibrary::GetDevices()
{
    uint32_t mask = Run({NoBoard, "Listing the boards", [] { return Device().GetDevices(); }});
    // HaltedCode must not pass for a mask: 1460 is 0x5B4 and would show boards at indices 2, 4, 5,
    // 7, 8 and 10.
    return Halted() ? 0 : mask;
}

int32_t TGuardedLibrary::GetDeviceByEEPROMData(uint32_t startAddress, uint32_t byteCount, const uint8_t* data)
{
    // Copied because an abandoned call may read the bytes after the caller's buffer is gone.
    auto bytes = std::make_shared<std::vector<uint8_t>>(data, data + byteCount);
    uint32_t found = Run({NoBoard, "Looking for the reference board", [startAddress, bytes] {
        return uint32_t(Device().GetDeviceByEEPROMData(startAddress, uint32_t(bytes->size()), bytes->data()));
    }});
    // The index travels as unsigned: -1 becomes 0xFFFFFFFF and turns back into -1, which is
    // NoBoard.
    return Halted() ? NoBoard : int32_t(found);
}

uint32_t TGuardedLibrary::QueryDeviceInfo(int32_t index, uint32_t& productId)
{
    auto id = std::make_shared<uint32_t>(0);
    uint32_t code = Run({index, "Reading the product ID", [index, id] {
        return Device().QueryDeviceInfo(index, id.get(), nullptr, nullptr, nullptr, nullptr);
    }});
    // When halted, productId keeps the caller's value, and the abandoned call can still write to
    // its own word.
    if (!Halted())
        productId = *id;
    return code;
}

uint32_t TGuardedLibrary::ConfigureEx(int32_t index, uint8_t outMask, uint32_t data, uint8_t tristate)
{
    // The arguments travel by value: a call given up on may still read them later.
    return Run({index, "Configuring", [index, outMask, data, tristate]() mutable {
        return Device().DIO_ConfigureEx(index, &outMask, &data, &tristate);
    }});
}

TGuardedLibrary::TStep TGuardedLibrary::WriteAllStep(int32_t index, uint32_t data)
{
    return {index, "Writing DIO", [index, data]() mutable { return Device().DIO_WriteAll(index, &data); }};
}

TGuardedLibrary::TStep TGuardedLibrary::ReadAllStep(int32_t index, std::shared_ptr<uint32_t> data)
{
    return {index, "Reading DIO", [index, data] { return Device().DIO_ReadAll(index, data.get()); }};
}

uint32_t TGuardedLibrary::WriteAll(int32_t index, uint32_t data)
{
    return Run(WriteAllStep(index, data));
}

uint32_t TGuardedLibrary::ReadAll(int32_t index, uint32_t& data)
{
    auto word = std::make_shared<uint32_t>(0);
    uint32_t code = Run(ReadAllStep(index, word));
    // The same rule as for the product ID: a halted read leaves data unchanged, so callers must
    // check before using it.
    if (!Halted())
        data = *word;
    return code;
}

uint32_t TGuardedLibrary::StreamOpen(int32_t index, int32_t isRead)
{
    return Run({index, "Opening the stream", [index, isRead] { return Device().DIO_StreamOpen(index, isRead); }});
}

uint32_t TGuardedLibrary::StreamClose(int32_t index)
{
    return Run({index, "Closing the stream", [index] { return Device().DIO_StreamClose(index); }});
}

uint32_t TGuardedLibrary::StreamSetClocks(int32_t index, double readClockHz, double writeClockHz)
{
    // The library takes the clocks by non-const pointer; whatever it writes there stays in the
    // lambda's copies.
    return Run({index, "Setting clocks", [index, readClockHz, writeClockHz]() mutable {
        return Device().DIO_StreamSetClocks(index, &readClockHz, &writeClockHz);
    }});
}

uint32_t TGuardedLibrary::StreamRead(int32_t index, uint32_t wordCount, uint32_t& bytesMoved)
{
    // The buffer belongs to the call, so a frame arriving after the call was abandoned still has
    // memory to land in.
    auto words = std::make_shared<std::vector<uint16_t>>(wordCount);
    auto bytes = std::make_shared<uint32_t>(0);
    uint32_t code = Run({index, "Reading a frame", [index, words, bytes] {
        return Device().DIO_StreamFrame(index, uint32_t(words->size()), words->data(), bytes.get());
    }});
    bytesMoved = Halted() ? 0 : *bytes;
    return code;
}

}  // namespace board
