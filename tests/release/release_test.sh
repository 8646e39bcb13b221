#!/usr/bin/env bash
# scripts/release.sh end to end, as a new user runs it: in a fresh clone of the commit (no build/,
# no dist/), with the stand-in payloads as an outside payload folder and a throwaway certificate.
# Each refusal leaves nothing behind; a signed release made with the script's own folders
# verifies against its certificate and its checksums name the signed file; a second release of
# the commit from another clone, with an untracked file and --allow-dirty, gives the same program
# file and says so in its notice.
#   tests/release/release_test.sh STAND_IN_PAYLOAD_FOLDER
set -euo pipefail
standin=$(realpath "$1")
cd "$(dirname "$0")/../.."
export VTF_SETUP_DONE=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

payloads="$scratch/payloads"
cp -r "$standin" "$payloads"

# The commit as anyone else gets it, CI included: a clone, checked out at this commit.
commit=$(git rev-parse HEAD)
fresh_clone() { # FOLDER
  git clone -q --no-checkout . "$1"
  git -C "$1" checkout -q --detach "$commit"
}
echo "-- releasing commit $commit from a fresh clone"
if [ -n "$(git status --porcelain)" ]; then
  echo "   This work tree's uncommitted changes are not in that clone, so not in these checks:"
  echo "   commit them to have them checked."
fi
clone="$scratch/clone"
fresh_clone "$clone"
release_in() { # FOLDER ARGUMENTS...: scripts/release.sh with its own default folders
  local folder="$1"
  shift
  (cd "$folder" && scripts/release.sh "$@")
}

echo "-- a throwaway code-signing certificate"
certificate() { # NAME USAGE
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=VantorTracker test $1" \
    -addext "keyUsage=digitalSignature" -addext "extendedKeyUsage=$2" \
    -keyout "$scratch/$1.key" -out "$scratch/$1.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$scratch/$1.key" -in "$scratch/$1.pem" \
    -passout "file:$scratch/password" -out "$scratch/$1.pfx"
}
printf 'throwaway' >"$scratch/password"
certificate signer codeSigning
certificate stranger codeSigning
certificate server serverAuth
head -c 2000 /dev/urandom >"$scratch/noise.pfx"
export VTF_SIGN_PASSWORD_FILE="$scratch/password"

echo "-- refusals"
cp -r "$payloads" "$scratch/damaged"
truncate -s 3000 "$scratch/damaged/s3_partitions.bin"
printf 'other' >"$scratch/wrong-password"
left_behind() { # nothing in the clone but the commit's files
  [ -e "$clone/dist" ] || [ -e "$clone/build" ]
}
refused() { # EXPECTED-TEXT ENVIRONMENT... -- ARGUMENTS...
  local expected="$1" output
  shift
  local environment=()
  while [ "$1" != -- ]; do environment+=("$1") && shift; done
  shift
  if output=$(cd "$clone" && env "${environment[@]}" scripts/release.sh "$@" 2>&1); then
    fail "accepted: $*"
  elif ! grep -qF -- "$expected" <<<"$output"; then
    fail "refused without '$expected': $*"$'\n'"$output"
  fi
  if left_behind; then
    fail "left something behind: $*"
    rm -rf "$clone/dist" "$clone/build"
  fi
}
sign=(--sign "$scratch/signer.pfx")
refused "s3_partitions.bin" -- --payloads "$scratch/damaged" --donate-id ABC123
refused "letters and digits" -- --payloads "$payloads" --donate-id "ABC-123"
refused "letters and digits" -- --payloads "$payloads" --donate-id ""
refused "cannot open the certificate" VTF_SIGN_PASSWORD_FILE="$scratch/wrong-password" -- \
  --payloads "$payloads" --donate-id ABC123 "${sign[@]}"
refused "cannot open the certificate" -- \
  --payloads "$payloads" --donate-id ABC123 --sign "$scratch/noise.pfx"
refused "not for code signing" -- \
  --payloads "$payloads" --donate-id ABC123 --sign "$scratch/server.pfx"
