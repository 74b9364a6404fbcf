#!/usr/bin/env bash
# Fetches and unpacks the source of a Debian package, for the builds that
# compile a library's sources themselves (the cross builds have no build of
# it for their system), and prints the folder it is unpacked in.
#
#   scripts/fetch-debian-source.sh PACKAGE
#
# The source comes from the Debian suites this system's own apt lists name
# (the stable suite with its updates and security suites), so it is the
# version the system itself has installed or would install. apt reads the
# sources index through the suites' signed Release files and checks every
# file it downloads against the hashes there; dpkg-source checks them again
# against the .dsc and applies Debian's patches. The system's apt
# configuration is left alone: a private list of deb-src entries, private
# index folders and no package cache. The unpacked tree is kept in
# ${XDG_CACHE_HOME:-~/.cache}/blokpack/sources/PACKAGE/ and reused; remove
# that folder to fetch afresh.
set -euo pipefail
package=${1:?usage: fetch-debian-source.sh PACKAGE}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/blokpack/sources
home=$cache/$package
stamp=$home/unpacked

if [ -f "$stamp" ] && [ -d "$home/$(cat "$stamp")" ]; then
  echo "$home/$(cat "$stamp")"
  exit 0
fi

apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
# One deb-src line for each Debian suite that the system's lists take
# binary packages from.
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 'Origin: Debian' |
  sort -u | awk '{print "deb-src", $1, $2, $3}' >"$apt_dir/sources.list"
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
rm -rf "$home"
mkdir -p "$home"
fetched=
for suite in $(awk '{print $3}' "$apt_dir/sources.list" | sort -r); do
  if (cd "$home" && apt-get "${apt_private[@]}" -qq source --only-source "$package/$suite" >&2); then
    fetched=$suite
    break
  fi
  find "$home" -mindepth 1 -delete
done
[ -n "$fetched" ] || { echo "fetch-debian-source: no suite gives the source of $package" >&2; exit 1; }
# The unpacked tree is the one folder apt-get source leaves beside the files.
tree=$(find "$home" -mindepth 1 -maxdepth 1 -type d -printf '%f\n')
[ "$(wc -l <<<"$tree")" -eq 1 ] && [ -n "$tree" ] ||
  { echo "fetch-debian-source: $package did not unpack into one folder" >&2; exit 1; }
echo "$tree" >"$stamp"
echo "$home/$tree"
