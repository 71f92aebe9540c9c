// The reader of a stored position record, fed whatever a damaged or hostile
// last-position file could hold. It must give either an invalid record or one
// whose coordinate and timestamp are valid, never crash, and never allocate
// beyond a small bound (run.sh sets -malloc_limit_mb).
#include <zu/core/ZBuffer.h>
#include <zu/core/ZDataStream.h>
#include <zu/core/ZDebug.h>
#include <zu/positioning/ZGeoPositionInfo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "position record property broken: %s\n", what);
        std::abort();
    }
}

ZGeoPositionInfo readRecord(const std::string &bytes, ZDataStream::Status *status)
{
    ZBuffer buffer(bytes);
    buffer.open(ZIODevice::ReadOnly);
    ZDataStream stream(&buffer);
    ZGeoPositionInfo info;
    stream >> info;
    *status = stream.status();
    return info;
}

const ZLoggingCategory &fuzzCategory()
{
    static const ZLoggingCategory category("zu.fuzz");
    return category;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The debug form is built and then dropped: only its making is under test.
    zInstallMessageHandler([](ZtMsgType, const char *, const std::string &) {});
    ZLoggingCategory::setFilterRules("zu.fuzz.debug=true");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZDataStream::Status status = ZDataStream::Ok;
    const ZGeoPositionInfo info =
        readRecord(std::string(reinterpret_cast<const char *>(data), size), &status);

    if (status != ZDataStream::Ok)
        require(info == ZGeoPositionInfo(), "a failed read gives the empty record");
    require(info.attributeCount() <= ZGeoPositionInfo::AttributeCount, "attribute count");
    if (info.isValid()) {
        const ZGeoCoordinate &c = info.coordinate();
        require(c.isValid(), "valid record, valid coordinate");
        require(std::isfinite(c.latitude()) && std::fabs(c.latitude()) <= 90.0, "latitude");
        require(std::isfinite(c.longitude()) && std::fabs(c.longitude()) <= 180.0, "longitude");
        require(info.timestamp().isValid(), "valid record, valid timestamp");
        const int64_t msecs = info.timestamp().toMSecsSinceEpoch();
        require(msecs >= ZDateTime::MinMSecs && msecs <= ZDateTime::MaxMSecs, "timestamp range");
        require(!info.timestamp().toIsoString().isEmpty(), "a valid timestamp prints");
    }

    // What was read writes back and reads again as the same record.
    if (status == ZDataStream::Ok) {
        ZBuffer out;
        out.open(ZIODevice::WriteOnly);
        ZDataStream writer(&out);
        writer << info;
        require(writer.status() == ZDataStream::Ok, "writing a record read");
        ZDataStream::Status again = ZDataStream::Ok;
        const ZGeoPositionInfo reread = readRecord(out.data(), &again);
        require(again == ZDataStream::Ok && reread == info, "round trip");
    }

    zCDebug(fuzzCategory()) << "record:" << info;
    return 0;
}
