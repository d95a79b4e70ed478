#include "path_states.h"

#include "system_test_case.h"

#include <QPair>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// What Qt 5 and Qt 6 index their byte arrays and lists with.
using Index = decltype(QByteArray().size());

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

QByteArray realPath(const QByteArray &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.constData(), buffer) ? QByteArray(buffer) : QByteArray();
}

/// The names in `dir` and whether each is a directory (not followed), "." and ".." left out.
QList<QPair<QByteArray, bool>> entriesOf(const QByteArray &dir)
{
    QList<QPair<QByteArray, bool>> entries;
    DIR *stream = ::opendir(dir.constData());
    if (!stream)
        return entries;
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            entries.append({name, pathState(dir + '/' + name).type == 'd'});
    }
    ::closedir(stream);
    return entries;
}

/// Records `dir` and everything below it, never following a link below it.
void walkInto(const QByteArray &dir, PathStates &states)
{
    states.insert(dir, pathState(dir));
    for (const auto &entry : entriesOf(dir)) {
        if (entry.second)
            walkInto(dir + '/' + entry.first, states);
        else
            states.insert(dir + '/' + entry.first, pathState(dir + '/' + entry.first));
    }
}

/// Records `root` at its physical path, the directory it leads to and all below, and the
/// directories above both.
void recordTree(const QByteArray &root, PathStates &states)
{
    const QByteArray place = physicalPath(root);
    states.insert(place, pathState(place));
    const QByteArray real = realPath(root);
    for (const QByteArray &path : {place, real})
        for (QByteArray above = path.left(path.lastIndexOf('/')); !above.isEmpty();
             above = above.left(above.lastIndexOf('/')))
            states.insert(above, pathState(above));
    if (!real.isEmpty() && pathState(real).type == 'd')
        walkInto(real, states);
}

/// Every path below `upper`, an overlay's upper directory, as the system path it stands for.
void collectWritten(const QByteArray &upper, const QByteArray &system, QList<QByteArray> &paths)
{
    for (const auto &entry : entriesOf(upper)) {
        paths.append(system + '/' + entry.first);
        if (entry.second)
            collectWritten(upper + '/' + entry.first, system + '/' + entry.first, paths);
    }
}

} // namespace

bool PathState::sameContent(const PathState &other) const
{
    if (type != other.type || linkContent != other.linkContent)
        return false;
    if (type == 'd' || type == 0)
        return true;
    return inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}

bool PathState::untouched(const PathState &other) const
{
    return sameContent(other) && inode == other.inode && changedNs == other.changedNs;
}

QByteArray PathState::describe() const
{
    if (type == 0)
        return "nothing";
    QByteArray line(1, type);
    if (type == 'l')
        line += " -> " + linkContent;
    return line + " inode " + QByteArray::number(inode) + " size " + QByteArray::number(size) +
           " changed " + QByteArray::number(changedNs);
}

PathState pathState(const QByteArray &path)
{
    PathState state;
    struct stat status {
    };
    if (::lstat(path.constData(), &status) != 0)
        return state;
    state.type = S_ISDIR(status.st_mode)   ? 'd'
                 : S_ISREG(status.st_mode) ? 'f'
                 : S_ISLNK(status.st_mode) ? 'l'
                                           : 'o';
    if (state.type == 'l') {
        char buffer[PATH_MAX];
        const ssize_t size = ::readlink(path.constData(), buffer, sizeof buffer);
        state.linkContent = QByteArray(buffer, size < 0 ? 0 : int(size));
    }
    state.inode = status.st_ino;
    state.size = status.st_size;
    state.modifiedNs = nanoseconds(status.st_mtim);
    state.changedNs = nanoseconds(status.st_ctim);
    return state;
}

QByteArray physicalPath(const QByteArray &path)
{
    // Below a target or swept directory nothing is followed, by the run or by find: only the
    // directory itself is resolved, the longest that holds the path.
    QByteArray root;
    for (const QString &dir : expectedTargetDirectories() + expectedSweepDirectories())
        if (path.startsWith(dir.toUtf8() + '/') && dir.size() > root.size())
            root = dir.toUtf8();
    const QByteArray realRoot = root.isEmpty() ? QByteArray() : realPath(root);
    if (!realRoot.isEmpty())
        return realRoot + path.mid(root.size());
    // Elsewhere, and for such a directory itself, the longest leading directory that exists.
    for (auto slash = path.lastIndexOf('/'); slash > 0; slash = path.lastIndexOf('/', slash - 1)) {
        const QByteArray real = realPath(path.left(slash));
        if (!real.isEmpty())
            return (real == "/" ? QByteArray() : real) + path.mid(slash);
    }
    return path;
}

PathStates targetDirectoryStates()
{
    PathStates states;
    // The two swept directories that are no target lie below one.
    for (const QString &root : expectedTargetDirectories() + expectedSweepDirectories())
        recordTree(root.toUtf8(), states);
    return states;
}

PathStates writtenPathStates()
{
    const QByteArray scratch = qgetenv("ENTRYLINKER_SANDBOX");
    QList<QByteArray> paths;
    for (const char *dir : {"usr", "etc", "var"})
        collectWritten(scratch + '/' + dir + ".upper", QByteArray("/") + dir, paths);
    PathStates states;
    for (const QByteArray &path : paths)
        states.insert(path, pathState(path));
    return states;
}

QList<QByteArray> changedPaths(const PathStates &before, const PathStates &after)
{
    QSet<QByteArray> paths;
    for (auto it = before.begin(); it != before.end(); ++it)
        paths.insert(it.key());
    for (auto it = after.begin(); it != after.end(); ++it)
        paths.insert(it.key());
    QList<QByteArray> changed;
    for (const QByteArray &path : paths) {
        if (!before.value(path).sameContent(after.value(path)))
            changed.append(path);
    }
    std::sort(changed.begin(), changed.end());
    return changed;
}
