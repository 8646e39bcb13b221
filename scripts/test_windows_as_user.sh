#!/usr/bin/env bash
# Runs the Windows tests once more as an ordinary user with sudo, the way a new developer would:
# a user of its own, a fresh clone of this commit in its home, a login environment with no
# locale set. Root only (CI runs it after the test command); the user is made when missing.
#   scripts/test_windows_as_user.sh [USER (vtf-tester)]
set -euo pipefail
cd "$(dirname "$0")/.."
user="${1:-vtf-tester}"

if [ "$(id -u)" -ne 0 ]; then
  echo "test_windows_as_user: run it as root" >&2
  exit 2
fi
scripts/setup.sh  # sudo among the rest
id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
# Passwordless sudo, as the README asks of a user who runs the test command (the small disk).
echo "$user ALL=(ALL) NOPASSWD:ALL" >"/etc/sudoers.d/$user"
chmod 0440 "/etc/sudoers.d/$user"

home=$(getent passwd "$user" | cut -d: -f6)
clone="$home/vantor-tracker-flasher"
rm -rf "$clone"
git clone -q "$PWD" "$clone"
chown -R "$user:" "$clone"
echo "== windows (under Wine) as $user, in $clone"

# Only what a login shell of a new user has: no LANG, no DISPLAY.
sudo -u "$user" env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
  PATH=/usr/local/bin:/usr/bin:/bin bash -c '
    set -euo pipefail
    cd "$1"
    . scripts/lib.sh
    cmake --preset windows >/dev/null
    cmake --build --preset windows
    trap "stop_wine \"\$PWD/build/windows/wineprefix\"; stop_virtual_display" EXIT
    start_virtual_display
    ctest --preset windows
  ' run "$clone"
