// The HTTP request head a stranger sends: where it ends, found in one scan or resumed as the
// connection resumes it, and its parse: a head or a 400/505, never a read past the bytes, the
// same whatever follows the empty line; a well-formed request built from the input parses to
// its own method and path.
#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "serve/httprequesthead.h"

#include <QByteArray>

#include <algorithm>
#include <string>

namespace {

// The end of the head by a plain reading: past the first empty line (LF LF or LF CR LF).
qsizetype referenceEnd(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n')
            continue;
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

void checkParsed(const std::optional<HttpRequestHead>& head, int status) {
    if (!head) {
        FUZZ_CHECK(status == 400 || status == 505);
        return;
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(!head->method.isEmpty());
    FUZZ_CHECK(head->path == "*" || head->path.startsWith('/'));
    FUZZ_CHECK(!head->path.contains('?') && !head->path.contains(' '));
    FUZZ_CHECK(head->minorVersion == 0 || head->minorVersion == 1);
}

void checkBytes(const QByteArray& bytes, std::size_t step) {
    const qsizetype end = HttpRequestHead::endOf(bytes);
    FUZZ_CHECK(end == referenceEnd(bytes));
    // Resumed as the connection does: from two bytes before the end of what came so far.
    qsizetype resumed = -1;
    qsizetype scanned = 0;
    for (qsizetype have = 0; have < bytes.size() && resumed < 0;) {
        have = std::min<qsizetype>(bytes.size(), have + qsizetype(step));
        resumed = HttpRequestHead::endOf(QByteArrayView(bytes).first(have), scanned);
        scanned = std::max<qsizetype>(0, have - 2);
    }
    FUZZ_CHECK(resumed == end);
    if (end < 0)
        return;
    int status = 0;
    const auto head = HttpRequestHead::parse(QByteArrayView(bytes).first(end), &status);
    checkParsed(head, status);
    // What follows the empty line is not the head's.
    int statusAll = 0;
    const auto whole = HttpRequestHead::parse(bytes, &statusAll);
    FUZZ_CHECK(whole.has_value() == head.has_value() && statusAll == status);
    if (head)
        FUZZ_CHECK(whole->method == head->method && whole->path == head->path &&
                   whole->keepAlive == head->keepAlive && whole->hasBody == head->hasBody);
}

// A token of the input's letters, at least one.
std::string token(FuzzInput& in, const char* alphabet, std::size_t alphabetSize) {
    std::string out;
    const int n = in.intIn(1, 12);
    for (int i = 0; i < n; ++i)
        out.push_back(alphabet[in.byte() % alphabetSize]);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t mode = in.byte();
    if (mode & 1) { // any bytes
        const auto rest = in.rest();
        checkBytes(QByteArray(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size())),
                   1 + (mode >> 1));
        return 0;
    }
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr char pathChars[] = "abcxyz019-._~/%";
    const std::string method = token(in, letters, sizeof letters - 1);
    const std::string path = "/" + token(in, pathChars, sizeof pathChars - 1);
    const bool query = in.flag();
    const int minor = in.intIn(0, 1);
    const bool close = in.flag();
    const char* eol = in.flag() ? "\r\n" : "\n";
    std::string text = method + " " + path + (query ? "?x=1" : "") + " HTTP/1." +
                       std::to_string(minor) + eol + "Host: h" + eol;
    if (close)
        text += std::string("Connection: close") + eol;
    text += eol;
    const auto extra = in.rest();
    QByteArray bytes = QByteArray::fromStdString(text);
    bytes.append(reinterpret_cast<const char*>(extra.data()), qsizetype(extra.size()));
    FUZZ_CHECK(HttpRequestHead::endOf(bytes) == qsizetype(text.size()));
    int status = 0;
    const auto head =
        HttpRequestHead::parse(QByteArrayView(bytes).first(qsizetype(text.size())), &status);
    FUZZ_CHECK(head.has_value());
    FUZZ_CHECK(head->method == QByteArray::fromStdString(method));
    FUZZ_CHECK(head->path == QByteArray::fromStdString(path));
    FUZZ_CHECK(head->minorVersion == minor);
    FUZZ_CHECK(head->keepAlive == (minor == 1 && !close));
    FUZZ_CHECK(!head->hasBody);
    checkBytes(bytes, 1 + (mode >> 1));
    return 0;
}
