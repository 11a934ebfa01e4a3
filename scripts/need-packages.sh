#!/usr/bin/env bash
# Installs the named Debian packages that are not installed yet.
# Usage: scripts/need-packages.sh PACKAGE...
set -euo pipefail
missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
# On a fresh machine another apt client (an unattended upgrade, say) may hold
# the dpkg or list lock: wait for it rather than fail.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900)
for attempt in 1 2 3 4 5 6; do
  "${apt[@]}" update -qq && break
  echo "apt-get update failed (attempt $attempt); retrying in 20 s" >&2
  sleep 20
done
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
