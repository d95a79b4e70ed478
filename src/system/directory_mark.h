#pragma once

/// The extended attribute that marks a directory this program made for its links, and each link
/// it places,, in the trusted
/// namespace, which only a process with CAP_SYS_ADMIN may set.
inline const char kOwnDirectoryMark[] = "trusted.entrylinker";

/// Marks the open directory `fd` as made by this program; where the file system keeps no trusted
/// attributes it stays unmarked, and so is never removed.
void markOwnDirectory(int fd);

/// True when the open directory `fd` carries the mark.
bool isOwnDirectory(int fd);

/// Marks the symbolic link `name` of the open directory `dirFd` as placed by this program (through
/// /proc: no call sets an attribute of a link by a directory descriptor and a name); without /proc
/// or trusted attributes it stays unmarked, and is then this program's only by its shape.
void markOwnLink(int dirFd, const char *name);

/// True when the symbolic link `name` of the open directory `dirFd` carries the mark.
bool isMarkedLink(int dirFd, const char *name);

/// True when the open directory `fd` carries the mark and nothing of its own keeps rmdir from it:
/// it is no mount point and not pinned immutable or append-only.
bool isRemovableOwnDirectory(int fd);
