/*
 * Packs text as gzip and turns stored raw data back into text. The form is told from the leading
 * bytes alone, xz first, then gzip, then qCompress's, and the matching unpacker does the rest.
 * AsGzip joins the two directions: it unpacks qCompress data and packs the text again, and hands
 * back other or damaged input unchanged.
 */
#include "gzipdata.h"

#include "xzdata.h"
#include "zlibinflate.h"

#include <zlib.h>

namespace records {

namespace {

// windowBits + 16 asks zlib for a gzip header and trailer instead of zlib's own.
constexpr int GzipWindowBits = 15 + 16;
constexpr int MemLevel = 8;

// The casts matter where char is signed: 0x8b would then be negative and never equal the constant.
bool IsGzip(const QByteArray& data) { return data.size() >= 2 && uchar(data[0]) == 0x1f && uchar(data[1]) == 0x8b; }

}  // namespace

QByteArray GzipCompress(const QByteArray& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, MemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst case for this stream's settings, so one deflate call with
    // Z_FINISH has room for the whole result and no output loop is needed.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    int status = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    // Only Z_STREAM_END means the trailer was written; any other status leaves a partial stream,
    // which is given up for an empty array.
    return status == Z_STREAM_END ? out : QByteArray();
}

bool IsQtCompressed(const QByteArray& stored)
{
    // Byte 4 is the first one after the length prefix, where the zlib header starts. The size test
    // comes first, so that short data is never indexed past its end.
    return stored.size() > 5 && uchar(stored[4]) == 0x78;
}

bool RawDataText(const QByteArray& stored, QByteArray& text)
{
    if (IsXz(stored))
        return XzDecompress(stored, RawDataTextLimit, text);
    // Tested before qCompress's form, because byte 4 of a gzip header belongs to its time stamp
    // and may happen to be 0x78. The reverse mix-up needs a length prefix starting 1f 8b, a text
    // of at least 529,203,200 bytes, which is beyond RawDataTextLimit.
    if (IsGzip(stored))
        return InflateAll(stored, GzipWindowBits, {}, text);
    if (!IsQtCompressed(stored))
        return false;
    // qUncompress reports damage by returning an empty array, so an empty result counts as
    // failure, whatever caused it.
    text = qUncompress(stored);
    return !text.isEmpty();
}

QByteArray AsGzip(const QByteArray& stored)
{
    QByteArray text;
    // The gzip test must stay although IsQtCompressed follows: a gzip file with 0x78 in its time
    // stamp would pass the second test and be unpacked and packed again for nothing.
    if (IsGzip(stored) || !IsQtCompressed(stored) || !RawDataText(stored, text))
        return stored;
    return GzipCompress(text);
}

}  // namespace records
