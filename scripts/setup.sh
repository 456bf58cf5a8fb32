#!/usr/bin/env bash
# Installs what this project needs on a Debian 12 machine and is quick when
# everything is there already: the build tools, the Windows cross compilers
# (mingw-w64 for x64; clang and lld for arm64, whose runtime scripts/build.js
# builds once into build/arm64), Wine with socat for the Windows test lanes,
# clang-format for the format check, and the npm dependencies. Where it cannot install Debian packages
# (not root, no apt), it says what is missing and the exact command that
# installs it, and fails. npm test and npm run demo run it first, so that
# either works as the first command after a clone.
#
#   bash scripts/setup.sh [--check]
#
# --check installs nothing: it fails, saying what to run, when anything is
# missing or node_modules is older than package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: setup.sh [--check]" >&2; exit 2 ;;
esac

debian_packages=(cmake g++ g++-aarch64-linux-gnu g++-mingw-w64-x86-64-posix clang-14 lld-14 llvm-14 libgtest-dev wine64 wine socat clang-format ser2net python3-serial)

if ! command -v dpkg-query >/dev/null; then
  echo "setup: no dpkg-query here: this needs Debian 12, with ${debian_packages[*]}" >&2
  exit 1
fi

missing=()
for pkg in "${debian_packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  root=false
  [[ $(id -u) -eq 0 ]] && root=true
  if ! $check && $root && command -v apt-get >/dev/null; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  else
    echo "setup: missing Debian packages: ${missing[*]}" >&2
    if $check; then
      echo "setup: install them with: bash scripts/setup.sh (as root)" >&2
    elif $root; then
      echo "setup: apt-get not found: install them with the system's package manager" >&2
    elif command -v sudo >/dev/null; then
      echo "setup: install them, then run this again: sudo apt-get install -y ${missing[*]}" >&2
    else
      echo "setup: install them as root, then run this again: apt-get install -y ${missing[*]}" >&2
    fi
    exit 1
  fi
fi

for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "setup: $tool not found: install Node.js 20 or later (node and npm, with its headers in /usr/include/node)" >&2
    exit 1
  fi
done

# npm records what it installed in node_modules/.package-lock.json; a lock
# file newer than that record means the dependencies changed.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  if $check; then
    echo "setup: node_modules is missing or older than package-lock.json: run bash scripts/setup.sh (or npm ci)" >&2
    exit 1
  fi
  echo "setup: npm ci"
  npm ci --no-audit --no-fund
fi
