/*
 * Simulates a bench of boards and the cable between two of them, behind one mutex. A board call
 * first spends its latency in Delay, then takes the mutex and passes Enter, which counts it and
 * applies the scenario's faults, before its own body changes any state. Calls that must block wait
 * on changed_, which gives up the mutex, and look at the board again when woken. Stream words
 * travel through the shared cable_ path or a board's own Lone path. Load replaces the whole bench,
 * while a watcher thread uses Replug to swap only the boards whose setup changed.
 */
#include "simulator.h"

#include "faultrules.h"
#include "scenarioloader.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace sim {

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// What a USB round trip costs on the bench; only with realistic timing.
constexpr auto CallLatency = 250us;
constexpr auto BulkLatency = 20us;  // a stream frame rides on bulk transfers
constexpr auto EnumerationLatency = 2ms;
constexpr auto CloseLatency = 10us;

// How often a followed scenario file is looked at.
constexpr auto WatchInterval = 50ms;

// Further fights are dropped once the list is this long.
constexpr size_t MaxFightRecords = 10000;

// The station's reference boards carry these bytes at EEPROM addresses 0 to 3.
constexpr uint8_t ReferenceEeprom[] = {'B', 'R', 'S', 'C'};
constexpr uint32_t EepromBytes = 256;

constexpr uint32_t SendOnlyPid = 0x800E;
constexpr uint32_t ReceiveOnlyPid = 0x800D;

constexpr double ClockStepHz = 1048576.0;

// The simulated cost of one call by function; Delay uses it only with realistic timing.
std::chrono::nanoseconds Latency(TFunction function)
{
    switch (function) {
    case TFunction::GetDevices:
    case TFunction::GetDeviceByEEPROMData:
        return EnumerationLatency;
    case TFunction::CloseDevice:
        return CloseLatency;
    case TFunction::StreamFrame:
        return BulkLatency;
    default:
        return CallLatency;
    }
}

// Must hold before an index from a caller is used on the per-slot arrays.
bool ValidIndex(int32_t index) { return index >= 0 && index < SlotCount; }

// The thread's number since the last fresh load, and what it has overslept.
struct TThreadState {
    // No load reaches this value, so a new thread's first call always finds a difference and gets
    // a number.
    uint64_t Generation = UINT64_MAX;
    int Number = 0;
    TClock::duration Oversleep{0};
    uint64_t Call = 0;  // the sequence number of the thread's call in progress
};
// RecordCall sets Call, and the rest of the same call reads it to tie port, clock, stream and
// fight records to that call.
thread_local TThreadState ThisThread;

// A file's identity for change detection: modification time and size.
std::string Stamp(const std::string& path)
{
    struct stat info {};
    // A missing file has the empty stamp, which is also what Watch starts with.
    if (stat(path.c_str(), &info) != 0)
        return "";
    return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
           std::to_string(info.st_size);
}

bool ReadFile(const std::string& path, std::string& content)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // Inserting an empty file's buffer sets the fail bit, so an empty file counts as unreadable
    // too. Watch thus passes over a file caught between truncation and rewriting.
    if (!file || !(text << file.rdbuf()))
        return false;
    content = text.str();
    return true;
}

}  // namespace

// The pointer leads into this inspection's own copy and is valid as long as that copy is.
const TBoardRecord* TInspection::Board(int32_t index) const
{
    for (const TBoardRecord& board : Boards)
        if (board.Index == index)
            return &board;
    return nullptr;
}

// True for exact multiples of the step: 3145728 Hz is 3 steps, while 1500000 Hz is about 1.43 and
// fails. The cast cuts off the fraction, so only a whole quotient equals itself afterwards.
bool WholeClockSteps(double hz)
{
    double steps = hz / ClockStepHz;
    return steps == double(int64_t(steps));
}

TSimulator& TSimulator::Instance()
{
    // Never destroyed: a thread stuck in a call may outlive everything else in the process.
    static TSimulator* simulator = new TSimulator;
    return *simulator;
}

