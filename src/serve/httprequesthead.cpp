/*
 * Finds where a request head ends in a growing buffer, then reduces the finished head to the few
 * facts the server acts on. endOf() keeps no state, so its caller remembers where to resume.
 * parse() cuts the bytes into lines, checks the request line, then folds the header fields into
 * keepAlive and hasBody. It works on views into the caller's bytes, and the method and path it
 * returns are copies, so the result may outlive the buffer.
 */
#include "serve/httprequesthead.h"

#include <QList>

#include <algorithm>

namespace {

// RFC 9110 token characters: method and field names.
bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                        (u >= 'A' && u <= 'Z') || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// Field values and targets hold no control characters (tab aside in values).
bool isClean(QByteArrayView text, bool tabAllowed) {
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up is negative and would pass for a control
        // character; the cast lets UTF-8 text through.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && !(tabAllowed && u == '\t')) || u == 0x7f)
            return false;
    }
    return true;
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// HTTP/1.M with one digit each: the minor version, -1 for another major, -2 if malformed.
int minorOf(QByteArrayView version) {
    // The size test comes first so that the fixed indexes stay in range. "HTTP/2.0" gives -1,
    // while "HTTP/1.10" has nine characters and gives -2.
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' ||
        version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9')
        return -2;
    return version[5] == '1' ? version[7] - '0' : -1;
}

} // namespace

// A line feed in the last two bytes may be undecided, as in "\n" or "\n\r" at the end, so a caller
// that resumes must step back two bytes from the size, or it would miss an end split between two
// reads.
qsizetype HttpRequestHead::endOf(QByteArrayView bytes, qsizetype from) {
    // The head ends at an empty line: LF CR LF or LF LF (a bare LF ends a line too).
    for (qsizetype i = bytes.indexOf('\n', from); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

std::optional<HttpRequestHead> HttpRequestHead::parse(QByteArrayView bytes, int* status) {
    // Writes `status` without a null test, so callers must pass a valid pointer; on success it
    // stays untouched.
    const auto bad = [status](int code) {
        *status = code;
        return std::nullopt;
    };
    QList<QByteArrayView> lines;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        lines.append(line);
        start = end + 1;
    }
    if (lines.isEmpty())
        return bad(400);

    // method SP request-target SP HTTP-version, single spaces.
    const QByteArrayView requestLine = lines.front();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    // Refuses an empty method, a single space and an empty target. "GET /metrics HTTP/1.1" has its
    // spaces at 3 and 12, which leaves a target of 8 bytes from 4.
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return bad(400);
    HttpRequestHead head;
    const auto method = requestLine.first(firstSpace);
    const auto target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const int minor = minorOf(requestLine.sliced(lastSpace + 1));
    // Splitting at the first and last space leaves any extra ones inside the target, and isClean()
    // lets spaces pass, hence the separate test.
    if (!isToken(method) || target.contains(' ') || !isClean(target, false) || minor == -2)
        return bad(400);
    if (minor == -1)
        return bad(505);
    head.method = method.toByteArray();
    // A later minor version such as HTTP/1.7 is handled as 1.1.
    head.minorVersion = minor >= 1 ? 1 : 0;

    // origin-form /path?query, absolute-form http://host/path?query, or * (for OPTIONS).
    QByteArrayView path = target;
    if (path.startsWith("http://") || path.startsWith("https://")) {
        const qsizetype authority = path.indexOf("//") + 2;
        const qsizetype slash = path.indexOf('/', authority);
        path = slash < 0 ? QByteArrayView("/") : path.sliced(slash);
    }
    if (path != "*" && !path.startsWith('/'))
        return bad(400);
    const qsizetype query = path.indexOf('?');
    head.path = (query < 0 ? path : path.first(query)).toByteArray();

    bool closeAsked = false;
    bool keepAliveAsked = false;
    int hosts = 0;
    std::optional<QByteArrayView> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A line that starts with white space continues the last one: obsolete, refused.
        if (colon <= 0 || !isToken(line.first(colon)))
            return bad(400);
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        if (!isClean(value, true))
            return bad(400);
        if (name == "host") {
            ++hosts;
        } else if (name == "connection") {
            // Options add up over repeated Connection fields, and close wins over keep-alive in
            // the end.
            for (const auto& option : value.toByteArray().split(',')) {
                const QByteArray word = trimmed(option).toByteArray().toLower();
                closeAsked |= word == "close";
                keepAliveAsked |= word == "keep-alive";
            }
        } else if (name == "content-length") {
            // One decimal length; repeated fields must agree.
            if (value.isEmpty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; }) ||
                (contentLength && *contentLength != value))
                return bad(400);
            // At most 18 digits always fit a 64-bit integer, so the conversion below cannot
            // overflow. Repeats are compared as text: "5" and "05" disagree. A length of 0 leaves
            // hasBody false.
            contentLength = value;
            head.hasBody |= value.toLongLong() > 0;
        } else if (name == "transfer-encoding") {
            head.hasBody = true;
        }
    }
    // HTTP/1.1 requires exactly one Host field.
    if (hosts > 1 || (head.minorVersion == 1 && hosts == 0))
        return bad(400);
    head.keepAlive = !closeAsked && (head.minorVersion == 1 || keepAliveAsked);
    return head;
}
