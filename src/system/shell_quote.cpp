/*
 * Text whose every character passes an ASCII test is returned as is; any other is wrapped in
 * single quotes.
 */
#include "system/shell_quote.h"

#include <algorithm>
#include <cstring>

namespace
{

bool isShellLiteral(QChar c)
{
    const ushort u = c.unicode();
    // NUL must be refused here, as strchr below would match its own terminator.
    if (u == 0 || u > 0x7f)
        return false;
    const char ascii = static_cast<char>(u);
    return (ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z') ||
           (ascii >= '0' && ascii <= '9') || std::strchr("_@%+=:,./-", ascii) != nullptr;
}

} // namespace

QString shellQuoted(const QString &text)
{
    // all_of is true for empty text, which unquoted would vanish as a word.
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), isShellLiteral))
        return text;
    QString quoted = text;
    // Closes, escapes, reopens: it's ends up as 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
