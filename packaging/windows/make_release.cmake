# cmake -DBUILD_DIR=... -DVERSION=... -DMAKENSIS=... -DNSI=... -P make_release.cmake
# The Windows release files in BUILD_DIR, from the program folder that
# `cmake --install BUILD_DIR --strip` stages under BUILD_DIR/release/:
#   corvanta-VERSION-windows-x86_64.zip        the archive the updater installs: the
#                                              program folder as the archive's one top folder
#   corvanta-VERSION-windows-x86_64-setup.exe  the per-user installer (corvanta.nsi)
set(name corvanta-${VERSION}-windows-x86_64)
set(stage ${BUILD_DIR}/release)
set(folder ${stage}/${name})
file(REMOVE_RECURSE ${stage})
file(REMOVE ${BUILD_DIR}/${name}.zip ${BUILD_DIR}/${name}-setup.exe)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${folder} --strip
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${BUILD_DIR}/${name}.zip --format=zip ${name}
  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)

# The uninstaller removes the entries the installer puts at the folder's top, by name.
file(GLOB entries RELATIVE ${folder} ${folder}/*)
list(SORT entries)
set(remove_list "; Made by make_release.cmake from the staged program folder.\n")
foreach(entry ${entries})
  string(REPLACE "/" "\\" windows_entry "${entry}")
  if(IS_DIRECTORY ${folder}/${entry})
    string(APPEND remove_list "RMDir /r \"$INSTDIR\\${windows_entry}\"\n")
  else()
    string(APPEND remove_list "Delete \"$INSTDIR\\${windows_entry}\"\n")
  endif()
endforeach()
file(WRITE ${stage}/remove_list.nsh "${remove_list}")

execute_process(COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${VERSION} -DPROGRAM_FOLDER=${folder}
  -DREMOVE_LIST=${stage}/remove_list.nsh -DOUTFILE=${BUILD_DIR}/${name}-setup.exe ${NSI}
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Windows release files: ${BUILD_DIR}/${name}.zip, ${BUILD_DIR}/${name}-setup.exe")
