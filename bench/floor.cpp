// The least a linker can do for the same job: reads /opt/apps/*/info in name order ignoring case
// and mirrors each application's fifteen sub-trees into the system directories by the same rules
// as entrylinker, with as few system calls as the rules allow. It runs no outside program (the
// triplet comes as its only argument), and it parses only the `info` form that bench/generate
// writes. The benchmark measures every linker against it.
//
//   floor TRIPLET
//
// Per file it costs one stat (only what root alone can change is linked) and one readlink (the
// skip test) plus what a missing or wrong link needs; in a directory it created itself it skips
// the test, since that directory was empty. A link of the source tree is linked on the promise the
// program makes for it, at the least it costs there: a stat of the link itself (root's), a
// readlink, a content of the plain form ("../" no higher than the tree's top, then at most eight
// names, none hidden) and one stat per name after the climb, from the link's own directory and
// following nothing (directories and then a regular file, each root's alone), so that what the
// kernel resolves is what was looked at; then the skip test as for a file. One the look cannot
// vouch for costs, when root's, a stat that follows it more, to find a link to a directory; a file
// behind it is not linked. A link it makes carries the mark, set as the program sets it (lsetxattr
// through /proc/self/fd), and its path goes into the run's plan, a table of hashes. A directory of
// the source costs an open, an fstat, two getdents64 and a close; one of the target is opened once
// (up to a bound, as the program keeps its own), without following a link, and made where it is
// missing, and every link call is relative to it. A link to a directory (an alias, as icon themes
// hold) is not followed: its content is read and its owner looked at, and once the walk of its tree
// is over it is resolved, one name at a time, over what the walk entered; one that stays below the
// tree's top, names nothing hidden and ends at a directory the walk entered, or at another such
// alias, is placed with its own relative content, marked and in the plan like any link, so that it
// leads to that directory's links on the target side (a link already right costs a readlink). After
// linking, every target tree is walked once: a link the plan holds costs a lookup, any other is
// read and goes when it is a marked link into /opt/apps or a marked alias: moved aside, read again,
// unlinked, the least a removal costs that loses nothing put at the place meanwhile.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

const char kAppsRoot[] = "/opt/apps";

// A directory of the target side, opened once and kept for the run as the program keeps its own
// (up to a bound): links are tested, made and replaced relative to it, since a confined linker
// follows no link below a target directory, and a call relative to a descriptor costs less than
// one by path.
struct TargetDir {
    TargetDir *parent = nullptr;
    std::string path;                                               // absolute, clean
    std::string name;                                               // in the parent
    int fd = -1;                                                    // when open
    enum State { Unknown, Present, Fresh, Failed } state = Unknown; // Fresh: made now, so empty
    unsigned walkedBy = 0; // the source tree, by number, whose walk entered this directory
    int depth = 0;         // below the top of its tree
    std::unordered_map<std::string, std::unique_ptr<TargetDir>> children;
    TargetDir *older = nullptr; // the open ones, by their last use
    TargetDir *newer = nullptr;
};

const char kMark[] = "trusted.entrylinker";

// Every place linking decided this run, whatever became of it, as hashes of the link paths; once
// linking is over, spread into an open-addressed table at most half full, so that the clearing
// walk's lookup of a link costs one probe or two however large the run (a binary search over
// the sorted hashes misses the cache at every step once they outgrow it). 0 marks a free slot;
// a hash of 0 is kept apart.
std::vector<std::uint64_t> plan;
std::vector<std::uint64_t> planTable;
bool planHoldsZero = false;

// A link to a directory of the source tree being walked, placed once the walk knows where it
// leads: at `name` of `dir`, with its own content.
struct Alias {
    TargetDir *dir;
    std::string name;
    std::string content;
    std::string source; // its path in the source, for the failure line
};

// The source tree being walked, by number, its aliases, and where each is on the target side.
unsigned treeNumber = 0;
std::vector<Alias> aliases;
std::unordered_map<std::string, size_t> aliasAt;
constexpr int kMostLinksFollowed = 40;

