# The environment in which packing gives the same bytes from any clone of a
# commit: times from the commit (SOURCE_DATE_EPOCH, which CPack's Debian, ZIP
# and NSIS generators take for the files they pack), one locale, one time
# zone, one file mode mask. Sourced by scripts/release.sh and by the package
# tests, whose packages the release test compares with the release's. Outside
# a git clone (a source archive unpacked) nothing fixes the times.
if SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD 2>/dev/null); then
  export SOURCE_DATE_EPOCH
else
  unset SOURCE_DATE_EPOCH
fi
export LC_ALL=C.UTF-8 TZ=UTC
umask 022
