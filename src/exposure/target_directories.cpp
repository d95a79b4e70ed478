#include "exposure/target_directories.h"

#include "system/directories.h"
#include "system/layout.h"

#include <algorithm>

DirectoriesBeneath &TargetDirectories::beneath(const QByteArray &root)
{
    std::unique_ptr<DirectoriesBeneath> &tree = m_trees[root];
    if (!tree)
        tree = std::make_unique<DirectoriesBeneath>(root);
    return *tree;
}

namespace
{

/// True when one of the two paths lies within the other, or they are the same.
bool overlap(const QByteArray &one, const QByteArray &other)
{
    return liesBelow(one, other) || liesBelow(other, one);
}

} // namespace

bool TargetDirectories::overlapsATarget(const QByteArray &realPath, const QByteArray &targetDir)
{
    static const QByteArray appsRoot(kApplicationsRoot);
    if (m_realTargets.empty()) {
        for (const LinkRule &rule : kLinkPlan)
            if (rule.targetDir)
                m_realTargets.push_back(realPathOr(rule.targetDir));
        m_appsRootMeetsATarget =
            std::any_of(m_realTargets.begin(), m_realTargets.end(),
                        [](const QByteArray &target) { return overlap(appsRoot, target); });
    }
    OwnTarget &own = m_realOwnTargets[targetDir];
    if (own.realPath.isEmpty()) {
        own.realPath = realPathOr(targetDir);
        own.meetsAppsRoot = m_appsRootMeetsATarget || overlap(appsRoot, own.realPath);
    }
    // Strictly below the applications root, as nearly every source is, a path meets only what
    // meets the root: whatever lies above it is the root, above the root or between the two.
    if (!own.meetsAppsRoot && realPath.size() > appsRoot.size() && liesBelow(realPath, appsRoot))
        return false;
    return overlap(realPath, own.realPath) ||
           std::any_of(m_realTargets.begin(), m_realTargets.end(),
                       [&realPath](const QByteArray &target) { return overlap(realPath, target); });
}
