# What bench/run and bench/check share; sourced, inside tests/harness/sandbox only.

die() {
    echo "${0##*/}: $*" >&2
    exit 2
}

sandbox=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/harness" && pwd)/sandbox
readonly sandbox

fs_type() { findmnt -n -o FSTYPE --mountpoint "$1" | tail -n 1; }

# Refuses to go on unless the host's system directories are out of reach; the sandbox says why.
require_sandbox() {
    "$sandbox" check || die "run inside tests/harness/sandbox run; refusing"
}

triplet=$(gcc -dumpmachine 2>/dev/null || true)
readonly triplet
# The fifteen target directories of the link plan.
readonly targets=(/etc/xdg/autostart /usr/share/applications /usr/share/icons /usr/share/mime
    /usr/share/glib-2.0 /usr/share/dbus-1/services /usr/share/GConf /usr/share/help
    /usr/share/locale /usr/share/fcitx /usr/share/polkit-1 /etc/fonts/conf.d /usr/share/fonts
    "/usr/lib/$triplet/fcitx" /usr/lib/mozilla/plugins)

# A PATH for entrylinker: the real bash, stand-ins for the compiler and the cache tools, and for
# "find" too unless a second argument asks for the real one, so that what a run costs is its own
# work; its outside commands are measured on their own.
make_stubs() {
    local dir=$1 find=${2:-/bin/true} tool
    mkdir -p "$dir"
    ln -sf /bin/bash "$dir/bash"
    ln -sf "$find" "$dir/find"
    printf '#!/bin/sh\necho %s\n' "$triplet" >"$dir/gcc"
    chmod +x "$dir/gcc"
    for tool in glib-compile-schemas update-icon-caches update-desktop-database update-mime-database; do
        ln -sf /bin/true "$dir/$tool"
    done
}

# Puts an empty tmpfs of its own on every target directory, dropping the previous one.
targets_mounted=false
fresh_targets() {
    local t
    for t in "${targets[@]}"; do
        if $targets_mounted; then umount "$t"; fi
        mkdir -p "$t"
        mount -t tmpfs -o mode=0755 bench-target "$t"
    done
    targets_mounted=true
    awk -v want="${targets[*]}" '
        BEGIN { n = split(want, t, " "); for (i = 1; i <= n; i++) need[t[i]] = 1 }
        $1 == "bench-target" && $3 == "tmpfs" { delete need[$2] }
        END { for (d in need) bad = 1; exit bad }' /proc/self/mounts ||
        die "a target directory is not a tmpfs; refusing"
}

# Writes the link plan of every application under /opt/apps as "source target" lines: the rules
# whose condition holds, whether or not the source exists. Reads the permission with grep, as a
# script around another tool would, so it knows only the `info` form that bench/generate writes.
write_plan() {
    local plan=$1 info e
    : >"$plan"
    for info in /opt/apps/*/info; do
        e=${info%/info}/entries
        if grep -q '"autostart": true' "$info"; then
            echo "$e/autostart /etc/xdg/autostart" >>"$plan"
        fi
        printf "$e/%s %s\n" applications /usr/share/applications icons /usr/share/icons \
            mime /usr/share/mime glib-2.0 /usr/share/glib-2.0 services /usr/share/dbus-1/services \
            GConf /usr/share/GConf help /usr/share/help locale /usr/share/locale \
            fcitx /usr/share/fcitx polkit /usr/share/polkit-1 fonts/conf /etc/fonts/conf.d \
            fonts/files /usr/share/fonts >>"$plan"
        if [[ -d $e/plugins ]]; then
            printf "$e/%s %s\n" plugins/fcitx "/usr/lib/$triplet/fcitx" \
                plugins/browser /usr/lib/mozilla/plugins >>"$plan"
        fi
    done
}

# Every link under the targets as "link -> what it names, made absolute and clean", sorted, so that
# absolute and relative links to the same file compare equal.
link_set() {
    find "${targets[@]}" -type l -printf '%p\t%l\n' | awk -F '\t' '
        function clean(path,    n, parts, i, out, stack, depth) {
            n = split(path, parts, "/"); depth = 0
            for (i = 1; i <= n; i++) {
                if (parts[i] == "" || parts[i] == ".") continue
                if (parts[i] == "..") { if (depth) depth--; continue }
                stack[++depth] = parts[i]
            }
            out = ""; for (i = 1; i <= depth; i++) out = out "/" stack[i]
            return out == "" ? "/" : out
        }
        { dir = $1; sub("/[^/]*$", "", dir)
          print $1 " -> " clean(substr($2, 1, 1) == "/" ? $2 : dir "/" $2) }' | sort
}