TSimulator::TSimulator()
{
    const char* selected = std::getenv("TOLVEX_SIM");
    // An unset and an empty variable both select the default scenario.
    std::string name = selected && *selected ? selected : DefaultScenarioName;
    TScenario scenario;
    // The result can be ignored: after a fault the scenario has no boards, and that empty bench is
    // loaded.
    ReadScenario(name, scenario);
    Load(scenario);
    std::string content;
    // Only files are followed, and only after Load, which would otherwise switch the watcher off
    // again. A file with a fault is followed as well, so correcting it brings its boards in.
    if (!BuiltinScenario(name) && ReadFile(name, content))
        Follow(name, content);
}

// ---- The bench ----

TSimulator::TBoardPtr TSimulator::MakeBoard(const TBoardSetup& setup, bool realistic)
{
    auto board = std::make_shared<TBoard>();
    board->Setup = setup;
    board->ZeroReadsLeft = setup.ZeroReads;
    // The path a board sends into when it is not at an end of the cable.
    board->Lone = TStreamPath(!realistic);
    board->Record.Index = setup.Slot;
    return board;
}

void TSimulator::Remove(const TBoardPtr& board, bool discard)
{
    // Needs the mutex held. The sender must be stopped before Stream is overwritten below, because
    // that state tells whether the board was sending.
    if (cableSender_ == board && board->Stream == TStream::Writing)
        cable_.StopSender(TClock::now());
    board->Unplugged = true;
    // Discarded marks a board the scenario no longer holds, and once set it stays. A board pulled
    // by a fault rule is only Unplugged and remains in boards_.
    board->Discarded = board->Discarded || discard;
    board->Stream = TStream::Closed;
    int slot = board->Setup.Slot;
    // Only an index that was in use goes stale. Its later calls answer RemovedCode until
    // CloseDevice clears it, even when a new board sits in the slot by then.
    if (openIndex_[slot])
        staleIndex_[slot] = true;
    CountPathWords();
    // Wakes the calls blocked on this board so that they see it is gone.
    changed_.notify_all();
}

void TSimulator::SetBench(const TScenario& scenario, std::vector<TBoardPtr> boards)
{
    // Needs the mutex held. An end without a board is -1, which no slot equals, so its pointer
    // stays null.
    std::pair<int, int> ends = scenario.CableEnds();
    TBoardPtr end0 = nullptr;
    TBoardPtr end1 = nullptr;
    for (const TBoardPtr& board : boards) {
        if (board->Setup.Slot == ends.first)
            end0 = board;
        if (board->Setup.Slot == ends.second)
            end1 = board;
    }
    // Compares the boards themselves, not their slots, so a replaced board counts as another
    // cable. This has to come before scenario_ is overwritten.
    bool sameCable = end0 == ends_[0] && end1 == ends_[1] && scenario.CableOpen == scenario_.CableOpen &&
                     scenario.CableShorts == scenario_.CableShorts &&
                     scenario.Realistic == scenario_.Realistic;
    scenario_ = scenario;
    realistic_ = scenario.Realistic;
    boards_ = std::move(boards);
    // Slot order makes the EEPROM search answer the lowest matching slot, however the scenario
    // orders its boards.
    std::sort(boards_.begin(), boards_.end(),
              [](const TBoardPtr& a, const TBoardPtr& b) { return a->Setup.Slot < b->Setup.Slot; });
    // Load clears pins_ to force this branch even if the two cables look alike.
    if (!sameCable || !pins_) {
        // Another cable: whatever was on its way is lost with the old one.
        ends_[0] = end0;
        ends_[1] = end1;
        cable_.StopSender(TClock::now());
        // Takes the old path's counts before the assignment below throws them away.
        CountPathWords();
        cable_ = TStreamPath(!scenario.Realistic);
        cableSender_ = nullptr;
        pins_ = std::make_unique<TStaticPins>(scenario.CableOpen, scenario.CableShorts);
    }
    changed_.notify_all();
}

