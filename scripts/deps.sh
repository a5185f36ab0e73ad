# Installs the Debian packages given when any is missing. Sourced by the run and test scripts.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools
    qt6-serialport-dev qt6-svg-dev libgl-dev qt6-qpa-plugins
    qt6-translations-l10n fonts-dejavu-core python3-xlrd libmosquitto-dev libzip-dev
    libxlsxwriter-dev python3-openpyxl libqt6sql6-sqlite libsqlite3-dev libyaml-cpp-dev
    qt6-charts-dev libqt6opengl6-dev qt6-websockets-dev libsodium-dev libdeflate-dev)
