# vomarel_warnings(target): the project's warning set, as errors unless VOMAREL_WERROR is off.
function(vomarel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2)
  # GCC 12 reports false -Wrestrict/-Wstringop-overflow/-Warray-bounds inside libstdc++'s
  # std::string at -O2 and above (GCC bug 105329 and relatives); keep them as warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=stringop-overflow
      -Wno-error=array-bounds -Wno-restrict)
    # On a 32-bit target GCC 12 at -O3 also sees a memcmp of more than PTRDIFF_MAX bytes in
    # std::vector's <=> (a bound it cannot prove away, never a real length).
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_compile_options(${target} PRIVATE -Wno-stringop-overread)
    endif()
  endif()
  if(VOMAREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vomarel_qt_test(name sources... LIBS libs...): a Qt Test or GoogleTest executable
# registered with CTest, run on the offscreen platform.
function(vomarel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  vomarel_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  # A cure in a test keeps nothing unless the test names its own quarantine.
  set(environment "QT_QPA_PLATFORM=offscreen;VOMAREL_QUARANTINE=off")
  if(CMAKE_CROSSCOMPILING AND VOMAREL_EMULATOR_SKIPPED_TESTS)
    # The cases the toolchain file names as impossible under its emulator.
    list(JOIN VOMAREL_EMULATOR_SKIPPED_TESTS ":" skipped)
    list(APPEND environment "GTEST_FILTER=-${skipped}")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()
