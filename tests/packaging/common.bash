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
