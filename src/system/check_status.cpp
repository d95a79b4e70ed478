/*
 * Turns a run's counts into one verdict and words it as a single status line; the line takes its
 * verdict from the same function, so the two cannot disagree.
 */
#include "system/check_status.h"

CheckStatus checkStatusOf(const RunCounts &counts)
{
    // The order ranks the verdicts: a failure outranks everything, and 3 changes with 1 attention
    // give Critical, not Warning.
    if (counts.failed())
        return CheckStatus::Unknown;
    if (counts.needsAttention())
        return CheckStatus::Critical;
    return counts.changed() ? CheckStatus::Warning : CheckStatus::Ok;
}

QString checkStatusLine(const RunCounts &counts)
{
    QString summary;
    // No default case: a status added to the enum needs its own case, or its summary stays empty.
    switch (checkStatusOf(counts)) {
    case CheckStatus::Ok:
        summary = QStringLiteral("OK - nothing to do");
        break;
    case CheckStatus::Warning:
        summary = QStringLiteral("WARNING - a run would change ") +
                  counted(counts.changes(), "place", "places");
        break;
    case CheckStatus::Critical:
        summary = QString::number(counts.attentions()) +
                  QLatin1String(counts.attentions() == 1 ? " needs attention" : " need attention");
        summary.prepend(QStringLiteral("CRITICAL - "));
        break;
    case CheckStatus::Unknown:
        // This wording holds only while failed() is the one way to Unknown above.
        summary = QStringLiteral("UNKNOWN - its lines could not be written");
        break;
    }
    // After the bar, the counts as performance data: a monitor can graph them.
    return QStringLiteral("ENTRYLINKER ") + summary +
           QStringLiteral(" | changes=%1 attention=%2")
               .arg(counts.changes())
               .arg(counts.attentions());
}

QString checkUnknownLine(const QString &why)
{
    // No bar or counts follow, as there are none to give here.
    return QStringLiteral("ENTRYLINKER UNKNOWN - ") + why;
}
