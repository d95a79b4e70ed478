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
# work; its outside commands are measured on their own. dpkg-query is there only when a third
# argument names it; without it, the program takes it that no package ships anything.
make_stubs() {
    local dir=$1 find=${2:-/bin/true} dpkg_query=${3-} tool
    mkdir -p "$dir"
    ln -sf /bin/bash "$dir/bash"
    ln -sf "$find" "$dir/find"
    if [[ -n $dpkg_query ]]; then ln -sf "$dpkg_query" "$dir/dpkg-query"; fi
    printf '#!/bin/sh\necho %s\n' "$triplet" >"$dir/gcc"
    chmod +x "$dir/gcc"
    for tool in glib-compile-schemas update-icon-caches update-desktop-database update-mime-database; do
        ln -sf /bin/true "$dir/$tool"
    done
}

# The file system under the targets (and, in bench/run, under the applications): tmpfs, or ext4
# on a loop device over a sparse image file under $images (bench/run --fs ext4). The ext4 images
# hold ext4_apps applications of bench/generate with room to spare: each takes about 260 inodes
# and 260 KiB in the applications' tree and 100 of each in the targets.
bench_fs=tmpfs
ext4_apps=10000
readonly images=/opt/bench/images

# Mounts a new, empty file system of kind $bench_fs on DIR: a tmpfs named NAME, or an ext4 made in
# the image NAME.img with KIB KiB and INODES inodes, mounted with the OPTIONS given. 1 KiB blocks,
# as every file here is tiny; noinit_itable, or the kernel would zero the inode tables in the
# background while the runs are timed.
mount_fresh_fs() {
    local name=$1 dir=$2 kib=${3-} inodes=${4-} options=${5-}
    mkdir -p "$dir"
    if [[ $bench_fs == tmpfs ]]; then
        mount -t tmpfs -o mode=0755 "$name" "$dir"
        return
    fi
    mkdir -p "$images"
    rm -f "$images/$name.img"
    truncate -s "${kib}K" "$images/$name.img"
    mkfs.ext4 -q -F -b 1024 -N "$inodes" -m 0 "$images/$name.img"
    mount -o "loop,noinit_itable${options:+,$options}" "$images/$name.img" "$dir"
}

# Undoes mount_fresh_fs NAME DIR; the loop device goes with the mount (autoclear).
unmount_fresh_fs() {
    umount "$2"
    if [[ $bench_fs == ext4 ]]; then rm -f "$images/$1.img"; fi
}

# Drops what fresh_targets mounted.
targets_mounted=false
drop_targets() {
    local t
    $targets_mounted || return 0
    for t in "${targets[@]}"; do umount "$t"; done
    if [[ $bench_fs == ext4 ]]; then unmount_fresh_fs bench-targets "$images/targets"; fi
    targets_mounted=false
}

# Puts an empty file system of its own on every target directory, dropping the previous one: a
# tmpfs each, or one new ext4 for all, each target a bind mount of an empty directory on it (as a
# system's /usr and /etc share one file system). Then checks that what is on top of every target
# is that, from the bench's own image, and refuses otherwise.
fresh_targets() {
    local t source=bench-target
    drop_targets
    if [[ $bench_fs == tmpfs ]]; then
        for t in "${targets[@]}"; do
            mkdir -p "$t"
            mount -t tmpfs -o mode=0755 bench-target "$t"
        done
    else
        mount_fresh_fs bench-targets "$images/targets" $((ext4_apps * 400)) $((ext4_apps * 200))
        for t in "${targets[@]}"; do
            mkdir -p "$t" "$images/targets$t"
            mount --bind "$images/targets$t" "$t"
        done
        source=$(findmnt -n -o SOURCE --mountpoint "$images/targets")
        [[ $(losetup -ln --raw -O BACK-FILE "$source") == "$images/bench-targets.img" ]] ||
            die "$source is not the loop device of the bench's own image; refusing"
    fi
    targets_mounted=true
    # Later lines of the table are mounted over earlier ones: the last one for a target counts.
    awk -v want="${targets[*]}" -v source="$source" -v type="$bench_fs" '
        BEGIN { n = split(want, t, " ") }
        { ours[$2] = $1 == source && $3 == type }
        END { for (i = 1; i <= n; i++) if (!ours[t[i]]) bad = 1; exit bad }' /proc/self/mounts ||
        die "a target directory is not a fresh $bench_fs of the bench's own; refusing"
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
    find "${targets[@]}" -type l -printf '%p\t%l\n' | resolved_links | sort
}

# Reads "LINK<tab>CONTENT" lines and writes "LINK -> CONTENT", the content made absolute against the
# link's directory and clean.
resolved_links() {
    awk -F '\t' '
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
          print $1 " -> " clean(substr($2, 1, 1) == "/" ? $2 : dir "/" $2) }'
}
