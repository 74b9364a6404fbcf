#!/usr/bin/env bash
# Fetches and unpacks the source of a Debian package, for the builds that
# compile a library's sources themselves (the cross builds have no build of
# it for their system), and prints the folder it is unpacked in.
#
#   scripts/fetch-debian-source.sh PACKAGE [VERSION]
#
# The source comes from the Debian suites this system's own apt lists name
# (the stable suite with its updates and security suites), so it is the
# version the system itself has installed or would install. Given a VERSION
# (a Debian version, revision included), exactly that version is fetched,
# and a kept tree of another version is replaced. apt reads the
# sources index through the suites' signed Release files and checks every
# file it downloads against the hashes there; dpkg-source checks them again
# against the .dsc and applies Debian's patches. The system's apt
# configuration is left alone: a private list of deb-src entries, private
# index folders and no package cache. The unpacked tree is kept in
# ${XDG_CACHE_HOME:-~/.cache}/blokpack/sources/PACKAGE/ and reused; remove
# that folder to fetch afresh.
set -euo pipefail
package=${1:?usage: fetch-debian-source.sh PACKAGE [VERSION]}
version=${2:-}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/blokpack/sources
home=$cache/$package
stamp=$home/unpacked

version_of() { dpkg-parsechangelog -l "$1/debian/changelog" -S Version; }

if [ -f "$stamp" ] && [ -d "$home/$(cat "$stamp")" ] &&
   { [ -z "$version" ] || [ "$(version_of "$home/$(cat "$stamp")")" = "$version" ]; }; then
  echo "$home/$(cat "$stamp")"
  exit 0
fi

apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
# One deb-src line for each Debian suite that the system's lists take
# binary packages from.
debian_suites() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 'Origin: Debian' |
    sort -u | awk '{print "deb-src", $1, $2, $3}' >"$apt_dir/sources.list"
}
debian_suites
# A machine whose package lists were never fetched (or were cleared, as in
# many container images) knows its suites only after an update.
if [ ! -s "$apt_dir/sources.list" ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq >&2
  debian_suites
fi
[ -s "$apt_dir/sources.list" ] || { echo "fetch-debian-source: no Debian suite in apt's lists" >&2; exit 1; }
apt_private=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  # The downloads land in our own folder, which the unprivileged user that
  # apt would switch to may not reach.
  -o APT::Sandbox::User=root
)
apt-get "${apt_private[@]}" -qq update >&2

# The update suites before the stable suite, so that a fixed version is
# taken where there is one; a suite that lacks the package, or whose files
# cannot be had (a mirror that lags behind its index), gives way to the next.
# An exact version is whichever suite holds it.
rm -rf "$home"
mkdir -p "$home"
fetched=
if [ -n "$version" ]; then
  (cd "$home" && apt-get "${apt_private[@]}" -qq source --only-source "$package=$version" >&2) && fetched=$version
else
  for suite in $(awk '{print $3}' "$apt_dir/sources.list" | sort -r); do
    if (cd "$home" && apt-get "${apt_private[@]}" -qq source --only-source "$package/$suite" >&2); then
      fetched=$suite
      break
    fi
    find "$home" -mindepth 1 -delete
  done
fi
[ -n "$fetched" ] || { echo "fetch-debian-source: no suite gives the source of $package ${version}" >&2; exit 1; }
# The unpacked tree is the one folder apt-get source leaves beside the files.
tree=$(find "$home" -mindepth 1 -maxdepth 1 -type d -printf '%f\n')
[ "$(wc -l <<<"$tree")" -eq 1 ] && [ -n "$tree" ] ||
  { echo "fetch-debian-source: $package did not unpack into one folder" >&2; exit 1; }
if [ -n "$version" ] && [ "$(version_of "$home/$tree")" != "$version" ]; then
  echo "fetch-debian-source: got $package $(version_of "$home/$tree"), not $version" >&2
  exit 1
fi
echo "$tree" >"$stamp"
echo "$home/$tree"
