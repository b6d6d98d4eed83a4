# Shared set-up for ./run and ./test: installs missing Debian packages, configures and builds.
# Sourced, not executed.

ardentcast_packages=(
    build-essential cmake pkg-config
    libwxgtk3.2-dev
    libtheora-dev libvorbis-dev libogg-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
    libgtest-dev ffmpeg xvfb xauth
    nlohmann-json3-dev desktop-file-utils shared-mime-info libxml2-utils dpkg-dev man-db
    # The batch's scale-out recipes are tested with the schedulers themselves.
    parallel slurmctld slurmd slurm-client munge python3-yaml
)

# ensure_packages [COMMAND=PACKAGE...]: the packages above, plus each named package whose command
# is missing (node and npm may come from elsewhere than Debian; then they are left alone). A
# COMMAND that starts with / is a file the package provides.
ensure_packages() {
    local missing=()
    for p in "${ardentcast_packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    local wanted
    for wanted in node=nodejs npm=npm "$@"; do
        case ${wanted%%=*} in
            /*) [ -e "${wanted%%=*}" ] || missing+=("${wanted#*=}") ;;
            *) command -v "${wanted%%=*}" >/dev/null 2>&1 || missing+=("${wanted#*=}") ;;
        esac
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq "${missing[@]}" >&2
}

# ensure_npm_modules FOLDER: installs an npm package's dependencies from its committed lock file
# when they are missing or older than it.
ensure_npm_modules() {
    local folder=$1
    if [ -f "$folder/node_modules/.package-lock.json" ] &&
        [ ! "$folder/node_modules/.package-lock.json" -ot "$folder/package-lock.json" ]; then
        return 0
    fi
    echo "Installing the npm packages of $folder..." >&2
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error >&2)
}

# The web player's npm packages: the decoder, and the browser driver for the tests.
ensure_player_modules() {
    ensure_npm_modules player
}

# build_tree DIR [extra cmake args...]
build_tree() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}
