# Sourced by the scripts: installs the Debian packages the build needs when any is missing.
# apt-get runs (update first) only when something is missing, so a ready machine starts at once.

catdeck_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q >/dev/null &&
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building and running the program needs.
CATDECK_BUILD_PACKAGES=(cmake make g++ pkgconf qt6-base-dev qt6-serialport-dev libqt6opengl6-dev
                        libgl-dev fonts-dejavu-core libsodium-dev)
# What the tests need on top.
CATDECK_TEST_PACKAGES=(libgtest-dev qt6-websockets-dev openssl desktop-file-utils clang-format
                       libhamlib-utils fldigi xvfb lintian man-db bash-completion systemd chromium
                       chromium-driver python3-selenium)
# What the fuzz targets need: clang with libFuzzer and the sanitizer runtimes, and the libraries
# the faces they cover link (Qt Core, libsodium).
CATDECK_FUZZ_PACKAGES=(clang libclang-rt-14-dev cmake make pkgconf qt6-base-dev libsodium-dev)
# What the benchmarks need: Google Benchmark, an X server without a screen, and the X client
# libraries that watch windows appear (DAMAGE) and click into them (XTEST).
CATDECK_BENCH_PACKAGES=(libbenchmark-dev xvfb libx11-dev libxtst-dev libxdamage-dev)