std::uint64_t hashOf(std::string_view path)
{
    return std::hash<std::string_view>()(path);
}

void spreadPlan()
{
    size_t size = 2;
    while (size < 2 * plan.size())
        size *= 2;
    planTable.assign(size, 0);
    for (const std::uint64_t hash : plan) {
        if (hash == 0) {
            planHoldsZero = true;
            continue;
        }
        size_t at = hash & (size - 1);
        while (planTable[at] != 0 && planTable[at] != hash)
            at = (at + 1) & (size - 1);
        planTable[at] = hash;
    }
    std::vector<std::uint64_t>().swap(plan);
}

bool planHolds(std::string_view path)
{
    const std::uint64_t hash = hashOf(path);
    if (hash == 0)
        return planHoldsZero;
    const size_t mask = planTable.size() - 1;
    for (size_t at = hash & mask; planTable[at] != 0; at = (at + 1) & mask)
        if (planTable[at] == hash)
            return true;
    return false;
}

// The link `name` of `dirFd` as a path that resolves the directory through /proc, not the link.
std::string throughProc(int dirFd, const char *name)
{
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

// The target trees, by their roots, and how many descriptors they hold, from the one used least
// recently to the last one used.
std::unordered_map<std::string, std::unique_ptr<TargetDir>> targetRoots;
int openTargets = 0;
constexpr int kOpenBound = 512;
TargetDir *leastUsed = nullptr;
TargetDir *lastUsed = nullptr;

void dropFromUse(TargetDir &dir)
{
    (dir.older ? dir.older->newer : leastUsed) = dir.newer;
    (dir.newer ? dir.newer->older : lastUsed) = dir.older;
    dir.older = dir.newer = nullptr;
}

void markUsed(TargetDir &dir)
{
    if (&dir == lastUsed)
        return;
    if (dir.older || dir.newer || &dir == leastUsed)
        dropFromUse(dir);
    dir.older = lastUsed;
    (lastUsed ? lastUsed->newer : leastUsed) = &dir;
    lastUsed = &dir;
}

// Once the bound is reached, closes the half used least recently but those on the way to `keep`,
// as the program does: the directories every application meets stay open, and the list of the
// open ones is all that is looked at, however many directories the run has met.
void pruneTargets(const TargetDir &keep)
{
    if (openTargets < kOpenBound)
        return;
    for (TargetDir *dir = leastUsed; dir && openTargets > kOpenBound / 2;) {
        TargetDir *next = dir->newer;
        bool onTheWay = false;
        for (const TargetDir *up = &keep; up && !onTheWay; up = up->parent)
            onTheWay = up == dir;
        if (!onTheWay) {
            close(dir->fd);
            dir->fd = -1;
            --openTargets;
            dropFromUse(*dir);
        }
        dir = next;
    }
}

// Opens `dir` (a root by its path, anything below without following a link); false when it is
// not there or cannot be opened.
bool openTarget(TargetDir &dir)
{
    if (dir.fd >= 0) {
        markUsed(dir);
        return true;
    }
    if (dir.parent && !openTarget(*dir.parent))
        return false;
    pruneTargets(dir);
    dir.fd = dir.parent ? openat(dir.parent->fd, dir.name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                        : open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0)
        return false;
    ++openTargets;
    markUsed(dir);
    if (dir.state == TargetDir::Unknown)
        dir.state = TargetDir::Present;
    return true;
}

TargetDir &targetRoot(const std::string &path)
{
    std::unique_ptr<TargetDir> &root = targetRoots[path];
    if (!root) {
        root = std::make_unique<TargetDir>();
        root->path = path;
    }
    return *root;
}

TargetDir &targetChild(TargetDir &parent, const char *name)
{
    std::unique_ptr<TargetDir> &child = parent.children[name];
    if (!child) {
        child = std::make_unique<TargetDir>();
        child->parent = &parent;
        child->path = parent.path + "/" + name;
        child->name = name;
        child->depth = parent.depth + 1;
    }
    return *child;
}

// True for a directory below one made now that has not been made itself: it is not there.
bool knownMissing(const TargetDir &dir)
{
    return dir.state == TargetDir::Unknown && dir.parent && dir.parent->state == TargetDir::Fresh;
}

// Opens the directory, making it and its missing ancestors the first time a link needs it
// missing; a directory made for links carries a mark, so that it can go once it is empty again.
bool makeTarget(TargetDir &dir)
{
    if (dir.state == TargetDir::Failed)
        return false;
    if (!knownMissing(dir) && openTarget(dir))
        return true;
    bool made = false;
    if (!dir.parent) {
        // Those made on the way carry the mark too, as the program's do.
        for (size_t slash = dir.path.find('/', 1); slash != std::string::npos;
             slash = dir.path.find('/', slash + 1)) {
            const std::string above = dir.path.substr(0, slash);
            if (mkdir(above.c_str(), 0777) == 0)
                setxattr(above.c_str(), kMark, "1", 1, 0);
        }
        made = mkdir(dir.path.c_str(), 0777) == 0;
    } else {
        if (!makeTarget(*dir.parent))
            return false;
        made = mkdirat(dir.parent->fd, dir.name.c_str(), 0777) == 0;
    }
    if ((!made && errno != EEXIST) || !openTarget(dir)) {
        dir.state = TargetDir::Failed;
        return false;
    }
    if (made) {
        fsetxattr(dir.fd, kMark, "1", 1, 0);
        dir.state = TargetDir::Fresh;
    }
    return true;
}

// Collapses "//", drops "." and applies ".." the way a clean path is formed.
std::string cleanPath(const std::string &path)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(from, slash - from);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = slash + 1;
    }
    std::string clean;
    for (const std::string &part : parts)
        clean += "/" + part;
    return clean.empty() ? std::string("/") : clean;
}

