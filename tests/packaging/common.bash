# Shared by the packaging test scripts: how they fail, skip and guard the host.
set -euo pipefail

readonly skip_status=77 # CTest's SKIP_RETURN_CODE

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

# Refuses to go on outside tests/harness/sandbox, whose overlays keep every write from the host.
require_sandbox() {
    [[ -n ${ENTRYLINKER_SANDBOX-} ]] || fail "run this test through tests/harness/sandbox run"
    local d
    for d in /usr /etc /var; do
        [[ $(findmnt -n -o FSTYPE --mountpoint "$d" | tail -n 1) == overlay ]] ||
            fail "$d is not an overlay here"
    done
}