void TSimulator::Load(const TScenario& scenario)
{
    std::lock_guard lock(mutex_);
    // Watcher numbers start at 1, so 0 ends any watcher and makes a late Replug of it do nothing.
    following_ = 0;
    // Threads still blocked on these boards hold their own shared pointers, so the boards live
    // until those calls have returned.
    for (const TBoardPtr& board : boards_)
        Remove(board, true);
    // Comes after the removals, which may just have marked indexes stale; a fresh load starts with
    // none.
    std::fill(std::begin(openIndex_), std::end(openIndex_), false);
    std::fill(std::begin(staleIndex_), std::end(staleIndex_), false);
    ends_[0] = ends_[1] = nullptr;
    pins_.reset();
    scenario_ = scenario;
    std::vector<TBoardPtr> boards;
    for (const TBoardSetup& setup : scenario.Boards)
        boards.push_back(MakeBoard(setup, scenario.Realistic));
    SetBench(scenario, std::move(boards));
    // Makes each thread take a new number at its next call, since threadCount_ restarts below.
    ++generation_;
    sequence_ = 0;
    calls_.clear();
    callsNotRecorded_ = 0;
    fights_.clear();
    strandedWords_ = 0;
    corruptedWords_ = 0;
    crossingSeconds_ = 0;
    deviceSeconds_.clear();
    threadCount_ = 0;
}

void TSimulator::Replug(const TScenario& scenario, uint64_t watch)
{
    std::lock_guard lock(mutex_);
    if (following_ != watch)
        return;  // another scenario was loaded meanwhile
    std::vector<TBoardPtr> boards;
    for (const TBoardSetup& setup : scenario.Boards) {
        TBoardPtr kept;
        // A board survives only with an identical setup and while plugged in. It keeps its record,
        // stream and call counts. A board pulled by a fault rule is made anew, so any change to
        // the file's contents plugs it back in.
        for (const TBoardPtr& board : boards_)
            if (board->Setup == setup && !board->Unplugged)
                kept = board;
        boards.push_back(kept ? kept : nullptr);
    }
    // The old boards go before new ones are made, so that an index in use is marked stale before
    // its slot is filled again.
    for (const TBoardPtr& board : boards_)
        if (std::find(boards.begin(), boards.end(), board) == boards.end())
            Remove(board, true);
    for (size_t i = 0; i < boards.size(); ++i)
        if (!boards[i])
            boards[i] = MakeBoard(scenario.Boards[i], scenario.Realistic);
    SetBench(scenario, std::move(boards));
}

void TSimulator::Follow(const std::string& path, const std::string& content)
{
    static std::atomic<uint64_t> watches{0};
    uint64_t watch = ++watches;
    following_ = watch;
    // Detaching is possible because the simulator is never destroyed; the thread ends once
    // following_ holds another number.
    std::thread([this, path, content, watch] { Watch(path, content, watch); }).detach();
}

void TSimulator::Watch(std::string path, std::string content, uint64_t watch)
{
    std::string stamp;  // the first look compares the contents
    while (following_ == watch) {
        std::this_thread::sleep_for(WatchInterval);
        std::string now = Stamp(path);
        if (now == stamp)
            continue;
        // Remembered before the file is read, so a write during the reading shows as a new stamp
        // at the next look.
        stamp = now;
        std::string changed;
        // A file saved again without a change leaves the bench alone.
        if (!ReadFile(path, changed) || changed == content)
            continue;
        // Stored before parsing, so a faulty text is reported once and not at every look.
        content = changed;
        TScenario scenario;
        std::string error;
        if (!ParseScenario(content, path, scenario, error)) {
            std::cerr << "tolvex simulator: " << error << "; presenting no boards.\n";
            scenario = TScenario();
        }
        Replug(scenario, watch);
    }
}

// ---- Calls ----

void TSimulator::Delay(TFunction function)
{
    // Runs before the caller takes the mutex: the sleep must not hold up other threads, and the
    // lock taken at the end would deadlock if this thread already had it.
    if (ThisThread.Generation != generation_) {
        ThisThread.Generation = generation_;
        ThisThread.Number = ++threadCount_;
        ThisThread.Oversleep = {};
    }
    if (!realistic_)
        return;
    auto latency = Latency(function);
    // With a latency of 250 us, an oversleep of 60 us shortens the sleep to 190 us; one of 400 us
    // skips it and leaves 150 us for later calls.
    if (ThisThread.Oversleep >= latency) {
        ThisThread.Oversleep -= latency;
    } else {
        auto due = TClock::now() + (latency - ThisThread.Oversleep);
        std::this_thread::sleep_until(due);
        // Whatever the sleep overran, by timer slack or by the PC being busy, was the
        // simulator's own sleep: the next calls make up for it.
        ThisThread.Oversleep = TClock::now() - due;
    }
    std::lock_guard lock(mutex_);
    // Adds the nominal latency, not the time slept, so the total does not depend on how busy the
    // PC is.
    deviceSeconds_[ThisThread.Number] += std::chrono::duration<double>(latency).count();
}

