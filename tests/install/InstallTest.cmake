# cmake -D BUILD_DIR=<build folder> -D ROOT=<scratch folder> -D CPACK=<cpack> -P InstallTest.cmake
# Installs the build under ROOT/usr as a package would, then checks that exactly the programs, the
# desktop files, the manual pages, the completion and the package's documents are there (no sample
# service, no tests), that the desktop entry names an installed program and icon, that the completion
# offers what orvane-dl takes, and that desktop-file-validate and appstreamcli accept the files when
# installed. Then it makes the Debian package, which lintian (when installed) must pass with no error
# and no warning.

# Everything a package holds, relative to the prefix. A new program or data file goes here.
set(expected
    bin/orvane-album
    bin/orvane-dl
    share/bash-completion/completions/orvane-dl
    share/doc/orvane-album/changelog.gz
    share/doc/orvane-album/copyright
    share/man/man1/orvane-album.1.gz
    share/man/man1/orvane-dl.1.gz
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

# The completion: each command's options are those orvane-dl lists for it when given one it lacks,
# and the values of --quality and --ext.
function(complete words expected)
  execute_process(
    COMMAND bash -c "source \"$0\"; COMP_WORDS=($1); COMP_WORDS+=(\"$2\"); COMP_CWORD=$((\${#COMP_WORDS[@]} - 1)); _orvane_dl; printf '%s\\n' \"\${COMPREPLY[@]}\" | sort | tr '\\n' ' '"
            ${prefix}/share/bash-completion/completions/orvane-dl "orvane-dl ${words}" "${ARGN}"
    RESULT_VARIABLE result OUTPUT_VARIABLE offered ERROR_VARIABLE errors)
  string(STRIP "${offered}" offered)
  if(NOT result EQUAL 0 OR NOT offered STREQUAL expected)
    message(FATAL_ERROR "completing 'orvane-dl ${words} ${ARGN}' offers '${offered}', not '${expected}' ${errors}")
  endif()
endfunction()
foreach(command search tracks download update)
  execute_process(COMMAND ${prefix}/bin/orvane-dl ${command} 1 --no-such-option ERROR_VARIABLE message OUTPUT_QUIET)
  if(NOT message MATCHES "the options are ([^\n]*)")
    message(FATAL_ERROR "orvane-dl ${command} lists no options: ${message}")
  endif()
  string(REPLACE ", " ";" options "${CMAKE_MATCH_1}")
  list(SORT options)
  list(JOIN options " " options)
  complete("${command}" "${options}" "--")
endforeach()
complete("" "download" "dow")
complete("download 1 --quality" "high normal" "")
complete("update --ext" "m4a mp3" "")

# The package: built from this build folder as the README says, then checked by lintian.
set(package ${ROOT}/package)
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${package}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB debs ${package}/*.deb)
if(NOT result EQUAL 0 OR NOT debs)
  message(FATAL_ERROR "cpack -G DEB failed:\n${output}")
endif()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE contents)
foreach(file IN LISTS expected)
  if(NOT contents MATCHES "\\./usr/${file}\n")
    message(FATAL_ERROR "the package lacks /usr/${file}:\n${contents}")
  endif()
endforeach()
find_program(lintian lintian)
if(lintian)
  run_validator(${lintian} --fail-on error,warning --no-tag-display-limit ${debs})
else()
  message(WARNING "lintian is not installed: the package not checked")
endif()
