# The Windows release files, made by `cmake --build build-windows --target corvanta_release`
# (./test makes them): the release archive the updater installs and the per-user
# installer made by Debian's makensis, both in build-windows/ (windows/make_release.cmake).
find_program(CORVANTA_MAKENSIS makensis)
if(NOT CORVANTA_MAKENSIS)
  message(FATAL_ERROR "makensis is missing (ci/install-packages installs ci/packages.d/windows.txt)")
endif()
add_custom_target(corvanta_release
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
          -DMAKENSIS=${CORVANTA_MAKENSIS} -DNSI=${CMAKE_CURRENT_LIST_DIR}/windows/corvanta.nsi
          -P ${CMAKE_CURRENT_LIST_DIR}/windows/make_release.cmake
  COMMENT "Making the Windows release archive and installer"
  VERBATIM)
add_dependencies(corvanta_release corvanta_program)
