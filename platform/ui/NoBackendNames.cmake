# cmake -DHEADERS_DIR=<dir> -P NoBackendNames.cmake: fails, naming file and line, when a header
# in <dir> includes a Qt or Win32 header or names a Qt class (Q followed by a capital and a
# small letter: QWidget, QMenu) or a Qt namespace (Qt::).
if(NOT IS_DIRECTORY "${HEADERS_DIR}")
  message(FATAL_ERROR "no folder of headers: '${HEADERS_DIR}'")
endif()
file(GLOB headers "${HEADERS_DIR}/*.h")
list(LENGTH headers count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} headers in ${HEADERS_DIR}: not the control layer's folder")
endif()
set(found "")
foreach(header ${headers})
  file(STRINGS ${header} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "#[ \t]*include[ \t]*[<\"](Q[A-Za-z]*|windows\\.h|commctrl\\.h)[>\"]"
       OR line MATCHES "(^|[^A-Za-z0-9_])Q[A-Z][a-z][A-Za-z0-9_]*"
       OR line MATCHES "(^|[^A-Za-z0-9_])Qt::")
      get_filename_component(name ${header} NAME)
      string(APPEND found "\n  ${name}:${number}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "backend names in the control layer's public headers:${found}")
endif()
message(STATUS "${count} headers, no backend names")
