// A receiver's reply to the upgrade request, arriving in any cuts: the reader must come to the
// same decision, header and following bytes as when the whole reply arrives in one piece, and
// never change its mind once decided.
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "protocol/UpgradeRequest.h"

using namespace vp;
using vp::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The key of the seeds' replies ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=" is its accept value).
    static const QByteArray key = QByteArrayLiteral("dGhlIHNhbXBsZSBub25jZQ==");
    FuzzInput in(data, size);
    // The first byte chooses the cut lengths' seed; the rest is the stream.
    const uint8_t cutSeed = in.byte();
    const QByteArrayView stream = in.rest();

    UpgradeReplyReader whole(key);
    const auto wholeStatus = whole.feed(stream);
    const QByteArray wholeRemainder = whole.takeRemainder();
    if (wholeStatus != UpgradeReplyReader::Status::Accepted)
        FUZZ_CHECK(wholeRemainder.isEmpty());
    if (wholeStatus == UpgradeReplyReader::Status::Failed)
        FUZZ_CHECK(!whole.failure().isEmpty());

    UpgradeReplyReader cut(key);
    QByteArray remainder;
    uint32_t state = cutSeed * 2654435761u + 1;
    auto decided = UpgradeReplyReader::Status::Pending;
    for (qsizetype at = 0; at < stream.size();) {
        state = state * 1664525u + 1013904223u;
        const qsizetype n = std::min<qsizetype>(1 + (state >> 24) % 64, stream.size() - at);
        const auto status = cut.feed(stream.sliced(at, n));
        if (decided != UpgradeReplyReader::Status::Pending)
            FUZZ_CHECK(status == decided);
        decided = status;
        if ((state >> 8) & 1)
            remainder += cut.takeRemainder();
        at += n;
    }
    remainder += cut.takeRemainder();

    FUZZ_CHECK(cut.status() == wholeStatus);
    FUZZ_CHECK(cut.header() == whole.header());
    FUZZ_CHECK(remainder == wholeRemainder);
    // What an accepted reply leaves is exactly the stream after its blank line.
    if (wholeStatus == UpgradeReplyReader::Status::Accepted)
        FUZZ_CHECK(stream.endsWith(wholeRemainder));
    return 0;
}