uint64_t TSimulator::RecordCall(int32_t index, TFunction function)
{
    // Needs the mutex held. Numbers go on beyond the record limit, so they stay unique when a call
    // is only counted.
    uint64_t sequence = ++sequence_;
    ThisThread.Call = sequence;
    if (calls_.size() < MaxCallRecords)
        calls_.push_back({sequence, index, function, ThisThread.Number});
    else
        ++callsNotRecorded_;
    return sequence;
}

// The common frame of the calls on one board: latency, lock, lookup, faults, then the body. The
// body runs only if Enter returns Success, and it gets the lock because stream bodies wait on it.
template <typename TBody>
uint32_t TSimulator::BoardCall(int32_t index, TFunction function, TBody body)
{
    Delay(function);
    std::unique_lock lock(mutex_);
    TBoardPtr board = BoardAt(index);
    uint32_t lateCode = 0;
    if (uint32_t code = Enter(lock, index, board, function, lateCode))
        return code;
    uint32_t code = body(lock, board);
    // The check follows any successful call on a cabled board, not just those that write.
    if (code == Success && OnCable(board))
        CheckDriveFight(index, function);
    // A late failure replaces only a success; the body has done its work by then, and its own
    // error code goes first.
    return code == Success && lateCode ? lateCode : code;
}

// Also finds an unplugged board, so callers must test Unplugged; null means that the slot holds
// none.
TSimulator::TBoardPtr TSimulator::BoardAt(int32_t index) const
{
    for (const TBoardPtr& board : boards_)
        if (board->Setup.Slot == index)
            return board;
    return nullptr;
}

uint32_t TSimulator::Enter(std::unique_lock<std::mutex>& lock, int32_t index, const TBoardPtr& board,
                           TFunction function, uint32_t& lateCode)
{
    RecordCall(index, function);
    // Tested before the board, so that an old handle cannot reach a new board in the same slot.
    // Such calls are recorded but do not count for the fault rules.
    if (ValidIndex(index) && staleIndex_[index])
        return RemovedCode;
    if (!board)
        return NoDeviceCode;
    // Set before any fault applies, so that an unplug at the very first call still leaves the
    // index stale.
    openIndex_[index] = true;
    // Counted from 1 and per function, as the rules' From expects.
    uint32_t call = ++board->Record.Calls[static_cast<int>(function)];
    TFaultDecision faults = DecideFaults(board->Setup, function, call);
    if (faults.StallMs > 0) {
        // A busy PC: the call starts late, and other calls go on meanwhile.
        auto until = TClock::now() + std::chrono::milliseconds(faults.StallMs);
        ++waitingCalls_;
        // Only discarding the board ends the stall early; an unplug meanwhile is noticed when the
        // time is up.
        changed_.wait_until(lock, until, [&] { return board->Discarded; });
        --waitingCalls_;
    }
    // The mutex was free during a stall, so the board may be gone by now.
    if (board->Unplugged)
        return RemovedCode;
    if (faults.Unplug) {
        Remove(board, false);
        return RemovedCode;
    }
    if (faults.FailCode)
        return faults.FailCode;
    if (faults.Lockup)
        return LockUp(lock, board, *faults.Lockup);
    lateCode = faults.LateFailCode;
    return Success;
}

uint32_t TSimulator::LockUp(std::unique_lock<std::mutex>& lock, const TBoardPtr& board, TRelease release)
{
    // Remembers the counters instead of testing a state, so that a close followed at once by a new
    // opening still releases the call.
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
    // A discarded board releases every kind of lockup. Unplugging releases all but Reload, which
    // not even a close ends.
    changed_.wait(lock, [&] {
        return board->Discarded || (release != TRelease::Reload && board->Unplugged) || released();
    });
    --waitingCalls_;
    return board->Discarded || board->Unplugged ? RemovedCode : AbortedCode;
}

