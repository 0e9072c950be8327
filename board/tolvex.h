#pragma once

// The eleven functions the station imports from the board maker's device library.
// Result codes: 0 is success, anything else an error code. 1617 means the board was removed.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Releases the board at `deviceIndex` so that the next enumeration starts afresh.
uint32_t TOLVEX_CloseDevice(int32_t deviceIndex);

// Bit i is set when index i holds a board.
uint32_t GetDevices(void);

// Index of a board whose EEPROM holds `byteCount` bytes of `data` from `startAddress` on, else -1.
int32_t GetDeviceByEEPROMData(uint32_t startAddress, uint32_t byteCount, const uint8_t* data);

// Fills in the product ID; the four further outputs are optional and may be null.
uint32_t QueryDeviceInfo(int32_t deviceIndex, uint32_t* productId, void* detail1, void* detail2,
                         void* detail3, void* detail4);

// outMask: bit 0 port A .. bit 3 port D, a set bit makes the port an output.
// tristate: 0 drives the outputs, any other value tristates every pin.
uint32_t DIO_ConfigureEx(int32_t deviceIndex, const uint8_t* outMask, const uint32_t* data,
                         const uint8_t* tristate);

uint32_t DIO_WriteAll(int32_t deviceIndex, const uint32_t* data);
uint32_t DIO_ReadAll(int32_t deviceIndex, uint32_t* data);

// isRead: -1 opens the stream for receiving, 0 for sending.
uint32_t DIO_StreamOpen(int32_t deviceIndex, int32_t isRead);
uint32_t DIO_StreamClose(int32_t deviceIndex);

// Clocks in Hz; 0 when this board does not generate that clock.
uint32_t DIO_StreamSetClocks(int32_t deviceIndex, double* readClockHz, double* writeClockHz);

// Moves `wordCount` 16-bit words in the stream's direction and reports the bytes moved.
uint32_t DIO_StreamFrame(int32_t deviceIndex, uint32_t wordCount, uint16_t* words,
                         uint32_t* bytesMoved);

#ifdef __cplusplus
}
#endif