// Only root may change it: owned by root, writable by neither others nor a group but root's.
bool onlyRootCanChange(const struct stat &info)
{
    return info.st_uid == 0 && !(info.st_mode & S_IWOTH) &&
           (!(info.st_mode & S_IWGRP) || info.st_gid == 0);
}

// The subdirectory `name` of `dirFd`, opened without following a link, when root alone can change
// it; -1 otherwise.
int openTrustedDirectory(int dirFd, const char *name)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !onlyRootCanChange(info))) {
        close(fd);
        return -1;
    }
    return fd;
}

bool linkPointsAt(const TargetDir &dir, const char *content, const std::string &source)
{
    if (source == content)
        return true;
    if (content[0] == '/')
        return cleanPath(content) == source;
    return cleanPath(dir.path + "/" + content) == source;
}

void visit(int sourceFd, const char *name, unsigned char type, std::string &source,
           TargetDir &target);

void logFailure(const std::string &source, const std::string &link)
{
    fprintf(stderr, "link failed \"%s\" => \"%s\" -1\n", source.c_str(), link.c_str());
}

// Places the link `name` of `dir` holding `content`, which stands for the source entry `source`.
// One already there is right when it leads to `source` or, for a link kept `asWritten`, when it
// holds the very bytes of `content`.
void placeLink(TargetDir &dir, const char *name, const std::string &content,
               const std::string &source, bool asWritten)
{
    const std::string link = dir.path + "/" + name;
    plan.push_back(hashOf(link));
    // A directory that is not there, or was made now, holds nothing: the link goes in at once.
    if (dir.state != TargetDir::Fresh && !knownMissing(dir) && openTarget(dir)) {
        char there[4096];
        const ssize_t length = readlinkat(dir.fd, name, there, sizeof there - 1);
        if (length >= 0) {
            there[length] = '\0';
            if (asWritten ? content == there : linkPointsAt(dir, there, source))
                return;
        }
        if (length >= 0 || errno != ENOENT)
            unlinkat(dir.fd, name, 0);
    }
    if (makeTarget(dir) && symlinkat(content.c_str(), dir.fd, name) == 0) {
        lsetxattr(throughProc(dir.fd, name).c_str(), kMark, "1", 1, 0);
        return;
    }
    logFailure(source, link);
}

