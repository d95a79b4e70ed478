#pragma once

#include <cstddef>

/// What a symbolic link's content says as text, read once: enough for every judgement of its
/// form without another pass. Names are what lies between slashes; "." and ".." are no names.
struct LinkContentForm {
    int climb = 0; ///< how many ".." it begins with
    /// Of the plain form: "../" as many times as it climbs, then at least one name, none of them
    /// empty or hidden (so neither "." nor ".." among them).
    bool plain = false;
    /// The lowest depth it reaches, counted from the link's directory (0) and down by each "..":
    /// it never climbs above a directory D levels up exactly when this is at least -D.
    int lowest = 0;
    bool namesHidden = false; ///< one of its names begins with "."
    /// The kernel reads it as its clean form does: no ".." after a name (the kernel climbs from
    /// where that name leads, which a link may move; the text climbs from the name), and it is
    /// neither "." nor ends in "/" or "/." (which ask for a directory, and a file there leads
    /// nowhere).
    bool readsAsClean = true;

    /// True when it is of the plain form and climbs no higher than `depth` levels.
    bool isPlainWithin(int depth) const { return plain && lowest >= -depth; }
};

/// The form of the link content `content`, `size` bytes; an absolute one is read as its
/// components too, the first of them empty.
LinkContentForm linkContentFormOf(const char *content, size_t size);