TDrive TSimulator::DriveOf(const TBoardPtr& board) const
{
    // A missing board gives the default TDrive, and an unplugged one is marked as not driving.
    TDrive drive;
    if (board) {
        drive.Driving = !board->Unplugged && !board->Tristated;
        drive.OutMask = board->OutMask;
        drive.Word = board->OutWord;
    }
    return drive;
}

void TSimulator::CheckDriveFight(int32_t index, TFunction function)
{
    // Two boards are needed for a fight; an end may be empty.
    if (!pins_ || !ends_[0] || !ends_[1])
        return;
    uint32_t lines = pins_->Fights(DriveOf(ends_[0]), DriveOf(ends_[1]));
    if (lines && fights_.size() < MaxFightRecords)
        fights_.push_back({ThisThread.Call, index, function, lines});
}

uint32_t TSimulator::CloseDevice(int32_t index)
{
    Delay(TFunction::CloseDevice);
    std::unique_lock lock(mutex_);
    TBoardPtr board = BoardAt(index);
    if (ValidIndex(index)) {
        // The handle closes whatever the board answers; a stale one answers again afterwards.
        bool stale = staleIndex_[index];
        // Closing a stale index only forgets the old handle and succeeds. A new board in the slot
        // is not touched and can be reached from the next call on.
        staleIndex_[index] = false;
        openIndex_[index] = false;
        if (stale) {
            RecordCall(index, TFunction::CloseDevice);
            return Success;
        }
    }
    if (!board) {
        RecordCall(index, TFunction::CloseDevice);
        return NoDeviceCode;
    }
    // Closing releases whatever is blocked on the device, even when the close itself fails.
    ++board->Closings;
    changed_.notify_all();
    uint32_t lateCode = 0;
    uint32_t code = Enter(lock, index, board, TFunction::CloseDevice, lateCode);
    // Enter has marked the index open as for any other call, so it is cleared once more.
    openIndex_[index] = false;
    // A failed close leaves the board's stream as it was.
    if (code)
        return code;
    // Has to come before the state changes, as it does nothing unless the board is Writing. Unlike
    // StreamClose, this does not wait for the FIFO to empty.
    StopSending(board);
    board->Stream = TStream::Closed;
    return lateCode;
}

uint32_t TSimulator::Devices()
{
    Delay(TFunction::GetDevices);
    std::lock_guard lock(mutex_);
    // The call concerns no single board, so -1 stands in for the index.
    RecordCall(-1, TFunction::GetDevices);
    uint32_t mask = 0;
    // Boards in slots 0 and 5 give 0x21.
    for (const TBoardPtr& board : boards_)
        if (!board->Unplugged)
            mask |= 1u << board->Setup.Slot;
    return mask;
}

