# zelm-wine-bridge in the build tree: a copy in bin/, beside zelm-bridge.exe,
# where it looks for the bridge first. The package installs both
# (packaging/CMakeLists.txt).
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelm-wine-bridge ${PROJECT_BINARY_DIR}/bin/zelm-wine-bridge COPYONLY)
