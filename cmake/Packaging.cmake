# Installing the program and its Debian package.
#
# The program lives in its own folder (KELVORA_INSTALL_DIR, /opt/kelvora) because
# it reads and writes "Kelvora.ini" beside its executable. The install prefix
# is "/", so that `cmake --install` and the package lay out the same tree:
#   /opt/kelvora/Kelvora                            the program
#   /opt/kelvora/kelvora-check                      the check command for installers and support
#   /opt/kelvora/Kelvora.ini                        (package only, made by the postinst) a link to
#   /var/lib/kelvora/Kelvora.ini                     the settings, in a folder group kelvora may write
#   /usr/bin/kelvora                                 a link to it, for the shell
#   /usr/share/applications/kelvora.desktop          the desktop entry
#   /usr/share/icons/hicolor/scalable/apps/kelvora.svg
#   /usr/lib/tmpfiles.d/kelvora.conf                 the embedded engine's lock folder, /run/kelvora/firebird
#   /usr/share/man/man1/kelvora.1.gz, kelvora-check.1.gz   manual pages, from packaging/man/*.scd
#   /usr/share/metainfo/invalid.kelvora.Kelvora.metainfo.xml   AppStream metadata
#   /usr/share/doc/kelvora/copyright, changelog.Debian.gz
#   /usr/share/lintian/overrides/kelvora             the tags about /opt, each with its reason
#
# Build the package: cmake --build <dir> --target Kelvora kelvora-check kelvora-doc,
# then cpack --config <dir>/CPackConfig.cmake (the .deb lands in <dir>/package).

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Install prefix; the program's folder and the desktop files lie below it" FORCE)
endif()

set(KELVORA_INSTALL_PATH "/${KELVORA_INSTALL_DIR}")
set(KELVORA_EXECUTABLE "${KELVORA_INSTALL_PATH}/Kelvora")
# Only root may change the programs' folder; the operators replace the
# settings file in this one (see packaging/postinst.in).
set(KELVORA_SETTINGS_PATH "/var/lib/kelvora")
set(_kelvora_pkg_dir "${PROJECT_BINARY_DIR}/packaging")
file(READ packaging/quarantine.sh KELVORA_QUARANTINE_FUNCTIONS)
get_filename_component(KELVORA_ENGINE_LOCK_PARENT "${KELVORA_ENGINE_LOCK_PATH}" DIRECTORY)

configure_file(packaging/kelvora.desktop.in "${_kelvora_pkg_dir}/kelvora.desktop" @ONLY)
configure_file(packaging/kelvora-tmpfiles.conf.in "${_kelvora_pkg_dir}/kelvora-tmpfiles.conf" @ONLY)
foreach(_script preinst postinst prerm postrm)
  configure_file(packaging/${_script}.in "${_kelvora_pkg_dir}/${_script}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

install(FILES "${_kelvora_pkg_dir}/kelvora.desktop" DESTINATION usr/share/applications)
install(FILES packaging/kelvora.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
# The engine's lock folder for the operators, made again at each boot.
install(FILES "${_kelvora_pkg_dir}/kelvora-tmpfiles.conf" DESTINATION usr/lib/tmpfiles.d RENAME kelvora.conf)

# Absolute: the link leaves /usr for /opt, another top-level folder.
file(CREATE_LINK "${KELVORA_EXECUTABLE}" "${_kelvora_pkg_dir}/kelvora" SYMBOLIC)
install(FILES "${_kelvora_pkg_dir}/kelvora" DESTINATION usr/bin)

# Manual pages (scdoc sources) and the changelog, compressed as Debian wants
# them: gzip -9n, no name or time stamp inside. The pages carry the date of
# the latest changelog entry, so that a build is reproducible.
find_program(KELVORA_SCDOC scdoc REQUIRED)
set(_kelvora_doc_date 1797163200)  # 2026-12-13 12:00 UTC, the changelog's latest entry
set(_kelvora_doc_files "")
foreach(_page kelvora kelvora-check)
  set(_out "${_kelvora_pkg_dir}/${_page}.1.gz")
  add_custom_command(OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${_kelvora_doc_date}
            sh -c "\"$0\" <\"$1\" | gzip -9n >\"$2\"" "${KELVORA_SCDOC}"
            "${PROJECT_SOURCE_DIR}/packaging/man/${_page}.1.scd" "${_out}"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/man/${_page}.1.scd"
    COMMENT "Manual page ${_page}(1)" VERBATIM)
  list(APPEND _kelvora_doc_files "${_out}")
  install(FILES "${_out}" DESTINATION usr/share/man/man1)
endforeach()
set(_kelvora_changelog "${_kelvora_pkg_dir}/changelog.Debian.gz")
add_custom_command(OUTPUT "${_kelvora_changelog}"
  COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" "${PROJECT_SOURCE_DIR}/packaging/changelog" "${_kelvora_changelog}"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog" VERBATIM)
add_custom_target(kelvora-doc ALL DEPENDS ${_kelvora_doc_files} "${_kelvora_changelog}")
install(FILES "${_kelvora_changelog}" packaging/copyright DESTINATION usr/share/doc/kelvora)
install(FILES packaging/kelvora.metainfo.xml DESTINATION usr/share/metainfo RENAME invalid.kelvora.Kelvora.metainfo.xml)
install(FILES packaging/lintian-overrides DESTINATION usr/share/lintian/overrides RENAME kelvora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvora)
set(CPACK_PACKAGE_VENDOR "Kelvora")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Daily sales submission for a retail store's back office")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvora reads a day's payment totals from the store's Firebird point-of-sale\n"
    "database, checks and writes the period-close journal, and opens the\n"
    "submission in the web browser. Operators who change the settings belong to\n"
    "group kelvora.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")

# cpack installs through this script instead of building the whole tree.
set(CPACK_INSTALL_CMAKE_PROJECTS "")
configure_file(packaging/install_for_cpack.cmake.in "${_kelvora_pkg_dir}/install_for_cpack.cmake.in" @ONLY)
file(GENERATE OUTPUT "${_kelvora_pkg_dir}/install_for_cpack.cmake"
     INPUT "${_kelvora_pkg_dir}/install_for_cpack.cmake.in")
set(CPACK_INSTALL_SCRIPTS "${_kelvora_pkg_dir}/install_for_cpack.cmake")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The program keeps its version; the package's revision counts changes of
# the packaging alone, so that an installed older package is upgraded.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvora back office <backoffice@kelvora.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the program links (Qt 6 Widgets, libfbclient2, the C++ runtime)
# come from dpkg-shlibdeps with their versions. What it loads or starts by
# name is added here: the embedded engine that libfbclient2 loads for a plain
# file path, xdg-open for the browser, addgroup for the postinst, and Qt's
# platform plugins (libqt6gui6 only recommends them), without which the
# window cannot open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, xdg-utils, adduser, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${_kelvora_pkg_dir}/preinst;${_kelvora_pkg_dir}/postinst;${_kelvora_pkg_dir}/prerm;${_kelvora_pkg_dir}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
