# Run by cpack once it has made the package: takes the entry of the folder
# /opt out of the package's data, so that the package does not own it. Every
# Debian system has /opt (base-files makes it), and a package that owns it is
# its only owner: purging the package would then try to remove /opt and warn
# that it is not empty. The entries below it (/opt/apps and the installation
# folder) stay the package's own. The data is unpacked and packed again in
# the same order, everything owned by root as before.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(work "${deb}.data")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/tree")
  execute_process(COMMAND ar x "${deb}" data.tar.gz WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND tar -tzf data.tar.gz WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed
                    OUTPUT_VARIABLE entries)
  endif()
  if(failed)
    message(FATAL_ERROR "cannot read the data of ${deb}")
  endif()
  string(REGEX REPLACE "(^|\n)\\./opt/\n" "\\1" entries "${entries}")
  file(WRITE "${work}/entries" "${entries}")
  foreach(step
      "tar;-xpzf;data.tar.gz;-C;tree"
      "tar;--create;--no-recursion;--owner=root:0;--group=root:0;--format=gnu;-f;data.tar;-C;tree;-T;entries"
      "gzip;-9nf;data.tar"
      "ar;r;${deb};data.tar.gz")
    execute_process(COMMAND ${step} WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed ERROR_VARIABLE said)
    if(failed)
      message(FATAL_ERROR "cannot take /opt out of ${deb}: ${step}: ${said}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${work}")
endforeach()
