# NVDA's controller client beside the Windows programs, with its licence: the client
# loads it at run time to speak through NVDA (client/platform/speech/). The DLL is the
# pinned copy that ci/setup.d/nvda-controller.sh takes from its package; the notice says
# what it is and where its source lies, LGPL-2.1.txt is the licence it comes under.
if(NOT CORVANTA_NVDA_CONTROLLER_CLIENT)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/ci/setup.d/nvda-controller.sh --print-path
    OUTPUT_VARIABLE corvanta_nvda_dll RESULT_VARIABLE corvanta_nvda_dll_missing OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(corvanta_nvda_dll_missing)
    message(FATAL_ERROR "NVDA's controller client '${corvanta_nvda_dll}' is not there: run 'bash ci/setup.d/nvda-controller.sh' first")
  endif()
  set(CORVANTA_NVDA_CONTROLLER_CLIENT "${corvanta_nvda_dll}" CACHE FILEPATH "nvdaControllerClient64.dll for the program folder")
endif()
set(corvanta_lgpl_text /usr/share/common-licenses/LGPL-2.1)
if(NOT EXISTS ${corvanta_lgpl_text})
  message(FATAL_ERROR "${corvanta_lgpl_text} (Debian's base-files) is missing")
endif()
install(FILES ${CORVANTA_NVDA_CONTROLLER_CLIENT} DESTINATION .)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/windows/nvda-controller-client-NOTICE.txt
  DESTINATION licenses/nvda-controller-client RENAME NOTICE.txt)
install(FILES ${corvanta_lgpl_text} DESTINATION licenses/nvda-controller-client RENAME LGPL-2.1.txt)
