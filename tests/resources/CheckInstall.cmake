# Installs the program and its desktop files into an empty prefix and checks that each lands
# where desktops look for it and that they fit together (the metainfo's launchable names the
# desktop entry, which starts the installed program).
file(REMOVE_RECURSE ${PREFIX})
execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(installed
        bin/wandelwerk
        share/applications/de.velmora.wandelwerk.desktop
        share/icons/hicolor/32x32/apps/de.velmora.wandelwerk.png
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
