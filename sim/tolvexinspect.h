#pragma once

// What the simulated boards went through, for tests and benchmarks only; station code never
// includes this. Everything counts from the last load of a scenario.

#include "scenario.h"

#include <cstdint>
#include <vector>

namespace sim {

// One call of the device library, in the order the calls reached the simulator.
struct TCallRecord {
    uint64_t Sequence = 0;  // orders every record below, across boards and threads
    int32_t Index = -1;     // the index the call named; -1 for GetDevices and GetDeviceByEEPROMData
    TFunction Function = TFunction::GetDevices;
    int Thread = 0;         // 1 for the first thread that called the library, 2 for the next...
};

struct TClockRecord {
    uint64_t Sequence = 0;
    double ReadHz = 0;
    double WriteHz = 0;
};

struct TStreamOpenRecord {
    uint64_t Sequence = 0;
    bool Reading = false;
};

struct TPortRecord {
    uint64_t Sequence = 0;
    uint8_t OutMask = 0;
    uint32_t Data = 0;
    bool Tristated = false;
};

// A call after which both ends of a cable line were driven at different levels.
struct TDriveFight {
    uint64_t Sequence = 0;
    int32_t Index = 0;
    TFunction Function = TFunction::ConfigureEx;
    uint32_t Lines = 0;  // the cable lines fought over
};

struct TBoardRecord {
    int32_t Index = 0;
    uint32_t Calls[FunctionCount] = {};  // starts again when the board is plugged in again
    std::vector<TClockRecord> Clocks;    // each DIO_StreamSetClocks that went through
    std::vector<TStreamOpenRecord> StreamOpens;
    std::vector<TPortRecord> Ports;      // each DIO_ConfigureEx that went through
    uint64_t WordsWritten = 0;  // stream words its frame calls put on their way
    uint64_t WordsRead = 0;     // stream words its frame calls handed to the caller
};

struct TInspection {
    std::vector<TBoardRecord> Boards;  // in slot order
    std::vector<TCallRecord> Calls;    // every call, up to MaxCallRecords
    uint64_t CallsNotRecorded = 0;
    std::vector<TDriveFight> DriveFights;
    uint64_t StrandedWords = 0;   // left in a sender's FIFO when its stream closed or clock stopped
    uint64_t CorruptedWords = 0;  // crossed while both boards generated a clock
    // Realistic timing: the device time the model accounted on the busiest thread. A run cannot
    // take less wall time than this; what it takes beyond is the station's (and the PC's).
    double DeviceTimeFloorSeconds = 0;
    // Realistic timing: how long the stream's words needed to cross at their clocks' rates, time
    // that no call's latency above accounts for.
    double StreamSeconds = 0;

    const TBoardRecord* Board(int32_t index) const;
};

constexpr size_t MaxCallRecords = 1u << 18;

// A snapshot of what the boards went through.
TInspection Inspect();

// Calls now held in a lock-up or a stall: lets a test act once a call is really blocked.
int WaitingCalls();

// True when `hz` is a whole number of 1,048,576 Hz steps (the fast tests' clocks).
bool WholeClockSteps(double hz);

}  // namespace sim
