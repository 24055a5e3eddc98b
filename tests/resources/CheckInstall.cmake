# Installs the program and its desktop files into an empty prefix and checks that each lands
# where desktops look for it and that they fit together (the metainfo's launchable names the
# desktop entry, which starts the installed program), and that the program's version record,
# the desktop entry and the metainfo all carry the project's version.
file(REMOVE_RECURSE ${PREFIX})
execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(installed
        bin/wandelwerk
        share/applications/wandelwerk.desktop
        share/icons/hicolor/32x32/apps/wandelwerk.png
        share/metainfo/de.velmora.wandelwerk.metainfo.xml)
    if(NOT EXISTS ${PREFIX}/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()

execute_process(COMMAND test -x ${PREFIX}/bin/wandelwerk RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed program is not executable")
endif()

execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net ${PREFIX}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate-tree failed:\n${output}")
endif()

# Each installed file names the one version, project(VERSION); a file that kept a version of
# its own would drift at the next release.
execute_process(COMMAND ${READELF} -p .wandelwerk.version ${PREFIX}/bin/wandelwerk
    RESULT_VARIABLE result OUTPUT_VARIABLE record)
file(READ ${PREFIX}/share/applications/wandelwerk.desktop desktop_entry)
file(READ ${PREFIX}/share/metainfo/de.velmora.wandelwerk.metainfo.xml metainfo)
foreach(check
        "record|FileVersion=${VERSION}"
        "record|ProductVersion=${VERSION}"
        "desktop_entry|\nX-Wandelwerk-Version=${VERSION}\n"
        "metainfo|<release version=\"${VERSION}\"")
    string(REPLACE "|" ";" check "${check}")
    list(GET check 0 variable)
    list(GET check 1 expected)
    string(FIND "${${variable}}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${variable} lacks \"${expected}\":\n${${variable}}")
    endif()
endforeach()
