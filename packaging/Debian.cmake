# The Debian package (CPack's DEB generator, `tools/package`): the program and its desktop
# files as `cmake --install` puts them, with a manual page, the copyright and the changelog.
include(GNUInstallDirs)

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

# Debian keeps manual pages and changelogs compressed, without a time stamp.
foreach(page wandelwerk.1 changelog)
    add_custom_command(OUTPUT ${packaging_out}/${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}
        COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${packaging_dir}/${page} ${packaging_out}/${page}.gz
        DEPENDS ${packaging_dir}/${page} VERBATIM)
endforeach()
add_custom_target(packaging_pages ALL
    DEPENDS ${packaging_out}/wandelwerk.1.gz ${packaging_out}/changelog.gz)

install(FILES ${packaging_out}/wandelwerk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT desktop)
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wandelwerk COMPONENT desktop)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wandelwerk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_CONTACT "Velmora <wandelwerk@velmora.de>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and replace text in many files at once")
# The long description; CPack puts the summary before it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Wandelwerk looks for a piece of text in up to 250 files at once and can
replace it in every one of them, in place. It has a German user interface: pick the
files in the file dialog, then only search and see which files hold the
text, or search and replace it everywhere at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt 6 Widgets and libjpeg, as the program file links them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
