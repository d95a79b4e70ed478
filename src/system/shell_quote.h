#pragma once

#include <QString>

/// `text` as one shell word: unchanged when it holds only characters the shell takes literally
/// (ASCII letters, digits and _@%+=:,./-), otherwise in single quotes, a quote inside as '\''.
QString shellQuoted(const QString &text);
