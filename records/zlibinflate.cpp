/*
 * Inflates one packed buffer with zlib, growing the output a chunk at a time until the stream ends
 * or an error stops it.
 */
#include "zlibinflate.h"

#include <zlib.h>

namespace records {

namespace {

constexpr int ChunkBytes = 64 * 1024;

}  // namespace

bool InflateAll(const QByteArray& packed, int windowBits, const QByteArray& dictionary, QByteArray& text)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    text.clear();
    int status = Z_OK;
    while (status == Z_OK) {
        qsizetype done = text.size();
        text.resize(done + ChunkBytes);
        stream.next_out = reinterpret_cast<Bytef*>(text.data() + done);
        stream.avail_out = ChunkBytes;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_NEED_DICT)
            status = inflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.constData()),
                                          uInt(dictionary.size()));
        // Trims the chunk to what was really produced: with 65000 bytes of 65536 still free, only
        // 536 stay.
        text.resize(done + ChunkBytes - qsizetype(stream.avail_out));
        // With input left the loop goes on; a truncated stream has none left, so the status stands
        // and the result is false.
        if (status == Z_BUF_ERROR && stream.avail_in > 0)
            status = Z_OK;
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

}  // namespace records