// Lists one directory with getdents64 into a buffer of its own: no fstat or fcntl as opendir
// would add, and the descriptor stays usable for openat while the children are walked.
void walk(int sourceFd, std::string &source, TargetDir &target)
{
    target.walkedBy = treeNumber;
    char buffer[32768];
    for (;;) {
        const ssize_t filled = getdents64(sourceFd, buffer, sizeof buffer);
        if (filled <= 0)
            break;
        for (ssize_t at = 0; at < filled;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            visit(sourceFd, entry->d_name, entry->d_type, source, target);
        }
    }
    close(sourceFd);
}

// A link to a directory, its content read (relative) and its owner looked at (root; a link's mode
// means nothing) by the look at its way: noted, to be judged after the walk.
void noteAlias(const char *name, const char *content, ssize_t size, const struct stat &link,
               const std::string &source, TargetDir &target)
{
    if (size <= 0 || content[0] == '/' || link.st_uid != 0)
        return;
    aliasAt.emplace(target.path + "/" + name, aliases.size());
    aliases.push_back({&target, name, std::string(content, size_t(size)), source});
}

// Where `alias` leads, resolved one name at a time from its own directory over what the walk of
// its tree met: the directory it ends at, or null when the way climbs above the tree's top `top`,
// names something hidden, or meets anything but a directory the walk entered (so root's alone)
// or another noted alias.
const TargetDir *aliasEnd(const Alias &alias, const TargetDir &top)
{
    std::vector<std::string_view> pending; // the next name last
    const auto push = [&pending](std::string_view content) {
        const size_t first = pending.size();
        for (size_t from = 0; from <= content.size();) {
            const size_t slash = std::min(content.find('/', from), content.size());
            if (slash > from)
                pending.push_back(content.substr(from, slash - from));
            from = slash + 1;
        }
        std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
    };
    push(alias.content);
    const TargetDir *at = alias.dir;
    int followed = 0;
    while (!pending.empty()) {
        const std::string name(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            if (at == &top)
                return nullptr;
            at = at->parent;
            continue;
        }
        if (name[0] == '.')
            return nullptr;
        const auto child = at->children.find(name);
        if (child != at->children.end() && child->second->walkedBy == treeNumber) {
            at = child->second.get();
            continue;
        }
        const auto next = aliasAt.find(at->path + "/" + name);
        if (next == aliasAt.end() || ++followed > kMostLinksFollowed)
            return nullptr;
        push(aliases[next->second].content);
    }
    return at;
}

// After the walk of the tree at `top`: each alias that ends at a directory the walk entered,
// below the top and not on its own way up (a loop), is placed with its own content, so that it
// resolves among the links on the target side as it does in the source.
void placeAliases(const TargetDir &top)
{
    for (Alias &alias : aliases) {
        const TargetDir *end = aliasEnd(alias, top);
        bool loops = false;
        for (const TargetDir *up = alias.dir; up && end && !loops; up = up->parent)
            loops = up == end;
        if (end && !loops)
            placeLink(*alias.dir, alias.name.c_str(), alias.content, alias.source, true);
    }
}

// How many "../" begin the link content `content` when it is of the plain form: those, climbing
// no higher than `depth` levels, then at least one name and at most kMostNamesLookedAt, none empty
// or hidden; -1 otherwise. `names` is set to how many names follow the climb.
constexpr int kMostNamesLookedAt = 8;

