#include "exposure/link_plan.h"

#include "exposure/tree_mirror.h"
#include "system/host_triplet.h"
#include "system/layout.h"
#include "system/tree_walk.h"
#include "system/unique_fd.h"

#include <QDir>
#include <QSet>
#include <fcntl.h>

namespace
{

/// The first component of `rule`'s source.
QByteArray topOf(const LinkRule &rule)
{
    const QByteArray source(rule.sourceSubPath);
    const auto slash = source.indexOf('/');
    return slash < 0 ? source : source.left(slash);
}

/// The first component of each rule's source that `entriesDir` holds; every one of them when it
/// cannot be listed, so that nothing is passed over for want of a listing.
QSet<QByteArray> sourcesThere(const QString &entriesDir)
{
    static const QSet<QByteArray> all = [] {
        QSet<QByteArray> tops;
        for (const LinkRule &rule : kLinkPlan)
            tops.insert(topOf(rule));
        return tops;
    }();
    const UniqueFd fd(
        ::open(QFile::encodeName(entriesDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QSet<QByteArray> there;
    if (!fd.valid() || !listEntries(fd.get(), [&](const char *name, unsigned char) {
            if (all.contains(QByteArray(name)))
                there.insert(QByteArray(name));
            return true;
        }))
        return all;
    return there;
}

} // namespace

void exposeListing(const AppListing &listing, MirrorContext &context)
{
    const QString &entriesDir = listing.entriesDir;
    if (entriesDir.isEmpty())
        return;
    const bool autostart =
        context.autostartPermitted.contains(withTrailingSlash(entriesDir.toUtf8()));
    if (!autostart) // a permission withdrawn by an update: the links it granted go too
        context.withdrawals.push_back({QByteArray(kAutostartDir),
                                       entriesDir.toUtf8() + "/autostart",
                                       LinkRemoved::AutostartNotGranted});

    // One listing of the entries directory spares an open that fails for each sub-tree an
    // application does not ship, which is most of them.
    const QSet<QByteArray> there = sourcesThere(entriesDir);
    // The plugin rules come last; their directory is tested once, on reaching the first of them.
    bool pluginsTested = false;
    bool pluginsPresent = false;
    HostTriplet triplet;
    for (const LinkRule &rule : kLinkPlan) {
        if (rule.condition == LinkCondition::AutostartPermitted && !autostart)
            continue;
        if (!there.contains(topOf(rule)))
            continue;
        if (rule.condition == LinkCondition::PluginsPresent) {
            if (!pluginsTested) {
                pluginsTested = true;
                pluginsPresent = QDir(entriesDir + QStringLiteral("/plugins")).exists();
                if (pluginsPresent)
                    triplet = queryHostTriplet();
            }
            if (!pluginsPresent)
                continue;
        }
        mirrorTree(entriesDir + QLatin1Char('/') + QString::fromLatin1(rule.sourceSubPath),
                   QString::fromUtf8(targetDirOf(rule, triplet)), context);
    }
}
