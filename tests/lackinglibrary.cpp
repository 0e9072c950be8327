// A device library that lacks one of the eleven functions (DIO_StreamFrame): the station must
// refuse it at start, naming the function.
#include "tolvex.h"

extern "C" {

uint32_t TOLVEX_CloseDevice(int32_t) { return 0; }
uint32_t GetDevices(void) { return 0; }
int32_t GetDeviceByEEPROMData(uint32_t, uint32_t, const uint8_t*) { return -1; }
uint32_t QueryDeviceInfo(int32_t, uint32_t*, void*, void*, void*, void*) { return 0; }
uint32_t DIO_ConfigureEx(int32_t, const uint8_t*, const uint32_t*, const uint8_t*) { return 0; }
uint32_t DIO_WriteAll(int32_t, const uint32_t*) { return 0; }
uint32_t DIO_ReadAll(int32_t, uint32_t*) { return 0; }
uint32_t DIO_StreamOpen(int32_t, int32_t) { return 0; }
uint32_t DIO_StreamClose(int32_t) { return 0; }
uint32_t DIO_StreamSetClocks(int32_t, double*, double*) { return 0; }

}  // extern "C"
