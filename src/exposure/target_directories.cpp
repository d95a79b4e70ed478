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

bool TargetDirectories::overlapsATarget(const QByteArray &realPath, const QByteArray &targetDir)
{
    if (m_realTargets.empty())
        for (const LinkRule &rule : kLinkPlan)
            if (rule.targetDir)
                m_realTargets.push_back(realPathOr(rule.targetDir));
    const auto overlaps = [&](const QByteArray &target) {
        return liesBelow(realPath, target) || liesBelow(target, realPath);
    };
    QByteArray &realTarget = m_realOwnTargets[targetDir];
    if (realTarget.isEmpty())
        realTarget = realPathOr(targetDir);
    return overlaps(realTarget) ||
           std::any_of(m_realTargets.begin(), m_realTargets.end(), overlaps);
}
