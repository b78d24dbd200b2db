# Writes OUTPUT, a header naming the matcher's build identity: a SHA-256 of IDENTITY (the
# compiler and the target) and of every file in SOURCES (names and contents, in the given
# order). A stream of matcher tables written by another identity is never read back
# (scan/MatcherTables.h). Run as a build step: `cmake -DOUTPUT=... -DIDENTITY=... -DSOURCES=a;b -P`.
set(all "${IDENTITY}\n")
foreach(source IN LISTS SOURCES)
  file(SHA256 "${source}" hash)
  get_filename_component(name "${source}" NAME)
  string(APPEND all "${name} ${hash}\n")
endforeach()
string(SHA256 id "${all}")
set(text "// Made by cmake/MatcherBuildId.cmake from the matcher's sources: do not edit.\n#pragma once\ninline constexpr const char kMatcherBuildId[] = \"${id}\";\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
else()
  file(TOUCH_NOCREATE "${OUTPUT}")
endif()
