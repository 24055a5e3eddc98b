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
        share/applications/de.velmora.wandelwerk.desktop
        share/icons/hicolor/16x16/apps/de.velmora.wandelwerk.png
        share/icons/hicolor/24x24/apps/de.velmora.wandelwerk.png
        share/icons/hicolor/32x32/apps/de.velmora.wandelwerk.png
        share/icons/hicolor/48x48/apps/de.velmora.wandelwerk.png
        share/icons/hicolor/64x64/apps/de.velmora.wandelwerk.png
        share/icons/hicolor/128x128/apps/de.velmora.wandelwerk.png
        share/icons/hicolor/256x256/apps/de.velmora.wandelwerk.png
        share/icons/hicolor/scalable/apps/de.velmora.wandelwerk.svg
        share/metainfo/de.velmora.wandelwerk.metainfo.xml)
    if(NOT EXISTS ${PREFIX}/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()

# Each hicolor size folder holds a PNG of that size (the IHDR chunk's width and height).
foreach(size 16 24 32 48 64 128 256)
    file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/de.velmora.wandelwerk.png header
         OFFSET 0 LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    string(SUBSTRING "${header}" 32 16 dimensions)
    math(EXPR expected "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" expected "${expected}")
    string(LENGTH "${expected}" digits)
    while(digits LESS 8)
        string(PREPEND expected "0")
        math(EXPR digits "${digits} + 1")
    endwhile()
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL "${expected}${expected}")
        message(FATAL_ERROR "the ${size}x${size} icon is not a PNG of that size: ${header}")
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
file(READ ${PREFIX}/share/applications/de.velmora.wandelwerk.desktop desktop_entry)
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