int32_t TSimulator::DeviceByEeprom(uint32_t start, uint32_t count, const uint8_t* data)
{
    Delay(TFunction::GetDeviceByEEPROMData);
    std::lock_guard lock(mutex_);
    RecordCall(-1, TFunction::GetDeviceByEEPROMData);
    if (scenario_.EepromMatchAnswer)
        return *scenario_.EepromMatchAnswer;
    // Subtracting avoids the wrap that start + count could have: start 250 leaves 6 bytes, so a
    // count of 10 is refused.
    if (!data || start > EepromBytes || count > EepromBytes - start)
        return -1;
    for (const TBoardPtr& board : boards_) {
        // All bytes but the reference mark are zero. A count of 0 compares nothing and so matches
        // the lowest plugged board.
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
        // A null pointer leaves that part of the port as it was. Only the low four bits of the
        // mask are kept, so 0xF3 becomes 0x03.
        if (outMask)
            board->OutMask = *outMask & 0x0F;
        if (data)
            board->OutWord = *data;
        if (tristate)
            board->Tristated = *tristate != 0;
        // Records the state that results, including the parts this call did not change.
        board->Record.Ports.push_back({ThisThread.Call, board->OutMask, board->OutWord, board->Tristated});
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

uint32_t TSimulator::PinsSeenBy(const TBoardPtr& reader) const
{
    uint32_t word = 0;
    // A board off the cable sees only its own drive.
    if (!OnCable(reader) || !pins_)
        word = TStaticPins::SeenAlone(DriveOf(reader));
    else if (reader == ends_[0])
        word = pins_->Seen(0, DriveOf(reader), DriveOf(ends_[1]));
    else
        word = pins_->Seen(1, DriveOf(reader), DriveOf(ends_[0]));
    const TBoardSetup& setup = reader->Setup;
    // Low beats high, and inversion comes last. Word 0101 with high 0010, low 0001 and invert 1000
    // becomes 0111, then 0110, then 1110.
    return ((word | setup.StuckHigh) & ~setup.StuckLow) ^ setup.Inverted;
}

uint32_t TSimulator::ReadAll(int32_t index, uint32_t* data)
{
    return BoardCall(index, TFunction::ReadAll, [&](auto&, const TBoardPtr& board) {
        if (data)
            *data = PinsSeenBy(board);
        return Success;
    });
}

// ---- The stream ----

void TSimulator::CountPathWords()
{
    // Clearing after adding lets this run as often as needed without counting a word twice.
    auto take = [&](TStreamPath& path) {
        strandedWords_ += path.Stranded();
        corruptedWords_ += path.Corrupted();
        crossingSeconds_ += path.CrossingSeconds();
        path.ClearCounts();
    };
    take(cable_);
    for (const TBoardPtr& board : boards_)
        take(board->Lone);
}

TStreamPath* TSimulator::WritePath(const TBoardPtr& board)
{
    if (!OnCable(board))
        return &board->Lone;
    // Only the end that last opened for writing owns the cable; for the other end the answer is
    // null.
    return cableSender_ == board ? &cable_ : nullptr;
}

TStreamPath* TSimulator::ReadPath(const TBoardPtr& board)
{
    if (!OnCable(board))
        return nullptr;
    // A board can read only while the opposite end is the cable's sender; its own words never come
    // back to it.
    TBoardPtr other = OtherEnd(board);
    return other && cableSender_ == other ? &cable_ : nullptr;
}

void TSimulator::StopSending(const TBoardPtr& board)
{
    if (board->Stream != TStream::Writing)
        return;
    // The path may be null if the other end has taken over the cable since.
    if (TStreamPath* path = WritePath(board))
        path->StopSender(TClock::now());
    CountPathWords();
    changed_.notify_all();
}

// The board's FIFO goes on being clocked out after the host has closed its side of the stream:
// what can still leave does so first. Only words that cannot leave (no clock, no room past the
// cable) are stranded; the wait is as long as the clock needs for them.
void TSimulator::LetSenderEmpty(std::unique_lock<std::mutex>& lock, const TBoardPtr& board)
{
    // The wait gives up the mutex, so the state, the path and the time are worked out afresh in
    // each round; a changed clock moves the moment when the last word leaves.
    while (board->Stream == TStream::Writing && !board->Discarded && !board->Unplugged) {
        TStreamPath* path = WritePath(board);
        if (!path)
            return;
        auto now = TClock::now();
        TStreamPath::TTime sent = path->WhenSent(now);
        if (sent <= now || sent == TStreamPath::Never)
            return;
        changed_.wait_until(lock, sent);
    }
}

void TSimulator::UpdateClocks()
{
    auto now = TClock::now();
    if (cableSender_) {
        TBoardPtr receiver = OtherEnd(cableSender_);
        // The sender's write clock and the receiver's read clock work as a pair; an empty far end
        // counts as a read clock of 0.
        cable_.SetClocks(cableSender_->WriteClock, receiver ? receiver->ReadClock : 0.0, now);
    }
    for (const TBoardPtr& board : boards_)
        if (!OnCable(board))
            board->Lone.SetClocks(board->WriteClock, 0.0, now);
    CountPathWords();
    changed_.notify_all();
}

uint32_t TSimulator::StreamOpen(int32_t index, int32_t isRead)
{
    return BoardCall(index, TFunction::StreamOpen, [&](auto&, const TBoardPtr& board) {
        uint32_t pid = board->Setup.ProductId;
        // Refused before anything changes, so a running stream survives the wrong direction.
        if ((isRead && pid == SendOnlyPid) || (!isRead && pid == ReceiveOnlyPid))
            return NotSupportedCode;
        StopSending(board);
        board->Stream = isRead ? TStream::Reading : TStream::Writing;
        // Ends frames still blocked in the earlier session, and releases lockups that wait for the
        // stream.
        ++board->StreamSessions;
        board->Record.StreamOpens.push_back({ThisThread.Call, isRead != 0});
        // Only the writing side takes the cable and restarts the path. Opening for reading leaves
        // words already on their way in place, so the receiver may open after the sender.
        if (!isRead) {
            // A fresh transfer: nothing of an earlier one is still on its way.
            auto now = TClock::now();
            if (OnCable(board)) {
                TBoardPtr receiver = OtherEnd(board);
                // One old board at either end is enough.
                bool old = board->Setup.Old || (receiver && receiver->Setup.Old);
                cableSender_ = board;
                cable_.Start(board->Setup.Fifo(), receiver ? receiver->Setup.Fifo() : 0, old ? 1 : 0, now);
            } else {
                board->Lone.Start(board->Setup.Fifo(), 0, 0, now);
            }
            // Start comes first; the clocks set earlier are then applied to the new transfer.
            UpdateClocks();
        }
        changed_.notify_all();
        return Success;
    });
}

uint32_t TSimulator::StreamClose(int32_t index)
{
    return BoardCall(index, TFunction::StreamClose, [&](auto& lock, const TBoardPtr& board) {
        // Must run while the stream still counts as Writing. StopSending then ends the transfer,
        // and the new session number releases frames blocked in other threads.
        LetSenderEmpty(lock, board);
        StopSending(board);
        board->Stream = TStream::Closed;
        ++board->StreamSessions;
        changed_.notify_all();
        return Success;
    });
}

uint32_t TSimulator::StreamSetClocks(int32_t index, const double* readClock, const double* writeClock)
{
    return BoardCall(index, TFunction::StreamSetClocks, [&](auto&, const TBoardPtr& board) {
        // A null pointer sets that clock to 0 rather than keeping the old one.
        board->ReadClock = readClock ? *readClock : 0;
        board->WriteClock = writeClock ? *writeClock : 0;
        board->Record.Clocks.push_back({ThisThread.Call, board->ReadClock, board->WriteClock});
        UpdateClocks();
        return Success;
    });
}

uint32_t TSimulator::StreamFrame(int32_t index, uint32_t wordCount, uint16_t* words,
                                 uint32_t* bytesMoved)
{
    return BoardCall(index, TFunction::StreamFrame, [&](auto& lock, const TBoardPtr& board) {
        // Checked before the stream state, so null pointers are reported even on a closed stream.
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

uint32_t TSimulator::Interruption(const TBoard& board, uint64_t closings, uint64_t sessions)
{
    // Tells a blocked frame why it must give up. Removal is tested first, so it wins when the
    // device was closed as well.
    if (board.Unplugged)
        return RemovedCode;
    if (board.Closings != closings || board.StreamSessions != sessions)
        return AbortedCode;
    return Success;
}

// Blocks while the sender's FIFO is full; returns once every word is in it.
uint32_t TSimulator::WriteFrame(std::unique_lock<std::mutex>& lock, const TBoardPtr& board,
                                uint32_t wordCount, const uint16_t* words, uint32_t* bytesMoved)
{
    // The frame belongs to the session it began in; a close or a new opening during a wait changes
    // one of these numbers.
    uint64_t closings = board->Closings;
    uint64_t sessions = board->StreamSessions;
    size_t sent = 0;
    for (;;) {
        // Leaving here does not set bytesMoved, though words pushed before stay pushed and
        // recorded.
        if (uint32_t code = Interruption(*board, closings, sessions))
            return code;
        // The end that did not open the transfer drives nothing: its words wait for ever.
        TStreamPath* path = WritePath(board);
        auto now = TClock::now();
        if (path) {
            // Push may take only part: if 600 of 1000 words fit, the next round offers the
            // remaining 400.
            size_t pushed = path->Push(words + sent, wordCount - sent, now);
            sent += pushed;
            board->Record.WordsWritten += pushed;
            CountPathWords();
            changed_.notify_all();
        }
        if (sent == wordCount)
            break;
        auto when = path ? path->WhenRoom(wordCount - sent, now) : TStreamPath::Never;
        // Without a known moment only a notification can help, such as a clock change, a read or a
        // close.
        if (when == TStreamPath::Never)
            changed_.wait(lock);
        else
            changed_.wait_until(lock, when);
    }
    *bytesMoved = wordCount * 2;
    return Success;
}

// Waits until every word asked for has arrived or the time-out passes, then returns what it has.
uint32_t TSimulator::ReadFrame(std::unique_lock<std::mutex>& lock, const TBoardPtr& board,
                               uint32_t wordCount, uint16_t* words, uint32_t* bytesMoved)
{
    const TBoardSetup& setup = board->Setup;
    // The count belongs to the board and not to a session, so reopening the stream does not renew
    // it. These reads return at once without waiting.
    if (board->ZeroReadsLeft > 0) {
        --board->ZeroReadsLeft;
        *bytesMoved = 0;
        return Success;
    }
    size_t wanted = wordCount;
    // Bytes become whole words, rounded down: a limit of 7 bytes allows 3 words.
    if (setup.ShortReadBytes)
        wanted = std::min<size_t>(wanted, *setup.ShortReadBytes / 2);
    uint64_t closings = board->Closings;
    uint64_t sessions = board->StreamSessions;
    // Fixed once for the whole frame; words that trickle in do not extend it.
    auto deadline = TClock::now() + std::chrono::milliseconds(scenario_.ReadTimeoutMs);
    for (;;) {
        if (uint32_t code = Interruption(*board, closings, sessions))
            return code;
        auto now = TClock::now();
        TStreamPath* path = ReadPath(board);
        size_t arrived = path ? path->Arrived(now) : 0;
        if (arrived >= wanted || now >= deadline)
            break;
        // Without a path the wait lasts until the deadline unless a notification comes first, for
        // instance when the other end starts sending.
        auto when = path ? path->WhenArrived(wanted, now) : TStreamPath::Never;
        changed_.wait_until(lock, std::min(when, deadline));
    }
    TStreamPath* path = ReadPath(board);
    // After a time-out this may be fewer words than wanted, even none, and the call still
    // succeeds; the byte count tells the caller.
    size_t count = path ? path->Pop(words, wanted, TClock::now()) : 0;
    board->Record.WordsRead += count;
    CountPathWords();
    // The same order as for static pins: high, low, then invert, applied only to the words
    // received.
    for (size_t i = 0; i < count; ++i)
        words[i] = uint16_t(((words[i] | setup.StreamStuckHigh) & ~setup.StreamStuckLow) ^ setup.StreamInverted);
    // Popping made room, so a writer blocked at the other end can go on. An overlong answer
    // changes just the reported byte count; the buffer holds no more than `count` words.
    changed_.notify_all();
    *bytesMoved = setup.OverlongReadBytes ? *setup.OverlongReadBytes : uint32_t(count * 2);
    return Success;
}

// ---- Inspection ----

TInspection TSimulator::Inspect() const
{
    // Everything is copied under one lock, so the parts of the inspection fit together.
    std::lock_guard lock(mutex_);
    TInspection inspection;
    for (const TBoardPtr& board : boards_)
        inspection.Boards.push_back(board->Record);
    inspection.Calls = calls_;
    inspection.CallsNotRecorded = callsNotRecorded_;
    inspection.DriveFights = fights_;
    inspection.StrandedWords = strandedWords_;
    inspection.CorruptedWords = corruptedWords_;
    // Takes the largest value and not the sum, because threads spend their latencies side by side.
    for (const auto& [thread, seconds] : deviceSeconds_)
        inspection.DeviceTimeFloorSeconds = std::max(inspection.DeviceTimeFloorSeconds, seconds);
    // Adds what the paths have gathered since CountPathWords last emptied them.
    inspection.StreamSeconds = crossingSeconds_ + cable_.CrossingSeconds();
    for (const TBoardPtr& board : boards_)
        inspection.StreamSeconds += board->Lone.CrossingSeconds();
    return inspection;
}

int TSimulator::WaitingCalls() const
{
    std::lock_guard lock(mutex_);
    // Counts calls held by a stall or a lockup; stream frames waiting for words or room are not
    // included.
    return waitingCalls_;
}

}  // namespace sim
