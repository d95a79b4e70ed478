# Shared by the packaging test scripts: how they fail, skip and guard the host.
set -euo pipefail

readonly skip_status=77 # CTest's SKIP_RETURN_CODE
sandbox=$(cd "$(dirname "${BASH_SOURCE[0]}")/../harness" && pwd)/sandbox
readonly sandbox

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Skips when a tool the test needs is missing; under CI a missing tool is a failure.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null && continue
        [[ ${CI-} == true ]] && fail "$tool is missing; scripts/install-deps installs it"
        echo "SKIP: $tool is not installed; scripts/install-deps installs it" >&2
        exit $skip_status
    done
}

# Refuses to go on outside tests/harness/sandbox, whose overlays and /opt tmpfs keep every write
# from the host; the sandbox itself says what is missing.
require_sandbox() {
    "$sandbox" check || fail "run this test through tests/harness/sandbox run"
}

# copy_sources SOURCE_DIR DEST: the files a commit would take, as they are now, build directories
# left out, so that a build from the copy leaves the source tree clean.
copy_sources() {
    local source_dir=$1 dest=$2
    mkdir -p "$dest"
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
            (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$dest"
    else
        tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$dest"
    fi
}

# build_package DIR OUT: dpkg-buildpackage -b in the unpacked sources DIR, whose parent OUT gets
# the .deb, the .changes and build.log.
build_package() {
    local dir=$1 out=$2
    (cd "$dir" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1 ||
        { tail -n 40 "$out/build.log" >&2; fail "dpkg-buildpackage failed; see $out/build.log"; }
    ls "$out"/entrylinker_*.deb "$out"/entrylinker_*.changes >/dev/null
}