int plainClimb(const char *content, ssize_t size, int depth, int &names)
{
    const char *at = content;
    const char *const end = content + size;
    int climb = 0;
    while (end - at >= 3 && at[0] == '.' && at[1] == '.' && at[2] == '/') {
        at += 3;
        ++climb;
    }
    if (climb > depth)
        return -1;
    names = 0;
    for (;;) {
        const auto *slash = static_cast<const char *>(memchr(at, '/', size_t(end - at)));
        const char *const nameEnd = slash ? slash : end;
        if (nameEnd == at || at[0] == '.' || ++names > kMostNamesLookedAt)
            return -1; // empty, hidden (".." too), or more than the look is worth
        if (!slash)
            return climb;
        at = slash + 1;
    }
}

// What the look at a source link's way found.
enum class LinkWay { TrustedFile, Directory, Unknown };

// Looks at the link `name` of `sourceFd` (at `depth` below its tree's top) as the program's
// shortcut does, with one fstatat that follows nothing for the link and for each name of its
// content after the climb, each resolved from the link's own directory. TrustedFile: a link of
// root's whose content is of the plain form and whose names are directories and then a regular
// file, each only root's to change, so what the kernel resolves is what was looked at.
// Directory: all that but for a directory at the end. `content` and `link` keep what was read.
LinkWay lookAtLinkWay(int sourceFd, const char *name, int depth, char (&content)[4096],
                      ssize_t &size, struct stat &link)
{
    size = -1;
    if (fstatat(sourceFd, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
        return LinkWay::Unknown;
    size = readlinkat(sourceFd, name, content, sizeof content - 1);
    if (size <= 0 || size >= ssize_t(sizeof content - 1) || link.st_uid != 0)
        return LinkWay::Unknown;
    content[size] = '\0';
    int names = 0;
    const int climb = plainClimb(content, size, depth, names);
    if (climb < 0)
        return LinkWay::Unknown;
    char way[4096];
    memcpy(way, content, size_t(size) + 1);
    char *part = way + 3 * climb;
    for (int looked = 1;; ++looked) {
        char *slash = strchr(part, '/');
        if (slash)
            *slash = '\0';
        struct stat info;
        if (fstatat(sourceFd, way, &info, AT_SYMLINK_NOFOLLOW) != 0 || !onlyRootCanChange(info))
            return LinkWay::Unknown;
        if (looked == names)
            return S_ISREG(info.st_mode)   ? LinkWay::TrustedFile
                   : S_ISDIR(info.st_mode) ? LinkWay::Directory
                                           : LinkWay::Unknown;
        if (!S_ISDIR(info.st_mode))
            return LinkWay::Unknown;
        *slash = '/';
        part = slash + 1;
    }
}

// A link met by the walk (listed as one, not looked at yet): linked when the look at its way
// vouches for the file it leads to; a link to a directory is noted as an alias. Where the look
// cannot tell, a stat that follows the link finds a directory to note; a file the look does not
// vouch for is left out (the generated trees hold none the program links).
void visitLink(int sourceFd, const char *name, const std::string &source, TargetDir &target)
{
    char content[4096];
    ssize_t size = -1;
    struct stat link;
    switch (lookAtLinkWay(sourceFd, name, target.depth, content, size, link)) {
    case LinkWay::TrustedFile:
        placeLink(target, name, source, source, false);
        return;
    case LinkWay::Directory:
        noteAlias(name, content, size, link, source, target); // not followed: judged after the walk
        return;
    case LinkWay::Unknown:
        break;
    }
    struct stat info;
    if (size > 0 && link.st_uid == 0 && fstatat(sourceFd, name, &info, 0) == 0 &&
        S_ISDIR(info.st_mode))
        noteAlias(name, content, size, link, source, target);
}

void visit(int sourceFd, const char *name, unsigned char type, std::string &source,
           TargetDir &target)
{
    if (name[0] == '.')
        return;
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (fstatat(sourceFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
                                       : DT_UNKNOWN;
    }
    const size_t length = source.size();
    source += '/';
    source += name;
    if (type == DT_DIR) {
        const int childFd = openTrustedDirectory(sourceFd, name);
        if (childFd >= 0)
            walk(childFd, source, targetChild(target, name));
    } else if (type == DT_REG) {
        if (fstatat(sourceFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && onlyRootCanChange(info))
            placeLink(target, name, source, source, false);
    } else if (type == DT_LNK) {
        visitLink(sourceFd, name, source, target);
    }
    source.resize(length);
}

// A source tree `name` of the entries directory `entriesFd` (at `entries`, with its "/"): its top
// is opened without following a link and, like every directory below it, linked from only when
// root alone can change it.
void mirrorTree(int entriesFd, const std::string &entries, const char *name,
                const std::string &targetDir)
{
    const int sourceFd = openTrustedDirectory(entriesFd, name);
    if (sourceFd < 0)
        return;
    std::string source = entries + name;
    ++treeNumber;
    aliases.clear();
    aliasAt.clear();
    TargetDir &top = targetRoot(targetDir);
    walk(sourceFd, source, top);
    placeAliases(top);
}

// After linking: below a target directory, removes every marked link into /opt/apps that the
// plan does not hold (only those are read), then every marked directory that is empty, deepest
// first, on what getdents gives (the mark is read only of an empty one). Returns how many entries
// are left in `fd`, which stays open: an empty one's mark is read through it.
// Removes the link `name` of `fd`, read as `content`, as a linker that loses nothing to a race
// must: moved aside under a fixed hidden name, read again there, and only then unlinked; put back
// when it changed meanwhile.
bool removeIfStill(int fd, const char *name, const char *content, size_t length)
{
    static const char kAside[] = ".floor-aside";
    if (renameat2(fd, name, fd, kAside, RENAME_NOREPLACE) != 0)
        return false;
    char again[4096];
    const ssize_t read = readlinkat(fd, kAside, again, sizeof again);
    if (read == ssize_t(length) && memcmp(again, content, length) == 0 &&
        unlinkat(fd, kAside, 0) == 0)
        return true;
    (void)renameat2(fd, kAside, fd, name, RENAME_NOREPLACE);
    return false;
}

int tidy(int fd, const std::string &path)
{
    char buffer[32768];
    int left = 0;
    std::string child;
    for (;;) {
        const ssize_t filled = getdents64(fd, buffer, sizeof buffer);
        if (filled <= 0)
            break;
        for (ssize_t at = 0; at < filled;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            ++left;
            child.assign(path).append("/").append(name);
            if (entry->d_type == DT_DIR) {
                const int childFd =
                    openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childFd < 0)
                    continue;
                if (tidy(childFd, child) == 0 && fgetxattr(childFd, kMark, nullptr, 0) >= 0 &&
                    unlinkat(fd, name, AT_REMOVEDIR) == 0)
                    --left;
                close(childFd);
            } else if (entry->d_type == DT_LNK && !planHolds(child)) {
                char content[4096];
                const ssize_t length = readlinkat(fd, name, content, sizeof content - 1);
                // An alias's content is relative; a package's absolute links are not read further.
                if (length > 0 && (content[0] != '/' || strncmp(content, "/opt/apps/", 10) == 0) &&
                    lgetxattr(throughProc(fd, name).c_str(), kMark, nullptr, 0) >= 0 &&
                    removeIfStill(fd, name, content, size_t(length)))
                    --left;
            }
        }
    }
    return left;
}

// Reads what bench/generate writes: {"appid": "ID", "permissions": {"autostart": BOOL}}.
bool readInfo(int appsFd, const char *dirName, std::string &appId, bool &autostart)
{
    // The application's directory and its info, each only if root alone can change it; the info
    // opened without following a link, and read only if it is a regular file.
    const int dirFd = openTrustedDirectory(appsFd, dirName);
    if (dirFd < 0)
        return false;
    const int fd = openat(dirFd, "info", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close(dirFd);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !onlyRootCanChange(info)) {
        close(fd);
        return false;
    }
    char text[65536];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return false;
    text[length] = '\0';
    appId.clear();
    autostart = false;
    if (const char *key = strstr(text, "\"appid\"")) {
        const char *open = strchr(key + 7, '"');
        const char *close = open ? strchr(open + 1, '"') : nullptr;
        if (close)
            appId.assign(open + 1, static_cast<size_t>(close - open - 1));
    }
    if (const char *permissions = strstr(text, "\"permissions\""))
        if (const char *key = strstr(permissions, "\"autostart\"")) {
            const char *value = key + 11;
            while (*value == ' ' || *value == ':')
                ++value;
            autostart = strncmp(value, "true", 4) == 0;
        }
    return true;
}

std::vector<std::string> listApps(int appsFd)
{
    std::vector<std::string> names;
    DIR *listing = fdopendir(dup(appsFd));
    if (!listing)
        return names;
    while (const dirent *entry = readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info;
        if (entry->d_type == DT_DIR ||
            ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
             fstatat(appsFd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode)))
            names.emplace_back(entry->d_name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string triplet = argc > 1 ? argv[1] : "";
    const int appsFd = open(kAppsRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (appsFd < 0)
        return 0;
    static const struct {
        const char *source;
        const char *target;
    } kAlways[] = {
        {"applications", "/usr/share/applications"},
        {"icons", "/usr/share/icons"},
        {"mime", "/usr/share/mime"},
        {"glib-2.0", "/usr/share/glib-2.0"},
        {"services", "/usr/share/dbus-1/services"},
        {"GConf", "/usr/share/GConf"},
        {"help", "/usr/share/help"},
        {"locale", "/usr/share/locale"},
        {"fcitx", "/usr/share/fcitx"},
        {"polkit", "/usr/share/polkit-1"},
        {"fonts/conf", "/etc/fonts/conf.d"},
        {"fonts/files", "/usr/share/fonts"},
    };
    std::string appId;
    bool autostart = false;
    for (const std::string &name : listApps(appsFd)) {
        if (!readInfo(appsFd, name.c_str(), appId, autostart))
            continue;
        if (appId.empty() || appId == "." || appId == ".." || appId.find('/') != std::string::npos)
            continue;
        // The way to the entries, each step root's alone, as to the info.
        const int appFd = openTrustedDirectory(appsFd, appId.c_str());
        if (appFd < 0)
            continue;
        const int entriesFd = openTrustedDirectory(appFd, "entries");
        close(appFd);
        if (entriesFd < 0)
            continue;
        const std::string entries = std::string(kAppsRoot) + "/" + appId + "/entries/";
        if (autostart)
            mirrorTree(entriesFd, entries, "autostart", "/etc/xdg/autostart");
        for (const auto &rule : kAlways)
            mirrorTree(entriesFd, entries, rule.source, rule.target);
        const int pluginsFd = openTrustedDirectory(entriesFd, "plugins");
        if (pluginsFd >= 0) {
            mirrorTree(pluginsFd, entries + "plugins/", "fcitx", "/usr/lib/" + triplet + "/fcitx");
            mirrorTree(pluginsFd, entries + "plugins/", "browser", "/usr/lib/mozilla/plugins");
            close(pluginsFd);
        }
        close(entriesFd);
    }
    close(appsFd);
    spreadPlan();
    static const char *const kTargets[] = {
        "/etc/xdg/autostart", "/usr/share/applications", "/usr/share/icons",
        "/usr/share/mime",    "/usr/share/glib-2.0",     "/usr/share/dbus-1/services",
        "/usr/share/GConf",   "/usr/share/help",         "/usr/share/locale",
        "/usr/share/fcitx",   "/usr/share/polkit-1",     "/etc/fonts/conf.d",
        "/usr/share/fonts",   "/usr/lib/mozilla/plugins"};
    const std::string multiarch = "/usr/lib/" + triplet + "/fcitx";
    for (const char *target : kTargets) {
        const std::string path = target;
        const int fd = open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        tidy(fd, path);
        close(fd);
    }
    const int fd = open(multiarch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        tidy(fd, multiarch);
        close(fd);
    }
    return 0;
}
