# Run by CPack on its staging folder before packing. For the Debian package the program
# folder sits under /opt/corvanta; the launcher in /usr/bin and the desktop files under
# /usr/share are relative links into it, so the desktop finds them where it looks and an
# unpacked package still resolves them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(prefix "${CPACK_CORVANTA_DEB_PREFIX}")
set(id "${CPACK_CORVANTA_APP_ID}")
if(NOT EXISTS "${stage}${prefix}/Corvanta")
  message(FATAL_ERROR "no client at ${stage}${prefix}/Corvanta")
endif()

# link(PATH TARGET): PATH (absolute on the target system) becomes a link to TARGET, both
# given as they are on the installed system; the link itself is relative.
function(link path target)
  get_filename_component(folder "${path}" DIRECTORY)
  file(RELATIVE_PATH relative "${folder}" "${target}")
  file(MAKE_DIRECTORY "${stage}${folder}")
  file(CREATE_LINK "${relative}" "${stage}${path}" SYMBOLIC)
endfunction()

link(/usr/bin/corvanta "${prefix}/Corvanta")
link(/usr/share/applications/${id}.desktop "${prefix}/share/applications/${id}.desktop")
link(/usr/share/metainfo/${id}.metainfo.xml "${prefix}/share/metainfo/${id}.metainfo.xml")
file(GLOB icons RELATIVE "${stage}${prefix}/share/icons" "${stage}${prefix}/share/icons/hicolor/*/apps/${id}.png")
foreach(icon ${icons})
  link("/usr/share/icons/${icon}" "${prefix}/share/icons/${icon}")
endforeach()
