#pragma once

#include <climits>
#include <cstddef>

/// An open descriptor, or an entry of an open directory, as a path through /proc/self/fd: the
/// descriptor's magic link resolves to the open file itself, so a call on the path reaches what
/// the descriptor holds, and a call that follows no link reaches the entry itself. Written into
/// the object, with no allocation: the mark of every link made goes through one.
class FdPath
{
public:
    /// The path of `name` in the open directory `dirFd`, or of `dirFd`'s file when `name` is null.
    explicit FdPath(int dirFd, const char *name = nullptr);

    /// The path; null when `name` is too long to make one, which no call could use either.
    const char *get() const { return m_valid ? m_text : nullptr; }

private:
    // "/proc/self/fd/", the descriptor, "/", a name: a name is at most NAME_MAX bytes in a
    // directory, and a longer one cannot be the entry of one.
    char m_text[sizeof "/proc/self/fd/" + 12 + NAME_MAX + 1];
    bool m_valid = false;
};
