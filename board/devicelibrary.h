#pragma once

#include "tolvex.h"

#include <QString>

namespace board {

// The eleven functions of the device library as loaded at start-up. Every board call, from the
// window's thread and from the worker threads alike, goes through this one table.
struct TDeviceTable {
    decltype(&::TOLVEX_CloseDevice) TOLVEX_CloseDevice = nullptr;
    decltype(&::GetDevices) GetDevices = nullptr;
    decltype(&::GetDeviceByEEPROMData) GetDeviceByEEPROMData = nullptr;
    decltype(&::QueryDeviceInfo) QueryDeviceInfo = nullptr;
    decltype(&::DIO_ConfigureEx) DIO_ConfigureEx = nullptr;
    decltype(&::DIO_WriteAll) DIO_WriteAll = nullptr;
    decltype(&::DIO_ReadAll) DIO_ReadAll = nullptr;
    decltype(&::DIO_StreamOpen) DIO_StreamOpen = nullptr;
    decltype(&::DIO_StreamClose) DIO_StreamClose = nullptr;
    decltype(&::DIO_StreamSetClocks) DIO_StreamSetClocks = nullptr;
    decltype(&::DIO_StreamFrame) DIO_StreamFrame = nullptr;
};

// How many functions the table holds.
constexpr int DeviceFunctionCount = 11;

// The table in force. It is filled once, before any window, run or thread, and never changes
// afterwards, so threads read it without a lock.
const TDeviceTable& Device();

// Loads the shared library at `path` and fills the table with its eleven functions. When the file
// cannot serve (missing, a folder, not a library, built for another machine, lacking a
// function), `error` says so in one line naming the file, and the table is left as it was.
// The library stays loaded for the program's life: an abandoned thread may still be inside it.
bool LoadDeviceLibrary(const QString& path, QString& error);

// The library loaded last; "" before the first load.
QString LoadedDeviceLibrary();

// The simulated board pair that comes with the program, in its private folder: lib/brisca/
// beside the program in a build or a copied tree, ../lib/brisca/ once installed in a bin folder.
QString DefaultDeviceLibrary();

}  // namespace board
