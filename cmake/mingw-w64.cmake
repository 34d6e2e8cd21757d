# Cross-compiles for Windows with mingw-w64. Included by the per-architecture
# toolchain files, which set MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR. The
# posix-thread compilers are the ones GoogleTest builds with. Whether Wine
# runs the result here is the architecture list's business, not this file's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
