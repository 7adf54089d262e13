# What a build costs. On a fresh two-core machine compiling is nearly all of it, and more than half of
# that is the tests' own files (GoogleTest and Qt Test bodies); tests/ compiles them without
# optimisation. Linking the many test programs is the rest, which mold makes small.

# Line tables are enough for sanitizer reports, backtraces and profiles; full debug information
# made every file a third slower to compile. -DDOVECART_FULL_DEBUG_INFO=ON brings it back for a
# debugging session.
option(DOVECART_FULL_DEBUG_INFO "Full debug information in the RelWithDebInfo build" OFF)
if(NOT DOVECART_FULL_DEBUG_INFO AND CMAKE_CXX_FLAGS_RELWITHDEBINFO STREQUAL "-O2 -g -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
endif()

# A developer's rebuilds: the compiler cache when the machine has one. Paths are taken relative to
# the source folder, so a second clone or work tree of the repository hits the same entries.
find_program(DOVECART_CCACHE ccache)
if(DOVECART_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1 ${DOVECART_CCACHE})
endif()

# mold (scripts/install-deps installs it) links the test programs, each against Qt and
# QtWebEngine, several times faster than the default linker.
find_program(DOVECART_MOLD mold)
if(DOVECART_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
