// The reader of frames the sensor sends unasked (the recorder's trigger
// samples, command 18): the fuzzer's bytes arrive in chunks without a request,
// each chunk read by CollectUnaskedFrames, and every frame taken becomes a line
// of the record file as the recorder writes it.
//
// Input: byte 0, bit 0: the rest after byte 1 are frame records that get
// correct CRCs (fuzz_link.h), else they go on the wire as they are; bit 1:
// frames are taken only at the end (so the store may overflow), else after
// every chunk. Byte 1: the chunk size (0: all in one).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "fuzz_check.h"
#include "fuzz_link.h"
#include "protocol.h"
#include "record_file.h"

namespace {

// The harness's own link: its transport is the fed one.
Link& fedLink() {
    static Link link;
    return link;
}

struct Taken {
    std::vector<UnaskedFrame> frames;
    // The measurement frame the recorder keeps: a trigger frame carries words
    // 0 to 5, the others stay from before.
    std::uint8_t measurement[proto::kMeasurementFrameSize] = {};

    void takeAll() {
        UnaskedFrame f;
        while (TakeUnaskedFrame(fedLink(), &f)) {
            FUZZ_CHECK(f.dataLength <= proto::kMaxData);
            std::memcpy(measurement, f.data, std::min<std::size_t>(f.dataLength, sizeof f.data));
            const std::string line = RecordSampleLine("12:34:56", SampleOfFrame(measurement));
            FUZZ_CHECK(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0);
            FUZZ_CHECK(std::count(line.begin(), line.end(), '\t') == 5);
            frames.push_back(f);
        }
    }
};

bool sameFrame(const UnaskedFrame& got, const fuzz::BuiltFrame& sent, const std::vector<std::uint8_t>& stream) {
    const std::size_t n = std::min<std::size_t>(sent.length, proto::kTriggerSampleSize);
    UnaskedFrame want;
    want.argument = sent.argument;
    want.dataLength = sent.length;
    std::memcpy(want.data, stream.data() + sent.offset + proto::kHeaderSize, n);
    return got.argument == want.argument && got.dataLength == want.dataLength &&
           std::memcmp(got.data, want.data, sizeof want.data) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool built = (data[0] & 1) != 0;
    const bool takeAtEnd = (data[0] & 2) != 0;
    const std::size_t chunk = data[1];
    const std::uint8_t* rest = data + 2;
    const std::size_t restSize = size - 2;

    fuzz::ResetFedLink(fedLink());
    fuzz::BuiltStream stream;
    if (built) stream = fuzz::BuildFrames(rest, restSize, proto::kCmdTriggerSample);
    else stream.bytes.assign(rest, rest + restSize);
    const std::vector<std::uint8_t>& bytes = stream.bytes;
    const std::size_t step = chunk == 0 ? std::max<std::size_t>(bytes.size(), 1) : chunk;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        fuzz::g_link.chunks.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                                         bytes.begin() + std::ptrdiff_t(std::min(at + step, bytes.size())));

    Taken taken;
    long reported = 0;
    for (std::size_t i = 0; i <= fuzz::g_link.chunks.size(); ++i) {
        const int kept = CollectUnaskedFrames(fedLink());
        FUZZ_CHECK(kept >= 0);
        reported += kept;
        if (!takeAtEnd) taken.takeAll();
    }
    const std::size_t lost = UnaskedFramesLost(fedLink());
    taken.takeAll();
    FUZZ_CHECK(std::size_t(reported) == taken.frames.size() + lost);

    // What stays queued is a frame not yet complete, or too few bytes for a header.
    const std::size_t left = fuzz::fedWaiting();
    if (left >= proto::kHeaderSize) {
        std::uint8_t h[proto::kHeaderSize];
        fuzz::fedPeek(h, sizeof h);
        FUZZ_CHECK(h[proto::kOffSync] == proto::kSync && Crc8(h, 0, proto::kHeaderSize) == 0);
        FUZZ_CHECK(proto::kHeaderSize + proto::getU16(h + proto::kOffDataLength) > left);
    }

    if (!built || stream.anyBadHeader || stream.anyTooLong) return 0;
    // Frames with sound headers are read one after the other: exactly the
    // complete command-18 frames with good data come out, oldest first, and
    // the store drops the oldest when it overflows.
    std::vector<const fuzz::BuiltFrame*> want;
    for (const fuzz::BuiltFrame& f : stream.frames)
        if (f.command == proto::kCmdTriggerSample && f.complete() && !f.badData) want.push_back(&f);
    FUZZ_CHECK(want.size() == taken.frames.size() + lost);
    // Frames taken after every chunk lose theirs in the middle: only the count says.
    if (takeAtEnd || lost == 0)
        for (std::size_t i = 0; i < taken.frames.size(); ++i)
            FUZZ_CHECK(sameFrame(taken.frames[i], *want[lost + i], bytes));
    const fuzz::BuiltFrame* last = stream.frames.empty() ? nullptr : &stream.frames.back();
    const std::size_t partial = stream.tail ? stream.tail
                                : last && !last->complete() ? proto::kHeaderSize + last->given
                                                            : 0;
    FUZZ_CHECK(left == partial);
    return 0;
}
