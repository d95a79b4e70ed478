// One pass over a link's content, as it runs for every link of a source tree: one memchr per
// component, nothing allocated.

#include "system/link_content.h"

#include <algorithm>
#include <cstring>

LinkContentForm linkContentFormOf(const char *content, size_t size)
{
    LinkContentForm form;
    const char *part = content;
    const char *const end = content + size;
    int depth = 0;
    bool climbing = true; // nothing but ".." met so far
    bool afterAName = false;
    bool named = false; // a name after the climb
    bool plain = true;
    for (;;) {
        const auto *slash = static_cast<const char *>(std::memchr(part, '/', size_t(end - part)));
        const auto length = size_t((slash ? slash : end) - part);
        const bool dot = length == 1 && part[0] == '.';
        const bool dotDot = length == 2 && part[0] == '.' && part[1] == '.';
        if (dotDot) {
            form.lowest = std::min(form.lowest, --depth);
            if (climbing)
                ++form.climb;
            else
                plain = false;
            if (afterAName)
                form.readsAsClean = false;
        } else {
            climbing = false;
            if (length == 0 || dot) {
                plain = false;
            } else {
                ++depth;
                afterAName = true;
                named = true;
                if (part[0] == '.') {
                    form.namesHidden = true;
                    plain = false;
                }
            }
        }
        if (!slash) {
            // The last component: empty after a "/", or ".", asks for a directory.
            if ((length == 0 && size > 0) || dot)
                form.readsAsClean = false;
            break;
        }
        part = slash + 1;
    }
    form.plain = plain && named;
    return form;
}
