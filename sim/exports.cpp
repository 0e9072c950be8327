// The device library's functions, answered by the simulated board pair.

#include "tolvex.h"

#include "simulator.h"

using sim::TSimulator;

extern "C" {

// The exports hand their arguments to one shared simulator; the first use of Instance() builds it
// and loads the selected scenario.
uint32_t TOLVEX_CloseDevice(int32_t deviceIndex)
{
    return TSimulator::Instance().CloseDevice(deviceIndex);
}

uint32_t GetDevices(void) { return TSimulator::Instance().Devices(); }

// Answers the slot of the first match, or -1 when no board matches.
int32_t GetDeviceByEEPROMData(uint32_t startAddress, uint32_t byteCount, const uint8_t* data)
{
    return TSimulator::Instance().DeviceByEeprom(startAddress, byteCount, data);
}

// Only the product ID is filled in; the four unnamed pointers are never written.
uint32_t QueryDeviceInfo(int32_t deviceIndex, uint32_t* productId, void*, void*, void*, void*)
{
    return TSimulator::Instance().QueryDeviceInfo(deviceIndex, productId);
}

uint32_t DIO_ConfigureEx(int32_t deviceIndex, const uint8_t* outMask, const uint32_t* data,
                         const uint8_t* tristate)
{
    return TSimulator::Instance().Configure(deviceIndex, outMask, data, tristate);
}

uint32_t DIO_WriteAll(int32_t deviceIndex, const uint32_t* data)
{
    return TSimulator::Instance().WriteAll(deviceIndex, data);
}

uint32_t DIO_ReadAll(int32_t deviceIndex, uint32_t* data)
{
    return TSimulator::Instance().ReadAll(deviceIndex, data);
}

uint32_t DIO_StreamOpen(int32_t deviceIndex, int32_t isRead)
{
    return TSimulator::Instance().StreamOpen(deviceIndex, isRead);
}

uint32_t DIO_StreamClose(int32_t deviceIndex)
{
    return TSimulator::Instance().StreamClose(deviceIndex);
}

// Both clocks are only read: the simulator takes them as const, so the caller's values come back
// unchanged.
uint32_t DIO_StreamSetClocks(int32_t deviceIndex, double* readClockHz, double* writeClockHz)
{
    return TSimulator::Instance().StreamSetClocks(deviceIndex, readClockHz, writeClockHz);
}

// The direction of the last stream opening decides whether `words` is sent or filled.
uint32_t DIO_StreamFrame(int32_t deviceIndex, uint32_t wordCount, uint16_t* words,
                         uint32_t* bytesMoved)
{
    return TSimulator::Instance().StreamFrame(deviceIndex, wordCount, words, bytesMoved);
}

}  // extern "C"