refused "needs the certificate's password" -u VTF_SIGN_PASSWORD_FILE -- \
  --payloads "$payloads" --donate-id ABC123 "${sign[@]}"
# One stray file is a change the commit does not hold.
touch "$clone/stray"
refused "uncommitted changes" -- --payloads "$payloads" --donate-id ABC123
rm "$clone/stray"

echo "-- a signed release, as the README makes one"
release_in "$clone" --payloads "$payloads" --donate-id VTFTEST42 "${sign[@]}"
tree="$clone/build/release"
release="$clone/dist/$(cat "$tree/release-name.txt")"
[ "$(basename "$release")" = VantorTrackerFlasher-1.3 ] || fail "release folder $release"
[ "$(ls -A "$clone/dist")" = "$(basename "$release")" ] || fail "more than the release in dist/"
[ "$(cd "$release" && ls | sort | tr '\n' ' ')" = \
  "NOTICE.txt SHA256SUMS VantorTrackerFlasher.exe esptool-LICENSE.txt " ] ||
  fail "release files: $(ls "$release")"
(cd "$release" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
grep -qx "$(cd "$release" && sha256sum VantorTrackerFlasher.exe)" "$release/SHA256SUMS" ||
  fail "SHA256SUMS does not name the program"
cmp -s "$release/VantorTrackerFlasher.exe" "$tree/VantorTrackerFlasher.unsigned.exe" &&
  fail "the released program is not signed"
osslsigncode verify -CAfile "$scratch/signer.pem" -in "$release/VantorTrackerFlasher.exe" \
  >"$scratch/verify.log" 2>&1 || fail "the signature does not verify: $(cat "$scratch/verify.log")"
osslsigncode verify -CAfile "$scratch/stranger.pem" -in "$release/VantorTrackerFlasher.exe" \
  >/dev/null 2>&1 && fail "the signature verifies against another certificate"
cmp -s "$release/esptool-LICENSE.txt" /usr/share/common-licenses/GPL-2 ||
  fail "esptool-LICENSE.txt is not the GPL-2.0 text"
notice="$release/NOTICE.txt"
cat "$notice"
grep -qF "commit $commit" "$notice" || fail "the notice names no commit"
grep -qF "$(sha256sum "$payloads/esptool.exe" | cut -d' ' -f1)" "$notice" ||
  fail "the notice does not name the embedded tool"
grep -qF "https://github.com/espressif/esptool" "$notice" || fail "the notice has no source"
grep -qF -- "--allow-dirty" "$notice" && fail "the notice speaks of changes there are not"

echo "-- the same commit from another folder, with an untracked file"
elsewhere="$scratch/elsewhere/VantorTrackerFlasher"
mkdir -p "$(dirname "$elsewhere")"
fresh_clone "$elsewhere"
echo "a note" >"$elsewhere/notes.txt"
release_in "$elsewhere" --payloads "$payloads" --donate-id VTFTEST42 --allow-dirty
other="$elsewhere/dist/$(cat "$elsewhere/build/release/release-name.txt")"
a=$(sha256sum <"$tree/VantorTrackerFlasher.unsigned.exe")
b=$(sha256sum <"$elsewhere/build/release/VantorTrackerFlasher.unsigned.exe")
echo "release tree: $a"
echo "other folder: $b"
[ "$a" = "$b" ] || fail "two builds of one commit differ"
[ "$(sha256sum <"$other/VantorTrackerFlasher.exe")" = "$b" ] ||
  fail "a release without --sign does not ship the program as built"
grep -qF -- "--allow-dirty" "$other/NOTICE.txt" ||
  fail "the notice hides the uncommitted changes"
# What anyone can check: the published file with its signature taken off is that build.
osslsigncode remove-signature -in "$release/VantorTrackerFlasher.exe" \
  -out "$scratch/unsigned.exe" >/dev/null
[ "$(sha256sum <"$scratch/unsigned.exe")" = "$b" ] ||
  fail "the released program without its signature is not the other folder's build"

if [ $failures -gt 0 ]; then
  echo "release checks: $failures failed" >&2
  exit 1
fi
echo "release checks: all passed"
