#include "readthread.h"

#include "clock.h"
#include "textformat.h"
#include "devicelibrary.h"

namespace procedures {

namespace {

constexpr int32_t ListedMismatches = 8;
// Empty reads in a row that are logged; those after them are repeated without a line.
constexpr int LoggedEmptyReads = 8;
constexpr int EmptyReadPauseMs = 1;

void AppendHex4(std::string& text, uint16_t value)
{
    static const char Digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += Digits[(value >> shift) & 0xF];
}

}  // namespace

void TReadThread::Execute()
{
    FillUnreceived();
    for (int frame = 0; frame < ReadFrames; ++frame) {
        QueueLogLine("  for iReadFrame := 0 to 3 do begin: loop= " + std::to_string(frame));
        if (Terminated())
            break;
        std::string dump;
        TReceived received = ReceiveFrame(frame, dump);
        if (received == TReceived::Terminated)
            break;
        if (received == TReceived::Error)
            continue;
        QueueLogLine("    Logging received packet data while");
        QueueLogLine("    Beginning check for mismatch/stuck bits");
        CompareFrame(frame, dump);
        QueueDump(std::move(dump));
    }
    // Given up on while a call hung: the board may belong to a later run by now.
    if (Abandoned())
        return;
    board::Device().DIO_StreamClose(DeviceIndex);
    if (!Terminated())
        ReportStuckBits();
    SetDone();
}

// Every word starts as the complement of the word expected in its place, so that a word that
// never arrives (a read that reported more than it moved) shows as a mismatch, never as an
// earlier test's word that happens to be right.
void TReadThread::FillUnreceived()
{
    TStreamData& received = *context_.RecvData;
    const TStreamData& sent = *context_.SentData;
    for (size_t i = 0; i < received.size(); ++i)
        received[i] = i >= SampleOffset ? uint16_t(~sent[i - SampleOffset]) : 0;
}

// Asks for exactly the words still missing until the frame is complete.
TReadThread::TReceived TReadThread::ReceiveFrame(int frame, std::string& dump)
{
    uint16_t* frameStart = context_.RecvData->data() + frame * FrameWords;
    uint32_t remaining = FrameWords;
    int emptyReads = 0;
    for (;;) {
        uint32_t bytes = 0;
        uint32_t code = board::Device().DIO_StreamFrame(DeviceIndex, remaining, frameStart + FrameWords - remaining, &bytes);
        if (Terminated())
            return TReceived::Terminated;
        if (code != 0) {
            NoteError(code);
            QueueLogLine("  Error " + std::to_string(code) + " reading frame from " + BoardName + ".");
            return TReceived::Error;
        }
        // A library whose reads return nothing at once would flood the log: after a few such
        // reads in a row the reader asks again quietly, and a moment later.
        emptyReads = bytes == 0 ? emptyReads + 1 : 0;
        if (emptyReads > LoggedEmptyReads) {
            platform::Sleep(EmptyReadPauseMs);
            continue;
        }
        std::string line = "    StreamFrame read " + std::to_string(bytes) + " from " + BoardName;
        QueueLogLine(line);
        dump = line + "\r\n";
        // A report of more than was asked for ends the frame: the remaining count must never
        // wrap round and send the next request past the end of the frame.
        if (bytes >= 2 * remaining) {
            QueueLogLine("    All expected data read, breaking out of repeat.");
            return TReceived::Frame;
        }
        remaining -= bytes / 2;
        QueueLogLine("    Bytes Remaining to transfer: " + std::to_string(remaining));
    }
}

void TReadThread::CompareFrame(int frame, std::string& dump)
{
    const uint16_t* received = context_.RecvData->data();
    const uint16_t* sent = context_.SentData->data();
    constexpr size_t EntryChars = 34;  // "got XXXX expected XXXX, --- fail\r\n" at the most
    dump.reserve(dump.size() + FrameWords * EntryChars);
    int32_t first = frame * int32_t(FrameWords);
    for (int32_t i = first; i < first + int32_t(FrameWords); ++i) {
        int32_t e = i - SampleOffset;
        if (e < 0)
            continue;
        uint16_t got = received[i];
        uint16_t expected = sent[e];
        dump += "got ";
        AppendHex4(dump, got);
        dump += " expected ";
        AppendHex4(dump, expected);
        dump += ',';
        if (got != expected) {
            Failed = true;
            dump += " --- fail";
            stuckHigh_ |= uint16_t(got & ~expected);
            stuckLow_ |= uint16_t(~got & expected);
            if (Terminated())
                return;  // the partial dump ends without a line break
            if (mismatches_ < ListedMismatches)
                QueueLogLine("\tMismatch @ " + board::Hex(uint32_t(e), 1) + ": " + board::Hex(got, 4) +
                             " <> " + board::Hex(expected, 4));
            else if (mismatches_ == ListedMismatches)
                QueueLogLine("\tMore mismatches...");
            ++mismatches_;
        }
        dump += "\r\n";
    }
}

void TReadThread::ReportStuckBits()
{
    FailedBits = uint16_t(stuckHigh_ | stuckLow_);
    uint32_t both = stuckHigh_ & stuckLow_;
    uint32_t high = stuckHigh_ & ~both;
    uint32_t low = stuckLow_ & ~both;
    if (high != 0)
        QueueLogLine("\tBits that may be stuck high: " + board::Hex(high, 4));
    if (low != 0)
        QueueLogLine("\tBits that may be stuck low: " + board::Hex(low, 4));
    if (both != 0)
        QueueLogLine("\tBits with more complex errors: " + board::Hex(both, 4));
}

}  // namespace procedures
