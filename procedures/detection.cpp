#include "detection.h"


namespace procedures {

namespace {

constexpr uint32_t FirstTestPid = 0x800C;
constexpr uint32_t LastTestPid = 0x800F;
constexpr uint32_t ReceiveOnlyPid = 0x800D;  // cannot send a stream
constexpr uint32_t SendOnlyPid = 0x800E;     // cannot receive a stream

}  // namespace

void DetectBoards(board::TGuardedLibrary& library, board::TBoardSet& boards)
{
    library.CloseAllDevices();
    uint32_t mask = library.GetDevices();

    boards.RefIndex = library.GetDeviceByEEPROMData(0, sizeof RefMarker, RefMarker);
    // An index the library cannot mean is no board, and neither is one whose close hangs.
    if (boards.RefIndex < 0 || boards.RefIndex >= board::DeviceSlots || library.Stuck(boards.RefIndex))
        boards.RefIndex = board::NoBoard;

    boards.TestIndex = board::NoBoard;
    for (int32_t j = 0; j < board::DeviceSlots; ++j) {
        if (j == boards.RefIndex || !(mask & (1u << j)) || library.Stuck(j))
            continue;
        uint32_t productId = 0;
        if (library.QueryDeviceInfo(j, productId) != 0)
            continue;
        if (productId < FirstTestPid || productId > LastTestPid)
            continue;
        if (boards.TestIndex != board::NoBoard) {
            boards.TestIndex = board::ManyBoards;
            continue;
        }
        boards.TestCanRead = productId != SendOnlyPid;
        boards.TestCanWrite = productId != ReceiveOnlyPid;
        boards.TestIndex = j;
    }
}

}  // namespace procedures
