#!/usr/bin/env bash
# Installs what this project needs on a Debian 12 machine and is quick when
# everything is there already: the build tools, the Windows cross compiler,
# Wine with socat for the Windows test lane, and the npm dependencies.
# Where it cannot install (not root, no apt), it says what is missing and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(cmake g++ g++-mingw-w64-x86-64-posix libgtest-dev wine64 wine socat)

missing=()
for pkg in "${debian_packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  else
    echo "setup: missing Debian packages: ${missing[*]}" >&2
    echo "setup: install them as root with: apt-get install ${missing[*]}" >&2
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
  echo "setup: npm ci"
  npm ci --no-audit --no-fund
fi
