#pragma once

#include <QByteArray>
#include <QString>

/// `path` as one line of text: backslashes, line breaks and tabs escaped as \\, \n and \t, and
/// every byte of a control character (C0 or C1) or of what is not valid UTF-8 as \xNN, so a name
/// can neither break, forge nor move a line, and two names never print the same.
QString printablePath(const QByteArray &path);
