/*
 * Holds the sample text that the log codec hands to zlib as a preset dictionary, both when packing
 * a log and when unpacking it. Deflate can then refer back to this text from the first byte of a
 * log, instead of only to what the log itself has already said. The text is part of the storage
 * format: a log packed with it can be unpacked only with the very same bytes. It is built once and
 * shared by every caller.
 */
#include "logdictionary.h"

namespace records {

// A stream failure's log, a static failure's and, last (nearest, so cheapest to refer to), a passing
// full run's, as the station wrote them.
const QByteArray& PassingLogDictionary()
{
    // Do not edit these bytes, not even the spacing. A zlib stream packed with a dictionary
    // carries the Adler-32 checksum of it, and inflate refuses a dictionary whose checksum
    // differs, so one changed character would make the logs already stored in this format
    // unreadable. The raw string takes everything between its parentheses literally: the text
    // starts right at "Overall", the mismatch lines begin with a tab while others begin with
    // spaces, and the last newline counts too. An editor that converts tabs or trims blank lines
    // would break it. A different text needs an array of its own and a new format byte.
    static const QByteArray text = QByteArrayLiteral(R"log(Overall: FAIL

Basic Config: PASS

Slow DIO
Write ABC, Read D: PASS
Write D, Read ABC: PASS

Fast DIO: FAIL
FAIL
Test 0 => Test board writing to reference board (1MHz clock source).
  for iReadFrame := 0 to 3 do begin: loop= 0
    Successfully wrote 8192 to board under test.
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
	Mismatch @ 0: 0018 <> 0010
	Mismatch @ 1: 0109 <> 0101
	Mismatch @ 2: 020A <> 0202
	Mismatch @ 3: 030B <> 0303
	Mismatch @ 4: 040C <> 0404
	Mismatch @ 5: 050D <> 0505
	Mismatch @ 6: 060E <> 0606
	Mismatch @ 7: 070F <> 0707
	More mismatches...
  for iReadFrame := 0 to 3 do begin: loop= 1
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 2
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 3
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
	Bits that may be stuck high: 0008
FAIL
Test 1 => Test board (1MHz clock source) writing to reference board.
  for iReadFrame := 0 to 3 do begin: loop= 0
    Successfully wrote 8192 to board under test.
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
	Mismatch @ 0: 0018 <> 0010
	Mismatch @ 1: 0109 <> 0101
	Mismatch @ 2: 020A <> 0202
	Mismatch @ 3: 030B <> 0303
	Mismatch @ 4: 040C <> 0404
	Mismatch @ 5: 050D <> 0505
	Mismatch @ 6: 060E <> 0606
	Mismatch @ 7: 070F <> 0707
	More mismatches...
  for iReadFrame := 0 to 3 do begin: loop= 1
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 2
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 3
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
	Bits that may be stuck high: 0008
PASS
Test 2 => Reference board writing to test board (1MHz clock source).
  for iReadFrame := 0 to 3 do begin: loop= 0
    Successfully wrote 8192 to REFERENCE board.
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 1
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 2
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 3
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
PASS
Test 3 => Reference board (1MHz clock source) writing to test board.
  for iReadFrame := 0 to 3 do begin: loop= 0
    Successfully wrote 8192 to REFERENCE board.
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 1
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 2
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 3
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits


Overall: FAIL

Basic Config: PASS

Slow DIO
Write ABC, Read D: FAIL
Mismatch: 20202020 XOR 20202000 = 00000020
More mismatches...
Bits that may be stuck high: 00000020
Write D, Read ABC: FAIL
Mismatch: 20202000 XOR 20202020 = 00000020
More mismatches...
Bits that may be stuck low: 00000020
Skipping fast DIO because of previous failures.


Overall: PASS

Basic Config: PASS

Slow DIO
Write ABC, Read D: PASS
Write D, Read ABC: PASS

Fast DIO: PASS
PASS
Test 0 => Test board writing to reference board (1MHz clock source).
  for iReadFrame := 0 to 3 do begin: loop= 0
    Successfully wrote 8192 to board under test.
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 1
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 2
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 3
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
PASS
Test 1 => Test board (1MHz clock source) writing to reference board.
  for iReadFrame := 0 to 3 do begin: loop= 0
    Successfully wrote 8192 to board under test.
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 1
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 2
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 3
    StreamFrame read 2048 from REFERENCE board
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
PASS
Test 2 => Reference board writing to test board (1MHz clock source).
  for iReadFrame := 0 to 3 do begin: loop= 0
    Successfully wrote 8192 to REFERENCE board.
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 1
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 2
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 3
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
PASS
Test 3 => Reference board (1MHz clock source) writing to test board.
  for iReadFrame := 0 to 3 do begin: loop= 0
    Successfully wrote 8192 to REFERENCE board.
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 1
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 2
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits
  for iReadFrame := 0 to 3 do begin: loop= 3
    StreamFrame read 2048 from board under test
    All expected data read, breaking out of repeat.
    Logging received packet data while
    Beginning check for mismatch/stuck bits

Checking FIFO sizes...
FIFO sizes match.
)log");
    // The reference stays good until the program ends, since the array is a function-local static.
    // Its first use may come from several threads at once, as the codec keeps one packer per
    // thread: the language has one of them build it while the others wait, and after that it is
    // only read. As for what it saves, one deflate match covers at most 258 bytes, so a stretch of
    // 2,580 bytes that equals the dictionary shrinks to about ten back references. With 15 window
    // bits these reach back at most 32 KB, which bounds how long a useful dictionary can be.
    return text;
}

}  // namespace records
