// How a link takes a place that is not empty, without ever emptying it.
//
// The new link is made under a staging name beside the place and exchanged with what stands
// there in one renameat2(RENAME_EXCHANGE); the displaced entry is removed only if it is the very
// one judged, and whatever took the place meanwhile is put back. Both operations take the
// ownership rule as a predicate and ask it again of what they moved aside. Every call is relative
// to the directory's descriptor, so nothing below the fixed directories is followed. Before a
// replacement makes its staging name the place is noted in the run lock, so that a run killed
// between two calls leaves nothing the next run does not clear; the note goes again when the step
// is over. The trade-off: a replacement costs four calls where an unlink and a symlink would cost
// two, and replacements are rare.

#include "system/link_swap.h"

#include "system/directory_mark.h"
#include "system/run_lock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Another process may race for the place; a few rounds let both finish.
constexpr int kReplaceAttempts = 8;

// Stable across runs, so a run that died between staging and swapping leaves a name the next
// run reuses and so clears.
std::uint64_t fnv1a(const char *bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (; *bytes; ++bytes) {
        hash ^= static_cast<unsigned char>(*bytes);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool holdsContent(int dirFd, const char *name, const QByteArray &content)
{
    const PlaceLook look = lookAtLinkPlace(dirFd, name);
    return look.kind == PlaceKind::Link && look.content == content;
}

/// Renames `from` to `to` in `dirFd` unless `to` exists; 0, or the errno.
int renameNoReplace(int dirFd, const char *from, const char *to)
{
    return ::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

/// Swaps the entries `a` and `b` of `dirFd` in one step; 0, or the errno.
int exchange(int dirFd, const char *a, const char *b)
{
    return ::renameat2(dirFd, a, dirFd, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

/// Removes the entry `name` of `dirFd` (never a directory); 0, or the errno.
int unlinkEntry(int dirFd, const char *name)
{
    return ::unlinkat(dirFd, name, 0) == 0 ? 0 : errno;
}

bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The note of a place in the run lock for as long as its staging name may stand: written before
/// the name is made, dropped at the end of the step unless something is left under it.
class StagingNote
{
public:
    StagingNote(const LinkPlace &place, const char *staging)
        : m_dirFd(place.dirFd), m_staging(staging)
    {
        RunLock::notePlace(place.path.left(place.rootLength), place.path.mid(place.rootLength + 1));
    }
    ~StagingNote()
    {
        struct stat status {
        };
        RunLock::settleNote(!m_gone &&
                            ::fstatat(m_dirFd, m_staging, &status, AT_SYMLINK_NOFOLLOW) == 0);
    }
    StagingNote(const StagingNote &) = delete;
    StagingNote &operator=(const StagingNote &) = delete;

    /// Says that the step removed what stood under the staging name: no look is needed.
    void gone() { m_gone = true; }

private:
    int m_dirFd;
    const char *m_staging;
    bool m_gone = false;
};

/// Deals with what stands at `staging`, the staging name of `place`: removes it if `ours` holds
/// for it, otherwise returns it to the place, where it came from. Nothing else of this program
/// touches the staging name meanwhile: real runs hold the run lock. `putBack` tells which.
int disposeOf(const LinkPlace &place, const char *staging, const PlacePredicate &ours,
              bool &putBack)
{
    putBack = false;
    if (ours(place.dirFd, staging))
        return unlinkEntry(place.dirFd, staging);
    putBack = true;
    int error = 0;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        error = renameNoReplace(place.dirFd, staging, place.name);
        if (error != EEXIST)
            return error;
        // Most likely the new link took the place meanwhile: swap the two, then let that one go.
        error = exchange(place.dirFd, staging, place.name);
        if (error != 0)
            return error;
        if (ours(place.dirFd, staging))
            return unlinkEntry(place.dirFd, staging);
    }
    return error; // kept under the staging name: hidden, but not lost
}

} // namespace

QByteArray stagingNameFor(const char *name)
{
    char staging[40];
    std::snprintf(staging, sizeof staging, ".entrylinker-%016llx.new",
                  static_cast<unsigned long long>(fnv1a(name)));
    return QByteArray(staging);
}

bool isStagingName(const char *name)
{
    static constexpr char kPrefix[] = ".entrylinker-";
    static constexpr char kSuffix[] = ".new";
    constexpr std::size_t prefix = sizeof kPrefix - 1;
    constexpr std::size_t digits = 16;
    if (std::strncmp(name, kPrefix, prefix) != 0 ||
        std::strlen(name) != prefix + digits + sizeof kSuffix - 1 ||
        std::strcmp(name + prefix + digits, kSuffix) != 0)
        return false;
    return std::all_of(name + prefix, name + prefix + digits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Replacement replaceLinkPlace(const QByteArray &content, const LinkPlace &place,
                             const PlacePredicate &ours)
{
    // Nothing is staged where what stands could not be swapped away: it would stay.
    if (const int error = directoryForbids(place.dirFd, false))
        return {ReplaceResult::Failed, error};
    const QByteArray stagingName = stagingNameFor(place.name);
    const char *staging = stagingName.constData();
    StagingNote note(place, staging);
    int lastError = 0;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        // Another process may have put the same link in place.
        if (holdsContent(place.dirFd, place.name, content))
            return {ReplaceResult::Replaced, 0};
        struct stat judged {
        };
        if (::fstatat(place.dirFd, place.name, &judged, AT_SYMLINK_NOFOLLOW) == 0 &&
            !ours(place.dirFd, place.name))
            return {ReplaceResult::Kept, 0};
        if (::symlinkat(content.constData(), place.dirFd, staging) != 0) {
            lastError = errno;
            if (lastError != EEXIST)
                return {ReplaceResult::Failed, lastError};
            // Left by a run that died: the same link is used, anything else dealt with.
            if (!holdsContent(place.dirFd, staging, content)) {
                bool putBack = false;
                if (const int error = disposeOf(place, staging, ours, putBack))
                    return {ReplaceResult::Failed, error};
                continue;
            }
        }
        // Marked before it is seen at the place: a link of the program's there always is.
        markOwnLink(place.dirFd, staging);
        const int swapError = exchange(place.dirFd, staging, place.name);
        if (swapError == 0) {
            // What stood at the place now has the staging name. The very entry judged above goes
            // at once; anything that took its place meanwhile is looked at afresh.
            struct stat swapped {
            };
            if (::fstatat(place.dirFd, staging, &swapped, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameEntry(swapped, judged) && S_ISLNK(swapped.st_mode)) {
                if (const int error = unlinkEntry(place.dirFd, staging))
                    return {ReplaceResult::Failed, error};
                note.gone();
                return {ReplaceResult::Replaced, 0};
            }
            bool putBack = false;
            if (const int error = disposeOf(place, staging, ours, putBack))
                return {ReplaceResult::Failed, error};
            return {putBack ? ReplaceResult::Kept : ReplaceResult::Replaced, 0};
        }
        // The place emptied meanwhile: the link simply moves in.
        if (swapError == ENOENT && renameNoReplace(place.dirFd, staging, place.name) == 0)
            return {ReplaceResult::Replaced, 0};
        if (holdsContent(place.dirFd, staging, content))
            (void)unlinkEntry(place.dirFd, staging); // our own new link; the note clears it else
        if (swapError != ENOENT)
            return {ReplaceResult::Failed, swapError};
        lastError = swapError;
    }
    if (holdsContent(place.dirFd, place.name, content))
        return {ReplaceResult::Replaced, 0};
    return {ReplaceResult::Failed, lastError};
}

Removal removeLinkIfStill(const LinkPlace &place, const PlacePredicate &ours)
{
    // Moved aside first, so that what is removed is what was looked at, whatever else happens to
    // the place meanwhile.
    // An append-only or immutable directory refuses the rename with EPERM: nothing is staged.
    // Not noted in the run lock, unlike a replacement: what is moved aside was judged the
    // program's own a moment before, so a kill leaves one of its own links under the staging
    // name, which the next run's clearing walk takes as it takes any leftover. Only a race lost
    // at the very moment of a kill could leave another's entry there, and that walk keeps it and
    // tells it. Two writes to the lock per link were half of what a theme's removal cost.
    const QByteArray staging = stagingNameFor(place.name);
    int error = renameNoReplace(place.dirFd, place.name, staging.constData());
    if (error == EEXIST) { // left by a run that died
        const Removal settled = settleStagingName(place, ours);
        if (settled.end == RemovalEnd::Failed)
            return {RemovalEnd::LeftoverInTheWay, settled.error};
        error = renameNoReplace(place.dirFd, place.name, staging.constData());
        if (error == EEXIST)
            return {RemovalEnd::LeftoverInTheWay, error};
    }
    if (error == ENOENT)
        return {RemovalEnd::NothingThere};
    if (error != 0)
        return {RemovalEnd::Failed, error};
    bool putBack = false;
    error = disposeOf(place, staging.constData(), ours, putBack);
    if (error != 0)
        return {RemovalEnd::Failed, error};
    if (putBack)
        return {RemovalEnd::NotOurs};
    return {RemovalEnd::Gone};
}

Removal settleStagingName(const LinkPlace &place, const PlacePredicate &ours)
{
    const QByteArray staging = stagingNameFor(place.name);
    struct stat status {
    };
    if (::fstatat(place.dirFd, staging.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        return {error == ENOENT ? RemovalEnd::NothingThere : RemovalEnd::Failed, error};
    }
    bool putBack = false;
    if (const int error = disposeOf(place, staging.constData(), ours, putBack))
        return {RemovalEnd::Failed, error};
    return {putBack ? RemovalEnd::NotOurs : RemovalEnd::Gone};
}
