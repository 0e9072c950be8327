#include "simulator.h"

#include "scenarioloader.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>

namespace sim {

namespace {

using namespace std::chrono_literals;

// What a USB round trip costs on the bench; only with realistic timing.
constexpr auto CallLatency = 250us;
constexpr auto BulkLatency = 20us;  // a stream frame rides on bulk transfers
constexpr auto EnumerationLatency = 2ms;
constexpr auto CloseLatency = 10us;

constexpr int PinCount = 32;

// Bytes that the endpoint buffers between the two FIFOs hold.
constexpr size_t PathBufferBytes = 3584;

constexpr int PortBits = 8;

// The station's reference boards carry these bytes at EEPROM addresses 0 to 3.
constexpr uint8_t ReferenceEeprom[] = {'B', 'R', 'S', 'C'};
constexpr uint32_t EepromBytes = 256;

// Union-find over (board, pin) nodes: the nets of the cable.
class TNets {
public:
    explicit TNets(size_t nodes) : parent_(nodes) { std::iota(parent_.begin(), parent_.end(), 0); }
    size_t Root(size_t node)
    {
        while (parent_[node] != node)
            node = parent_[node] = parent_[parent_[node]];
        return node;
    }
    void Join(size_t a, size_t b) { parent_[Root(a)] = Root(b); }

private:
    std::vector<size_t> parent_;
};

}  // namespace

TSimulator& TSimulator::Instance()
{
    // Never destroyed: a thread stuck in a call may outlive everything else in the process.
    static TSimulator* simulator = new TSimulator;
    return *simulator;
}

TSimulator::TSimulator()
{
    const char* selected = std::getenv("TOLVEX_SIM");
    TScenario scenario;
    if (ReadScenario(selected && *selected ? selected : DefaultScenarioName, scenario))
        Load(scenario);
}

void TSimulator::Load(const TScenario& scenario)
{
    std::lock_guard lock(mutex_);
    for (const TBoardPtr& board : boards_) {
        board->Unplugged = true;  // releases calls still blocked on the old boards
        board->Discarded = true;
    }
    boards_.clear();
    for (const TBoardSetup& setup : scenario.Boards) {
        auto board = std::make_shared<TBoard>();
        board->Setup = setup;
        boards_.push_back(board);
    }
    scenario_ = scenario;
    realistic_ = scenario.Realistic;
    for (const TBoardPtr& board : boards_)
        board->ZeroReadsLeft = board->Setup.ZeroReads;
    changed_.notify_all();
}

int TSimulator::WaitingCalls() const
{
    std::lock_guard lock(mutex_);
    return waitingCalls_;
}

void TSimulator::Delay(TFunction function) const
{
    if (!realistic_)
        return;
    switch (function) {
    case TFunction::GetDevices:
    case TFunction::GetDeviceByEEPROMData:
        std::this_thread::sleep_for(EnumerationLatency);
        break;
    case TFunction::CloseDevice:
        std::this_thread::sleep_for(CloseLatency);
        break;
    case TFunction::StreamFrame:
        std::this_thread::sleep_for(BulkLatency);
        break;
    default:
        std::this_thread::sleep_for(CallLatency);
    }
}

template <typename TBody>
uint32_t TSimulator::BoardCall(int32_t index, TFunction function, TBody body)
{
    Delay(function);
    std::unique_lock lock(mutex_);
    TBoardPtr board = BoardAt(index);
    if (uint32_t code = Enter(lock, board, function))
        return code;
    return body(lock, board);
}

TSimulator::TBoardPtr TSimulator::BoardAt(int32_t index) const
{
    for (const TBoardPtr& board : boards_)
        if (board->Setup.Slot == index)
            return board;
    return nullptr;
}

void TSimulator::Unplug(TBoard& board)
{
    board.Unplugged = true;
    board.Stream = TStream::Closed;
    changed_.notify_all();
}

TSimulator::TBoardPtr TSimulator::PeerOf(const TBoard& board) const
{
    for (const TBoardPtr& other : boards_)
        if (other.get() != &board && !other->Unplugged)
            return other;
    return nullptr;
}

uint32_t TSimulator::Interruption(const TBoard& board, uint64_t closings, uint64_t sessions)
{
    if (board.Unplugged)
        return RemovedCode;
    if (board.Closings != closings || board.StreamSessions != sessions)
        return AbortedCode;
    return Success;
}

uint32_t TSimulator::Enter(std::unique_lock<std::mutex>& lock, const TBoardPtr& board,
                           TFunction function)
{
    if (!board)
        return NoDeviceCode;
    uint32_t call = ++board->Calls[static_cast<int>(function)];
    for (const TCallRule& rule : board->Setup.Stalls)
        if (rule.Matches(function, call)) {
            // A busy PC: the call starts late, and other calls go on meanwhile.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(rule.StallMs);
            ++waitingCalls_;
            changed_.wait_until(lock, until, [&] { return board->Discarded; });
            --waitingCalls_;
            break;
        }
    if (board->Unplugged)
        return RemovedCode;
    for (const TCallRule& rule : board->Setup.Unplugs)
        if (rule.Matches(function, call)) {
            Unplug(*board);
            return RemovedCode;
        }
    for (const TCallRule& rule : board->Setup.Failures)
        if (rule.Matches(function, call))
            return rule.Code;
    for (const TCallRule& rule : board->Setup.Lockups)
        if (rule.Matches(function, call))
            return LockUp(lock, board, rule.Release);
    return Success;
}

uint32_t TSimulator::LockUp(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, TRelease release)
{
    uint64_t closings = board->Closings;
    uint64_t sessions = board->StreamSessions;
    auto released = [&] {
        switch (release) {
        case TRelease::Close:
            return board->Closings != closings;
        case TRelease::Stream:
            return board->Closings != closings || board->StreamSessions != sessions;
        case TRelease::Reload:
            return false;
        }
        return false;
    };
    ++waitingCalls_;
    changed_.wait(lock, [&] {
        return board->Discarded || (release != TRelease::Reload && board->Unplugged) || released();
    });
    --waitingCalls_;
    return board->Discarded || board->Unplugged ? RemovedCode : AbortedCode;
}

uint32_t TSimulator::CloseDevice(int32_t index)
{
    Delay(TFunction::CloseDevice);
    std::unique_lock lock(mutex_);
    TBoardPtr board = BoardAt(index);
    if (!board)
        return NoDeviceCode;
    // Closing releases whatever is blocked on the device, even when the close itself fails.
    ++board->Closings;
    changed_.notify_all();
    if (uint32_t code = Enter(lock, board, TFunction::CloseDevice))
        return code;
    board->Stream = TStream::Closed;
    return Success;
}

uint32_t TSimulator::Devices()
{
    Delay(TFunction::GetDevices);
    std::lock_guard lock(mutex_);
    uint32_t mask = 0;
    for (const TBoardPtr& board : boards_)
        if (!board->Unplugged)
            mask |= 1u << board->Setup.Slot;
    return mask;
}

int32_t TSimulator::DeviceByEeprom(uint32_t start, uint32_t count, const uint8_t* data)
{
    Delay(TFunction::GetDeviceByEEPROMData);
    std::lock_guard lock(mutex_);
    if (scenario_.EepromMatchAnswer)
        return *scenario_.EepromMatchAnswer;
    if (!data || start > EepromBytes || count > EepromBytes - start)
        return -1;
    for (const TBoardPtr& board : boards_) {
        uint8_t eeprom[EepromBytes] = {};
        if (board->Setup.Reference)
            std::memcpy(eeprom, ReferenceEeprom, sizeof ReferenceEeprom);
        if (!board->Unplugged && std::memcmp(eeprom + start, data, count) == 0)
            return board->Setup.Slot;
    }
    return -1;
}

uint32_t TSimulator::QueryDeviceInfo(int32_t index, uint32_t* productId)
{
    return BoardCall(index, TFunction::QueryDeviceInfo, [&](auto&, const TBoardPtr& board) {
        if (productId)
            *productId = board->Setup.ProductId;
        return Success;
    });
}

uint32_t TSimulator::Configure(int32_t index, const uint8_t* outMask, const uint32_t* data,
                               const uint8_t* tristate)
{
    return BoardCall(index, TFunction::ConfigureEx, [&](auto&, const TBoardPtr& board) {
        if (outMask)
            board->OutMask = *outMask & 0x0F;
        if (data)
            board->OutWord = *data;
        if (tristate)
            board->Tristated = *tristate != 0;
        return Success;
    });
}

uint32_t TSimulator::WriteAll(int32_t index, const uint32_t* data)
{
    return BoardCall(index, TFunction::WriteAll, [&](auto&, const TBoardPtr& board) {
        if (data)
            board->OutWord = *data;
        return Success;
    });
}

uint32_t TSimulator::PinsSeenBy(const TBoard& reader) const
{
    // Node b * PinCount + k is pin k of board b; the cable joins pin k of every board.
    TNets nets(boards_.size() * PinCount);
    for (size_t b = 1; b < boards_.size(); ++b)
        for (int k = 0; k < PinCount; ++k)
            if (!(scenario_.CableOpen & (1u << k)))
                nets.Join(b * PinCount + k, k);
    for (const TCableShort& line : scenario_.CableShorts)
        for (size_t b = 0; b < boards_.size(); ++b)
            nets.Join(b * PinCount + line.Bit, b * PinCount + line.Bit2);

    // A net reads 1 through its pull-up unless a driver pulls it low: the AND of all drivers.
    std::vector<uint8_t> level(boards_.size() * PinCount, 1);
    for (size_t b = 0; b < boards_.size(); ++b) {
        const TBoard& board = *boards_[b];
        if (board.Unplugged || board.Tristated)
            continue;
        for (int k = 0; k < PinCount; ++k)
            if (board.OutMask & (1u << (k / PortBits)))
                level[nets.Root(b * PinCount + k)] &= (board.OutWord >> k) & 1;
    }

    size_t r = 0;
    while (boards_[r].get() != &reader)
        ++r;
    uint32_t word = 0;
    for (int k = 0; k < PinCount; ++k)
        word |= uint32_t(level[nets.Root(r * PinCount + k)]) << k;
    const TBoardSetup& setup = reader.Setup;
    return ((word | setup.StuckHigh) & ~setup.StuckLow) ^ setup.Inverted;
}

uint32_t TSimulator::ReadAll(int32_t index, uint32_t* data)
{
    return BoardCall(index, TFunction::ReadAll, [&](auto&, const TBoardPtr& board) {
        if (data)
            *data = PinsSeenBy(*board);
        return Success;
    });
}

uint32_t TSimulator::StreamOpen(int32_t index, int32_t isRead)
{
    return BoardCall(index, TFunction::StreamOpen, [&](auto&, const TBoardPtr& board) {
        board->Stream = isRead ? TStream::Reading : TStream::Writing;
        ++board->StreamSessions;
        if (!isRead) {
            // A fresh transfer: nothing of an earlier one is still on its way.
            if (TBoardPtr peer = PeerOf(*board)) {
                peer->DelayWords = board->Setup.Old || peer->Setup.Old ? 1 : 0;
                peer->Incoming.assign(peer->DelayWords, 0);
            }
        }
        changed_.notify_all();
        return Success;
    });
}

uint32_t TSimulator::StreamClose(int32_t index)
{
    return BoardCall(index, TFunction::StreamClose, [&](auto&, const TBoardPtr& board) {
        board->Stream = TStream::Closed;
        ++board->StreamSessions;
        changed_.notify_all();
        return Success;
    });
}

uint32_t TSimulator::StreamSetClocks(int32_t index, const double* readClock, const double* writeClock)
{
    return BoardCall(index, TFunction::StreamSetClocks, [&](auto&, const TBoardPtr& board) {
        board->ReadClock = readClock ? *readClock : 0;
        board->WriteClock = writeClock ? *writeClock : 0;
        changed_.notify_all();
        return Success;
    });
}

uint32_t TSimulator::StreamFrame(int32_t index, uint32_t wordCount, uint16_t* words,
                                 uint32_t* bytesMoved)
{
    return BoardCall(index, TFunction::StreamFrame, [&](auto& lock, const TBoardPtr& board) {
        if (!words || !bytesMoved)
            return InvalidParameterCode;
        switch (board->Stream) {
        case TStream::Writing:
            return WriteFrame(lock, board, wordCount, words, bytesMoved);
        case TStream::Reading:
            return ReadFrame(lock, board, wordCount, words, bytesMoved);
        default:
            return StreamClosedCode;
        }
    });
}

// Blocks while the path to the peer is full or no side generates a clock; returns once every
// word is in.
uint32_t TSimulator::WriteFrame(std::unique_lock<std::mutex>& lock, const TBoardPtr& board,
                                uint32_t wordCount, const uint16_t* words, uint32_t* bytesMoved)
{
    uint64_t closings = board->Closings;
    uint64_t sessions = board->StreamSessions;
    uint32_t sent = 0;
    while (sent < wordCount) {
        if (uint32_t code = Interruption(*board, closings, sessions))
            return code;
        TBoardPtr peer = PeerOf(*board);
        size_t room = 0;
        double clock = board->WriteClock;
        if (peer) {
            size_t capacity = (board->Setup.Fifo() + peer->Setup.Fifo() + PathBufferBytes) / 2 +
                              peer->DelayWords;
            size_t held = peer->Incoming.size();
            room = capacity > held ? capacity - held : 0;
            clock = std::max(clock, peer->ReadClock);
        }
        if (room == 0 || clock <= 0) {
            changed_.wait(lock);
            continue;
        }
        size_t count = std::min<size_t>(room, wordCount - sent);
        peer->Incoming.insert(peer->Incoming.end(), words + sent, words + sent + count);
        sent += uint32_t(count);
        changed_.notify_all();
    }
    *bytesMoved = wordCount * 2;
    return Success;
}

// Waits until every word asked for has arrived or the time-out passes, then returns what it has.
uint32_t TSimulator::ReadFrame(std::unique_lock<std::mutex>& lock, const TBoardPtr& board,
                               uint32_t wordCount, uint16_t* words, uint32_t* bytesMoved)
{
    const TBoardSetup& setup = board->Setup;
    if (board->ZeroReadsLeft > 0) {
        --board->ZeroReadsLeft;
        *bytesMoved = 0;
        return Success;
    }
    size_t wanted = wordCount;
    if (setup.ShortReadBytes)
        wanted = std::min<size_t>(wanted, *setup.ShortReadBytes / 2);
    uint64_t closings = board->Closings;
    uint64_t sessions = board->StreamSessions;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(scenario_.ReadTimeoutMs);
    while (board->Incoming.size() < wanted) {
        if (uint32_t code = Interruption(*board, closings, sessions))
            return code;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    if (uint32_t code = Interruption(*board, closings, sessions))
        return code;
    size_t count = std::min(wanted, board->Incoming.size());
    for (size_t i = 0; i < count; ++i) {
        uint16_t word = board->Incoming.front();
        board->Incoming.pop_front();
        words[i] = uint16_t((word | setup.StreamStuckHigh) & ~setup.StreamStuckLow);
    }
    changed_.notify_all();
    if (realistic_ && count > 0) {
        // The words cross the cable at the clock rate.
        TBoardPtr peer = PeerOf(*board);
        double clock = std::max(board->ReadClock, peer ? peer->WriteClock : 0.0);
        if (clock > 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::duration<double>(double(count) / clock));
            lock.lock();
        }
    }
    *bytesMoved = setup.OverlongReadBytes ? *setup.OverlongReadBytes : uint32_t(count * 2);
    return Success;
}

}  // namespace sim
