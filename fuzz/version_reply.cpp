// The version service's reply to the update check, as any server may send it (a status and up
// to the bound of the body the check reads): the reply's first word holds no white space and is
// where the reply's text starts; only a 2xx reply whose word is neither empty nor "LATEST"
// offers an update; the number a skipped version is remembered by fits the preferences file's
// field; and the next check's query, which carries that number, keeps its 12 characters of
// program number, version, "M" and operating-system version, whatever the reply said.
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "app/App.h"
#include "app/VersionCheck.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

using namespace vp;
using vp::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QRegularExpression query(QStringLiteral("^[0-9]{7}M[0-9]{4}$"));
    FuzzInput in(data, size);
    // The front chooses the reply's status and the operating system's version numbers; the rest
    // is the body, as far as the check reads it.
    const int status = static_cast<int>(in.number(-1, 999));
    const OsVersion os{in.number(-1000, 1000), in.number(-1000, 1000)};
    const QByteArrayView body = in.bytes(VersionCheck::kMostBodyBytes);

    const QString word = replyWord(body);
    const QString text = QString::fromUtf8(body);
    FUZZ_CHECK(text.startsWith(word));
    FUZZ_CHECK(std::none_of(word.begin(), word.end(), [](QChar c) { return c.isSpace(); }));
    FUZZ_CHECK(word.size() == text.size() || text.at(word.size()).isSpace());

    if (offersUpdate(status, word))
        FUZZ_CHECK(status >= 200 && status <= 299 && !word.isEmpty() && word != QLatin1String("LATEST"));

    const int64_t skipped = skipNumber(word);
    FUZZ_CHECK(skipped >= 0 && skipped <= std::numeric_limits<uint32_t>::max());
    const QString next = updateQueryValue(App::kProgramNumber, App::kMajorVersion, App::kMinorVersion,
                                          App::kRevision, skipped, os);
    FUZZ_CHECK(query.match(next).hasMatch());
    return 0;
}
