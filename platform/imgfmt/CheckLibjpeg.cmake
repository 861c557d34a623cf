# Checks the libjpeg this library links with. The library defines libjpeg's
# jpeg_std_error under libjpeg's own symbol version and hands callers the
# manager of libjpeg's own, looked up in libjpeg by its soname and that
# version (see the end of PdfReader.cpp). That takes a shared libjpeg whose
# jpeg_std_error carries the version: a static libjpeg, or one that does not
# version its symbols, is refused here rather than failing when a JPEG is
# read.
#
# kv_check_libjpeg(<library file> <objdump> <soname variable>) sets the
# variable to the library's soname, or stops with an error.
#
# Also a script, for the tests:
#   cmake -DLIBJPEG=<file> -DOBJDUMP=<objdump> -P CheckLibjpeg.cmake
# prints "libjpeg ok: <soname>" or stops with the same error.
set(KV_LIBJPEG_VERSION LIBJPEG_6.2)

function(kv_check_libjpeg file objdump out)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "libjpeg: ${file} does not exist")
  endif()
  if(NOT objdump)
    message(FATAL_ERROR "libjpeg: objdump is needed to check ${file}")
  endif()
  get_filename_component(real "${file}" REALPATH)
  execute_process(COMMAND "${objdump}" -p "${real}" OUTPUT_VARIABLE head RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT head MATCHES "\n[ \t]*SONAME[ \t]+([^ \t\r\n]+)")
    message(FATAL_ERROR "libjpeg: ${file} is not a shared library; this library needs a shared libjpeg "
                        "(its jpeg_std_error stands in front of libjpeg's)")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  execute_process(COMMAND "${objdump}" -T "${real}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  # A defined function (not *UND*) of that version, default or not.
  if(NOT rc EQUAL 0 OR NOT symbols MATCHES
     "\n[0-9a-f]+ [^\n]*\\.text[^\n]*[ \t]\\(?${KV_LIBJPEG_VERSION}\\)?[ \t]+jpeg_std_error\n")
    message(FATAL_ERROR "libjpeg: ${file} does not define jpeg_std_error with the symbol version "
                        "${KV_LIBJPEG_VERSION}; this library needs a libjpeg of that versioned ABI")
  endif()
  set(${out} "${soname}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kv_check_libjpeg("${LIBJPEG}" "${OBJDUMP}" soname)
  message("libjpeg ok: ${soname}")
endif()
