// Names as the operator reads them, one line each. Valid UTF-8 text stays as it is, so that
// names in any script read naturally; everything else is shown by its bytes, which costs a longer
// line for an odd name but lets no name break, forge or move a line, and no two print alike.

#include "system/printable_path.h"

#include "system/directories.h"

#include <cstdio>

namespace
{

/// The length of the valid UTF-8 sequence at `at` that is no control character (C1 controls
/// move a terminal's cursor as C0 ones do), or 0.
PathIndex printableSequence(const QByteArray &bytes, PathIndex at)
{
    const auto byte = [&](PathIndex i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char lead = byte(at);
    PathIndex length;
    char32_t code;
    if (lead < 0x80)
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (PathIndex i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0u) != 0x80u)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    if (overlong || surrogate || code > 0x10ffff || (code >= 0x80 && code <= 0x9f))
        return 0;
    return length;
}

} // namespace

QString printablePath(const QByteArray &path)
{
    QByteArray shown;
    shown.reserve(path.size());
    for (PathIndex at = 0; at < path.size();) {
        const char c = path.at(at);
        if (c == '\\') {
            shown.append("\\\\");
        } else if (c == '\n') {
            shown.append("\\n");
        } else if (c == '\t') {
            shown.append("\\t");
        } else if (const PathIndex length = printableSequence(path, at)) {
            shown.append(path.constData() + at, length);
            at += length;
            continue;
        } else {
            // Not text, or a control: its bytes, so that two names never print the same.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown.append(escaped);
        }
        ++at;
    }
    return QString::fromUtf8(shown);
}
