#pragma once

#include "system_sandbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

/// The lines a run wrote on standard output, empty ones left out.
QStringList outputLines(const ProgramRun &run);

/// The lines of `lines` that begin with `word` and a blank, without it, sorted.
QStringList linesOf(const QStringList &lines, const QString &word);

/// The bytes of a name as a dry run prints it: \\, \n, \t and \xNN turned back into what they
/// stand for, everything else taken as UTF-8.
QByteArray printedPathBytes(const QString &printed);

/// A real run's failure lines, `link failed "P" => "T" -1` each followed by its reason, in the
/// dry run's words and order: "keep T: REASON" for another file there, "fail T -> P: REASON"
/// otherwise. A failure line without its reason right after it gives "<no reason> LINE".
QStringList failuresOfLog(const QStringList &log);

/// Bind-mounts `dir` (made if missing) read-only onto itself; true when it worked.
bool mountReadOnly(const QString &dir);
