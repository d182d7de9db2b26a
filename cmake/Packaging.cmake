# Desktop integration on Linux (menu entry, AppStream data, icon, the SimSun
# font alias, manual page, changelog and copyright) and the Debian package built from the install rules by
# `cpack -G DEB`. Build with -DCMAKE_INSTALL_PREFIX=/usr for the package.

set(PELLAVINE_APP_ID io.github.pellavine.Pellavine)
set(pellavine_linux_dir ${PROJECT_SOURCE_DIR}/resources/linux)

if(UNIX AND NOT APPLE)
    install(FILES ${pellavine_linux_dir}/${PELLAVINE_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${pellavine_linux_dir}/${PELLAVINE_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

    # Fontconfig reads /etc/fonts/conf.d; the file itself lives with the
    # package's data, as Debian's font packages do it, and a link enables it.
    set(pellavine_font_alias 65-pellavine-simsun.conf)
    set(pellavine_font_alias_dir ${CMAKE_INSTALL_DATADIR}/fontconfig/conf.avail)
    install(FILES ${pellavine_linux_dir}/${pellavine_font_alias} DESTINATION ${pellavine_font_alias_dir})
    file(CREATE_LINK ${CMAKE_INSTALL_PREFIX}/${pellavine_font_alias_dir}/${pellavine_font_alias}
         ${CMAKE_CURRENT_BINARY_DIR}/${pellavine_font_alias} SYMBOLIC)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pellavine_font_alias}
            DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/fonts/conf.d)

    # The package's changelog names the version it ships.
    file(STRINGS ${pellavine_linux_dir}/changelog pellavine_changelog_top LIMIT_COUNT 1)
    string(FIND "${pellavine_changelog_top}" "pellavine (${PROJECT_VERSION}) " pellavine_changelog_at)
    if(NOT pellavine_changelog_at EQUAL 0)
        message(FATAL_ERROR "resources/linux/changelog does not begin with version ${PROJECT_VERSION}")
    endif()

    # Debian keeps manual pages and changelogs gzipped, without a file name
    # or time stamp, so that every build makes the same package.
    set(pellavine_docs_dir ${CMAKE_CURRENT_BINARY_DIR}/package-docs)
    foreach(doc pellavine.1 changelog)
        add_custom_command(OUTPUT ${pellavine_docs_dir}/${doc}.gz
                           COMMAND ${CMAKE_COMMAND} -E make_directory ${pellavine_docs_dir}
                           COMMAND gzip -9n -c ${pellavine_linux_dir}/${doc} > ${pellavine_docs_dir}/${doc}.gz
                           DEPENDS ${pellavine_linux_dir}/${doc} VERBATIM)
    endforeach()
    add_custom_target(pellavine_package_docs ALL
                      DEPENDS ${pellavine_docs_dir}/pellavine.1.gz ${pellavine_docs_dir}/changelog.gz)
    install(FILES ${pellavine_docs_dir}/pellavine.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The machine-readable copyright file carries the licence texts.
    install(FILES ${pellavine_docs_dir}/changelog.gz ${pellavine_linux_dir}/copyright
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME pellavine)
set(CPACK_PACKAGE_VENDOR "Pellavine developers")
set(CPACK_PACKAGE_CONTACT "Pellavine developers <pellavine@users.noreply.github.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/pellavine/pellavine)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Paste a text and press Convert: every line becomes one piano note, four
notes a second, pitched by its length against the longest line. The piano
clips are built into the program.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries, Qt's, the MP3 decoder and the sound output's (libpulse,
# ALSA), come from dpkg-shlibdeps: the players' backend is built in. The
# one thing loaded at run time is the font the SimSun alias points to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")

include(CPack)
