#pragma once

/// The extended attribute that marks a directory this program made for its links, in the trusted
/// namespace, which only a process with CAP_SYS_ADMIN may set.
inline const char kOwnDirectoryMark[] = "trusted.entrylinker";

/// Marks the open directory `fd` as made by this program; where the file system keeps no trusted
/// attributes it stays unmarked, and so is never removed.
void markOwnDirectory(int fd);

/// True when the open directory `fd` carries the mark.
bool isOwnDirectory(int fd);

/// True when the open directory `fd` carries the mark and nothing of its own keeps rmdir from it:
/// it is no mount point and not pinned immutable or append-only.
bool isRemovableOwnDirectory(int fd);
