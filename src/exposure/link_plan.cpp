#include "exposure/link_plan.h"

#include "exposure/tree_mirror.h"
#include "system/host_triplet.h"
#include "system/layout.h"
#include "system/tree_walk.h"
#include "system/unique_fd.h"

#include <QDir>
#include <bitset>
#include <cstring>
#include <fcntl.h>

namespace
{

/// The rules of the plan, as bits by their place in it.
using RuleSet = std::bitset<kLinkPlan.size()>;

/// True when `name` is the first component of `rule`'s source.
bool isTopOf(const LinkRule &rule, const char *name)
{
    const char *source = rule.sourceSubPath;
    if (source[0] != name[0])
        return false;
    const size_t length = std::strlen(name);
    return std::strncmp(source, name, length) == 0 &&
           (source[length] == '\0' || source[length] == '/');
}

/// The rules whose source's first component `entriesDir` holds; every rule when it cannot be
/// listed, so that nothing is passed over for want of a listing.
RuleSet rulesWithASource(const QString &entriesDir)
{
    const UniqueFd fd(
        ::open(QFile::encodeName(entriesDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RuleSet there;
    if (!fd.valid() || !listEntries(fd.get(), [&](const char *name, unsigned char) {
            for (size_t rule = 0; rule < kLinkPlan.size(); ++rule)
                if (isTopOf(kLinkPlan[rule], name))
                    there.set(rule);
            return true;
        }))
        return RuleSet().set();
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
    // A permission withdrawn by an update: the links it granted are not in the plan, and go.
    // One listing of the entries directory spares an open that fails for each sub-tree an
    // application does not ship, which is most of them.
    const RuleSet there = rulesWithASource(entriesDir);
    // The plugin rules come last; their directory is tested once, on reaching the first of them.
    bool pluginsTested = false;
    bool pluginsPresent = false;
    HostTriplet triplet;
    for (size_t index = 0; index < kLinkPlan.size(); ++index) {
        const LinkRule &rule = kLinkPlan[index];
        if (rule.condition == LinkCondition::AutostartPermitted && !autostart)
            continue;
        if (!there.test(index))
            continue;
        if (rule.condition == LinkCondition::PluginsPresent) {
            if (!pluginsTested) {
                pluginsTested = true;
                pluginsPresent = QDir(entriesDir + QStringLiteral("/plugins")).exists();
                if (pluginsPresent)
                    triplet = queryHostTriplet(context.report);
            }
            if (!pluginsPresent)
                continue;
        }
        mirrorTree(entriesDir + QLatin1Char('/') + QString::fromLatin1(rule.sourceSubPath),
                   QString::fromUtf8(targetDirOf(rule, triplet)), context);
    }
}
