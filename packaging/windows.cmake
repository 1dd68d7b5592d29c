# The Windows program folder: `cmake --install build-windows --prefix DIR` makes DIR hold
# Corvanta.exe, updater.exe, the voice core livekit_ffi.dll (from the pinned win_amd64
# wheel, checked against its hash when it is loaded, so copied as it is), NVDA's
# controller client nvdaControllerClient64.dll with its licence under licenses/,
# locales/ and sounds/, and nothing else: the programs are linked statically, so no compiler runtime
# lies beside them, and the test-only stand-ins of the Wine stage are never installed.
install(TARGETS Corvanta updater RUNTIME DESTINATION .)
install(DIRECTORY ${CMAKE_BINARY_DIR}/locales/ DESTINATION locales FILES_MATCHING PATTERN "*.ftl" PATTERN CMakeFiles EXCLUDE)
install(DIRECTORY ${CORVANTA_SOUNDS_DIR}/ DESTINATION sounds FILES_MATCHING PATTERN "*.ogg" PATTERN "*.wav")
install(FILES ${CORVANTA_WINDOWS_PREFIX}/livekit/livekit_ffi.dll DESTINATION .)
include(${CMAKE_CURRENT_LIST_DIR}/windows_speech.cmake)

# Everything the program folder holds that the build makes.
add_custom_target(corvanta_program)
add_dependencies(corvanta_program Corvanta updater corvanta_locales)
if(TARGET corvanta_sounds)
  add_dependencies(corvanta_program corvanta_sounds)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/windows_release.cmake)
