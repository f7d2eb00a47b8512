# The Debian package: `cpack -G DEB` in a configured build folder (scripts/package.sh does it all).
# Run-time libraries come from the binaries (dpkg-shlibdeps); the packages below are the ones no
# binary links but the program needs or uses at run time.
set(CPACK_PACKAGE_NAME trelvani)
set(CPACK_PACKAGE_VENDOR "Halvoren")
set(CPACK_PACKAGE_CONTACT "Halvoren <support@halvoren.de>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copies and synchronises folders with external media")
# Debian wants the long description in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Trelvani copies and synchronises files between a folder on the PC and a folder
on an external medium (a USB drive, a memory card, a mounted network share):
a test run that only reports, a copy, a restore, rules for files that exist on
both sides, verified copies and a report file in the destination. It connects
SMB shares as drive letters and comes with trelvani-cli for scripts and
scheduled runs (systemd user units). The interface is German.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.halvoren.de/trelvani-de.shtml")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# GVfs mounts the shares (its smb backend and FUSE folder), the wine fonts are the forms' design
# faces, xdg-utils opens reports, folders and web pages, libsecret is loaded by QtKeychain.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gvfs, gvfs-backends, gvfs-fuse, fonts-wine, xdg-utils, libsecret-1-0, qt6-translations-l10n")
# A Secret Service keeps the password key; without one a key file of mode 0600 does.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, dbus-user-session")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
include(CPack)

# The package's copyright and its changelog, compressed as Debian wants it.
set(package_doc ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
add_custom_command(
  OUTPUT ${package_doc}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_doc}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${package_doc}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(package_doc ALL DEPENDS ${package_doc}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${package_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trelvani)
