#include "logcodec.h"

#include "logdictionary.h"
#include "zlibinflate.h"

#include <zlib.h>

namespace records {

namespace {

enum TLogFormat : char {
    PlainText = 0,
    DictionaryDeflate1 = 1,
};

constexpr int ZlibWindowBits = 15;
constexpr int MemLevel = 9;

const Bytef* Bytes(const QByteArray& data) { return reinterpret_cast<const Bytef*>(data.constData()); }

// One compressor per thread, kept from log to log: its 400 kB of tables, taken afresh for each
// log, cost more than packing it (the heap gave them back and faulted them in again).
class TPacker {
public:
    TPacker()
    {
        ready_ = deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, ZlibWindowBits, MemLevel, Z_DEFAULT_STRATEGY) ==
                 Z_OK;
    }
    ~TPacker()
    {
        if (ready_)
            deflateEnd(&stream_);
    }
    TPacker(const TPacker&) = delete;
    TPacker& operator=(const TPacker&) = delete;

    // Empty when zlib fails.
    QByteArray Pack(const QByteArray& text)
    {
        const QByteArray& dictionary = PassingLogDictionary();
        QByteArray out;
        if (!ready_ || deflateReset(&stream_) != Z_OK ||
            deflateSetDictionary(&stream_, Bytes(dictionary), uInt(dictionary.size())) != Z_OK)
            return out;
        out.resize(1 + qsizetype(deflateBound(&stream_, uLong(text.size()))));
        out[0] = DictionaryDeflate1;
        stream_.next_in = const_cast<Bytef*>(Bytes(text));
        stream_.avail_in = uInt(text.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data() + 1);
        stream_.avail_out = uInt(out.size() - 1);
        if (deflate(&stream_, Z_FINISH) == Z_STREAM_END)
            out.resize(1 + qsizetype(stream_.total_out));
        else
            out.clear();
        return out;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

QByteArray PackLog(const QString& log)
{
    const QByteArray text = log.toUtf8();
    thread_local TPacker packer;
    QByteArray out = packer.Pack(text);
    // zlib does not fail on a bounded buffer; should it, the text is kept as it is.
    return out.isEmpty() ? char(PlainText) + text : out;
}

bool UnpackLog(const QByteArray& stored, QString& log)
{
    log.clear();
    if (stored.isEmpty())
        return true;
    QByteArray text;
    switch (stored[0]) {
    case PlainText:
        log = QString::fromUtf8(stored.mid(1));
        return true;
    case DictionaryDeflate1:
        if (!InflateAll(stored.mid(1), ZlibWindowBits, PassingLogDictionary(), text))
            return false;
        log = QString::fromUtf8(text);
        return true;
    default:
        // Text that a station stored before logs were packed starts with a printable character.
        log = QString::fromUtf8(stored);
        return true;
    }
}

}  // namespace records
