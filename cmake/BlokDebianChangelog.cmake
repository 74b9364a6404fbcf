# The Debian package's changelog, made from CHANGELOG.md so that the two
# always agree. CHANGELOG.md has an entry per release, newest first:
#
#   ## [1.1.0] - 2026-12-18
#   ### Added
#   - What a user can do now, wrapped at 76 columns,
#     continued on lines indented by two spaces.
#
# Each entry becomes one Debian entry, its sections items of their own:
#
#   blokpack (1.1.0) unstable; urgency=medium
#
#     * Added:
#       - What a user can do now, wrapped at 76 columns,
#         continued on lines indented by two spaces.
#
#    -- MAINTAINER  Fri, 18 Dec 2026 00:00:00 +0000
#
# Backquotes are dropped (the changelog is plain text); the lines grow by
# four columns, so Debian's limit of 80 holds.

# The date YYYY-MM-DD as RFC 2822 wants it in a Debian changelog.
function(blok_rfc2822_date iso out)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: '${iso}' is no date of the form YYYY-MM-DD")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  # The day of the week by Sakamoto's method, 0 for Sunday.
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET month_offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  set(${out} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# blok_debian_changelog(MARKDOWN OUTPUT PACKAGE MAINTAINER): writes OUTPUT
# from the entries of MARKDOWN; the newest entry's version is left in
# BLOK_CHANGELOG_VERSION.
function(blok_debian_changelog markdown output package maintainer)
  file(STRINGS ${markdown} lines ENCODING UTF-8)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${markdown})
  set(text "")
  set(trailer "")
  set(newest "")
  foreach(line IN LISTS lines)
    string(REPLACE "`" "" line "${line}")
    if(line MATCHES "^## \\[([^]]+)\\] - (.+)$")
      set(version ${CMAKE_MATCH_1})
      blok_rfc2822_date("${CMAKE_MATCH_2}" date)
      if(newest STREQUAL "")
        set(newest ${version})
      endif()
      string(APPEND text "${trailer}${package} (${version}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${maintainer}  ${date}\n\n")
    elseif(line MATCHES "^### (.+)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}:\n")
    elseif(line MATCHES "^- (.+)$")
      string(APPEND text "    - ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.+)$" AND NOT trailer STREQUAL "")
      string(APPEND text "      ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  if(newest STREQUAL "")
    message(FATAL_ERROR "${markdown} holds no entry '## [VERSION] - YYYY-MM-DD'")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
  # Written through a copy that changes OUTPUT only when its text changes, so
  # that configuring again does not compress and install it anew.
  file(WRITE ${output}.new "${text}${trailer}")
  configure_file(${output}.new ${output} COPYONLY)
  set(BLOK_CHANGELOG_VERSION ${newest} PARENT_SCOPE)
endfunction()
