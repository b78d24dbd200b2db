# Writes the manual page of a command from its --help text (CLI11's layout) and a template
# that holds the parts --help has no place for (the name line, the exit statuses, examples,
# files). Run at build time by the package folder:
#
#   cmake -DPROGRAM=<built binary> -DTEMPLATE=<page.in> -DOUTPUT=<page> -P ManPage.cmake
#
# -DEMULATOR=<words joined by |> runs a cross-built program through its emulator.
#
# From --help: the synopsis (its "Usage:" line), the description (the text above it, minus a
# paragraph that begins "Exit status:", which the template's own section states in full) and
# one entry per positional and option, each heading becoming a section. The template's
# @SYNOPSIS@, @DESCRIPTION@, @OPTIONS@ and @VERSION@ (the first line of --version) are
# replaced. Nothing of the option texts is kept by hand, so the page cannot drift from --help.
cmake_minimum_required(VERSION 3.25)

foreach(var PROGRAM TEMPLATE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake: -D${var}=... is missing")
  endif()
endforeach()

string(REPLACE "|" ";" EMULATOR "${EMULATOR}")

function(run_program arg outvar)
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${arg} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ManPage.cmake: ${PROGRAM} ${arg} failed (${rc}): ${err}")
  endif()
  set(${outvar} "${out}" PARENT_SCOPE)
endfunction()

run_program(--help help)
run_program(--version version)
string(REGEX REPLACE "\n.*" "" version "${version}")

# CMake lists split on ';' and treat brackets specially: both are swapped for control
# characters that no help text holds, and put back when the page is written.
string(ASCII 1 SEMICOLON)
string(ASCII 2 OPEN_BRACKET)
string(ASCII 3 CLOSE_BRACKET)
function(protect text outvar)
  string(REPLACE ";" "${SEMICOLON}" text "${text}")
  string(REPLACE "[" "${OPEN_BRACKET}" text "${text}")
  string(REPLACE "]" "${CLOSE_BRACKET}" text "${text}")
  set(${outvar} "${text}" PARENT_SCOPE)
endfunction()

# Roff-escaped text: backslashes shown as such, every hyphen a minus (options stay
# copyable), and a line that would begin with a control character made plain.
function(roff text outvar)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  string(REPLACE "\n." "\n\\&." text "${text}")
  string(REPLACE "\n'" "\n\\&'" text "${text}")
  set(${outvar} "${text}" PARENT_SCOPE)
endfunction()

# The term of an entry: "-d,--database FILE=sign.dat" gives the flags in bold, each alone,
# and what follows them in italics.
function(roff_term term outvar)
  string(REGEX MATCH "^[^ ]+" flags "${term}")
  string(LENGTH "${flags}" n)
  string(SUBSTRING "${term}" ${n} -1 rest)
  string(STRIP "${rest}" rest)
  if(flags MATCHES "^-")
    string(REPLACE "," ";" flags "${flags}")
    set(parts "")
    foreach(flag IN LISTS flags)
      roff("${flag}" flag)
      list(APPEND parts "\\fB${flag}\\fR")
    endforeach()
    list(JOIN parts ", " out)
  else()
    roff("${flags}" flags)
    set(out "\\fI${flags}\\fR")
  endif()
  if(NOT rest STREQUAL "")
    roff("${rest}" rest)
    string(APPEND out " \\fI${rest}\\fR")
  endif()
  set(${outvar} "${out}" PARENT_SCOPE)
endfunction()

protect("${help}" help)
string(REPLACE "\n" ";" lines "${help}")

set(state description)      # description, then entries after the "Usage:" line
set(description "")
set(paragraph "")
set(synopsis "")
set(options "")
set(entry_term "")
set(entry_text "")
set(entries 0)

macro(flush_paragraph)
  if(NOT paragraph STREQUAL "" AND NOT paragraph MATCHES "^Exit status:")
    roff("${paragraph}" p)
    string(APPEND description ".PP\n${p}\n")
  endif()
  set(paragraph "")
endmacro()

macro(flush_entry)
  if(NOT entry_term STREQUAL "")
    roff_term("${entry_term}" t)
    roff("${entry_text}" d)
    string(APPEND options ".TP\n${t}\n${d}\n")
    math(EXPR entries "${entries} + 1")
  endif()
  set(entry_term "")
  set(entry_text "")
endmacro()

foreach(line IN LISTS lines)
  if(state STREQUAL "description")
    if(line MATCHES "^Usage: *([^ ]+)(.*)$")
      set(name "${CMAKE_MATCH_1}")
      string(STRIP "${CMAKE_MATCH_2}" args)
      flush_paragraph()
      roff("${name}" name)
      roff("${args}" args)
      set(synopsis ".B ${name}\n${args}\n")
      set(state entries)
    elseif(line STREQUAL "")
      flush_paragraph()
    elseif(paragraph STREQUAL "")
      set(paragraph "${line}")
    else()
      string(APPEND paragraph "\n${line}")
    endif()
  elseif(line MATCHES "^([A-Za-z][^:]*):$")
    # A heading: "Positionals:" lists the arguments, "Options:" the options, any other
    # heading is a group of its own.
    set(heading "${CMAKE_MATCH_1}")
    flush_entry()
    if(heading STREQUAL "Positionals")
      set(heading "ARGUMENTS")
    else()
      string(TOUPPER "${heading}" heading)
    endif()
    roff("${heading}" heading)
    string(APPEND options ".SH ${heading}\n")
  elseif(line MATCHES "^  ([^ ].*)$")
    # "  TERM   TEXT": the text begins after the first run of two or more spaces; a term too
    # long for its column has its text on the lines below.
    set(body "${CMAKE_MATCH_1}")
    flush_entry()
    if(body MATCHES "^(.*[^ ])  +([^ ].*)$")
      # The term never holds two spaces in a row, the text may: split at the first run.
      string(REGEX MATCH "^([^ ]+( [^ ]+)*)  +" head "${body}")
      string(LENGTH "${head}" n)
      string(SUBSTRING "${body}" ${n} -1 entry_text)
      string(STRIP "${head}" entry_term)
    else()
      set(entry_term "${body}")
    endif()
  elseif(line MATCHES "^   +([^ ].*)$" AND NOT entry_term STREQUAL "")
    if(entry_text STREQUAL "")
      set(entry_text "${CMAKE_MATCH_1}")
    else()
      string(APPEND entry_text "\n${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    flush_entry()
  else()
    message(FATAL_ERROR "ManPage.cmake: a --help line of an unknown form: '${line}'")
  endif()
endforeach()
flush_entry()

if(synopsis STREQUAL "" OR entries EQUAL 0)
  message(FATAL_ERROR "ManPage.cmake: no \"Usage:\" line or no options in the --help text of ${PROGRAM}")
endif()

roff("${version}" version)
file(READ "${TEMPLATE}" page)
protect("${page}" page)
string(REPLACE "@SYNOPSIS@\n" "${synopsis}" page "${page}")
string(REPLACE "@DESCRIPTION@\n" "${description}" page "${page}")
string(REPLACE "@OPTIONS@\n" "${options}" page "${page}")
string(REPLACE "@VERSION@" "${version}" page "${page}")
string(REPLACE "${SEMICOLON}" ";" page "${page}")
string(REPLACE "${OPEN_BRACKET}" "[" page "${page}")
string(REPLACE "${CLOSE_BRACKET}" "]" page "${page}")
file(WRITE "${OUTPUT}" "${page}")

# The installed page is compressed, as Debian's manual pages are; -n keeps the file's
# name and time out of it, so that two builds give the same bytes.
execute_process(COMMAND gzip -9 -n -c "${OUTPUT}" OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ManPage.cmake: gzip failed (${rc})")
endif()
