#include "xzdata.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

namespace records {

namespace {

// The extreme form of xz's default level: a full run's failing dump (430 kB of text) packs to
// 10 kB instead of 13 kB, for about 0.2 s instead of 0.1 s of one processor at a failing run's
// end; a line's mix then keeps a run in under 2 kB of store.
constexpr uint32_t Preset = 6 | LZMA_PRESET_EXTREME;
constexpr uint64_t DecoderMemoryLimit = 64 * 1024 * 1024;
constexpr unsigned char Magic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
constexpr qsizetype OutputStep = 256 * 1024;

}  // namespace

QByteArray XzCompress(const QByteArray& data)
{
    QByteArray out(qsizetype(lzma_stream_buffer_bound(size_t(data.size()))), Qt::Uninitialized);
    size_t written = 0;
    if (lzma_easy_buffer_encode(Preset, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.constData()),
                                size_t(data.size()), reinterpret_cast<uint8_t*>(out.data()), &written,
                                size_t(out.size())) != LZMA_OK)
        return {};
    out.resize(qsizetype(written));
    return out;
}

bool IsXz(const QByteArray& stored)
{
    return stored.size() >= qsizetype(sizeof Magic) && std::memcmp(stored.constData(), Magic, sizeof Magic) == 0;
}

bool XzDecompress(const QByteArray& packed, qsizetype limit, QByteArray& text)
{
    text.clear();
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, DecoderMemoryLimit, 0) != LZMA_OK)
        return false;
    stream.next_in = reinterpret_cast<const uint8_t*>(packed.constData());
    stream.avail_in = size_t(packed.size());
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK) {
        const qsizetype used = text.size();
        const qsizetype room = std::min(OutputStep, limit + 1 - used);
        if (room <= 0)
            break;
        text.resize(used + room);
        stream.next_out = reinterpret_cast<uint8_t*>(text.data() + used);
        stream.avail_out = size_t(room);
        status = lzma_code(&stream, LZMA_FINISH);
        text.resize(used + room - qsizetype(stream.avail_out));
    }
    lzma_end(&stream);
    if (status == LZMA_STREAM_END && text.size() <= limit)
        return true;
    text.clear();
    return false;
}

}  // namespace records
