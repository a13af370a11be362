# cmake -D BUILD_DIR=<build folder> -D ROOT=<scratch folder> -P InstallTest.cmake
# Installs the build under ROOT/usr as a package would, then checks that exactly the programs and the
# desktop files are there (no sample service, no tests), that the desktop entry names an installed
# program and icon, and that desktop-file-validate and appstreamcli accept the files when installed.

# Everything a package holds, relative to the prefix. A new program or data file goes here.
set(expected
    bin/orvane-album
    bin/orvane-dl
    share/applications/invalid.orvane.album.desktop
    share/icons/hicolor/scalable/apps/invalid.orvane.album.svg
    share/metainfo/invalid.orvane.album.metainfo.xml)

set(prefix ${ROOT}/usr)
file(REMOVE_RECURSE ${ROOT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${ROOT}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed_lines "${installed}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "installed:\n  ${installed_lines}\nexpected:\n  ${expected_lines}")
endif()

# The menu entry starts an installed program and shows an installed icon.
foreach(file IN LISTS expected)
  if(file MATCHES "^share/applications/.*\\.desktop$")
    file(STRINGS ${prefix}/${file} exec REGEX "^Exec=")
    file(STRINGS ${prefix}/${file} icon REGEX "^Icon=")
    string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
    string(REGEX REPLACE "^Icon=" "" icon "${icon}")
    if(NOT exec OR NOT EXISTS ${prefix}/bin/${exec})
      message(FATAL_ERROR "${file} starts '${exec}', which is not installed in bin")
    endif()
    if(NOT icon OR NOT EXISTS ${prefix}/share/icons/hicolor/scalable/apps/${icon}.svg)
      message(FATAL_ERROR "${file} shows icon '${icon}', which is not installed")
    endif()
    list(APPEND desktop_files ${prefix}/${file})
  elseif(file MATCHES "^share/metainfo/")
    list(APPEND metainfo_files ${prefix}/${file})
  endif()
endforeach()

function(run_validator)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  list(JOIN ARGN " " command)
  message(STATUS "${command}\n${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "validation failed: ${command}")
  endif()
endfunction()

find_program(desktop_file_validate desktop-file-validate)
if(desktop_file_validate)
  run_validator(${desktop_file_validate} ${desktop_files})
else()
  message(WARNING "desktop-file-validate is not installed: desktop entries not validated")
endif()
find_program(appstreamcli appstreamcli)
if(appstreamcli)
  run_validator(${appstreamcli} validate --no-net ${metainfo_files})
  # Across the tree: the metainfo's launchable names an installed desktop entry.
  run_validator(${appstreamcli} validate-tree --no-net ${ROOT})
else()
  message(WARNING "appstreamcli is not installed: metainfo not validated")
endif()
