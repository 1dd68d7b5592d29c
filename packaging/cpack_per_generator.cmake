# Read by CPack once per generator: the Debian package installs under /opt/corvanta,
# the archive is the program folder at its top.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "${CPACK_CORVANTA_DEB_PREFIX}")
endif()
