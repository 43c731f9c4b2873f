# The Windows programs (cmake/windows-programs) are built whenever
# mingw-w64 is installed, into bin/ beside the client: zelm-bridge.exe and
# talvex-sim.exe.
find_program(ZELM_MINGW_CXX x86_64-w64-mingw32-g++-win32)
if(ZELM_MINGW_CXX)
  include(ExternalProject)
  ExternalProject_Add(zelm_bridge_exe
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows-programs
    BINARY_DIR ${PROJECT_BINARY_DIR}/windows-programs
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
      -DCMAKE_BUILD_TYPE=Release -DZELM_BIN_DIR=${PROJECT_BINARY_DIR}/bin
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM}
    BUILD_ALWAYS ON  # its own build decides what changed
    INSTALL_COMMAND "")
else()
  message(STATUS "mingw-w64 not found: no zelm-bridge.exe (scripts/setup installs it)")
endif()
