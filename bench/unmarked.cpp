// Prints each path of the NUL-ended list on standard input whose link does not carry the mark
// that entrylinker and the floor set on every link they make: bench/check and bench/run compare
// marks as well as link sets, without a tool for extended attributes on the machine.
//
//   find DIR -type l -print0 | unmarked

#include <cstdio>
#include <string>
#include <sys/xattr.h>

int main()
{
    std::string path;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\0') {
            path += static_cast<char>(c);
            continue;
        }
        if (lgetxattr(path.c_str(), "trusted.entrylinker", nullptr, 0) < 0)
            std::printf("%s\n", path.c_str());
        path.clear();
    }
    return 0;
}
