# Run when the package is made (the install into cpack's staging folder):
# writes the package's Debian changelog, one entry for the version being
# packed, compressed as policy wants it (gzip -9n: no name, no time stamp),
# and installs it beside the copyright file. A native package (no Debian
# revision) names it changelog.gz, any other changelog.Debian.gz. The date
# is the time of packing, or SOURCE_DATE_EPOCH when the environment sets it.
# Set by the caller: KV_DEB_PACKAGE, KV_DEB_VERSION, KV_DEB_MAINTAINER,
# KV_DEB_WORK (a folder of the build tree for the file).
string(TIMESTAMP kv_when "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(KV_DEB_VERSION MATCHES "-")
  set(kv_name changelog.Debian)
else()
  set(kv_name changelog)
endif()
file(REMOVE_RECURSE "${KV_DEB_WORK}")
file(MAKE_DIRECTORY "${KV_DEB_WORK}")
file(WRITE "${KV_DEB_WORK}/${kv_name}"
  "${KV_DEB_PACKAGE} (${KV_DEB_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * Release ${KV_DEB_VERSION} of the KivoraScan document-scanning suite.\n"
  "\n"
  " -- ${KV_DEB_MAINTAINER}  ${kv_when}\n")
execute_process(COMMAND gzip -9nf ${kv_name} WORKING_DIRECTORY "${KV_DEB_WORK}" RESULT_VARIABLE kv_failed)
if(kv_failed)
  message(FATAL_ERROR "cannot compress the changelog in ${KV_DEB_WORK}")
endif()
file(INSTALL "${KV_DEB_WORK}/${kv_name}.gz"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/usr/share/doc/${KV_DEB_PACKAGE}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
