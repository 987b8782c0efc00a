/*
 * Implements the two conversions the header declares. PathFromBytes takes Qt's UTF-8 decoder when
 * its output holds no U+FFFD, and otherwise walks the bytes with sequenceLength, turning each byte
 * that starts no valid sequence into EscapeBase plus the byte. PathToBytes uses toUtf8 when the
 * text has no surrogate at all, and otherwise re-encodes unit by unit with appendUtf8, turning
 * escapes back into their bytes.
 */
#include "PathCodec.h"

namespace {

// Every byte below 0x80 is a whole sequence, so only bytes 0x80 and up are ever escaped, landing
// in U+DC80..U+DCFF.
constexpr char16_t EscapeBase = 0xDC00;

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at `p` (of `left` bytes), 0 when the
// byte there starts none: overlong forms, surrogates and code points past
// U+10FFFF are invalid.
int sequenceLength(const unsigned char *p, qsizetype left, char32_t &code)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        code = b;
        return 1;
    }
    int n;
    char32_t min;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        code = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        code = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        code = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if (!isContinuation(p[i]))
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below min 0x800, and is rejected as overlong; ED A0 80 gives 0xD800
    // and is rejected as a surrogate.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

QString decodeEscaping(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        char32_t code;
        const int n = sequenceLength(p + i, size - i, code);
        if (n == 0) {
            // Only the first byte is escaped and the scan resumes at the next, so C3 41 gives
            // U+DCC3 and then 'A'.
            out += QChar(char16_t(EscapeBase + p[i]));
            ++i;
            continue;
        }
        // Code points past U+FFFF take a surrogate pair, e.g. U+1F600 as D83D DE00.
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += n;
    }
    return out;
}

void appendUtf8(QByteArray &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

QString PathFromBytes(QByteArrayView bytes)
{
    // Qt's decoder is fast and marks every invalid sequence with U+FFFD;
    // only then (or for a real U+FFFD) is the text decoded byte by byte.
    // Qt drops a leading byte-order mark; a path keeps it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeEscaping(bytes);
    QString text = QString::fromUtf8(bytes);
    if (!text.contains(QChar::ReplacementCharacter))
        return text;
    return decodeEscaping(bytes);
}

QByteArray PathToBytes(QStringView path)
{
    bool surrogates = false;
    for (QChar c : path) {
        if (c.isSurrogate()) {
            surrogates = true;
            break;
        }
    }
    // With no surrogates there are neither escapes nor pairs, so Qt's encoder gives the same
    // bytes.
    if (!surrogates)
        return path.toUtf8();

    QByteArray out;
    // Three bytes per UTF-16 unit is the most needed: a pair of two units makes four bytes and an
    // escape makes one.
    out.reserve(path.size() * 3);
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = path[i].unicode();
        // Pairs are tested first because low surrogates overlap the escape range: D83D DC80 is one
        // character, not an escape.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, path[i + 1].unicode()));
            ++i;
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF) {
            out += char(u - EscapeBase);
        } else if (QChar::isSurrogate(u)) {
            appendUtf8(out, QChar::ReplacementCharacter); // cannot come from a path
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}
