#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing,
# and the npm packages named as npm:NAME@VERSION (installed globally).
set -euo pipefail

# clang-14 and its runtimes (libFuzzer among them) build the fuzz targets.
packages=(g++ cmake make python3 libgtest-dev nlohmann-json3-dev valgrind clang-14 libclang-rt-14-dev)
npm_packages=()
for argument in "$@"; do
  case "$argument" in
    npm:*) npm_packages+=("${argument#npm:}") ;;
    *) packages+=("$argument") ;;
  esac
done
[ ${#npm_packages[@]} -gt 0 ] && packages+=(npm)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

install_npm_packages() {
  local package
  for package in "${npm_packages[@]}"; do
    if ! npm ls -g --depth=0 "$package" >/dev/null 2>&1; then
      echo "Installing from npm: $package"
      $sudo npm install -g --no-fund --no-audit "$package"
    fi
  done
}

missing=()
for package in "${packages[@]}"; do
  # npm may come with Node.js rather than as Debian's package.
  if [ "$package" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  [ ${#npm_packages[@]} -eq 0 ] || install_npm_packages
  exit 0
fi

echo "Installing: ${missing[*]}"
# Packages of another architecture (such as wine32:i386) need it enabled first.
for package in "${missing[@]}"; do
  case "$package" in
    *:*)
      architecture=${package##*:}
      if [ "$architecture" != "$(dpkg --print-architecture)" ] &&
        ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        $sudo dpkg --add-architecture "$architecture"
      fi
      ;;
  esac
done
# Another developer's apt-get may hold the locks: wait for them.  The lock
# timeout covers installing only, so the update of the lists is tried again
# (for up to ten minutes) while their lock is held.
for attempt in $(seq 60); do
  if update_errors=$($sudo apt-get update -q 2>&1 >/dev/null); then
    # Its warnings (a list that could not be fetched) are still shown.
    [ -z "$update_errors" ] || echo "$update_errors" >&2
    break
  fi
  if [ "$attempt" -eq 60 ] || ! grep -q 'Could not get lock' <<<"$update_errors"; then
    echo "$update_errors" >&2
    exit 1
  fi
  sleep 10
done
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends \
  "${missing[@]}"
[ ${#npm_packages[@]} -eq 0 ] || install_npm_packages
