# `make package`: a Debian package of the two programs (CPack), laid out the way an installed
# desktop program is:
#   /usr/lib/dovecart/Dovecart, Update       the program folder (the two programs sit together)
#   /usr/bin/dovecart                        a link to the main program, for the desktop and PATH
#   /usr/share/dovecart/TBData/              the delivered database and its key, readable by all;
#                                            each user's first start makes their own data folder
#                                            from it with a new key (store/DataStore.h)
#   /usr/share/applications, metainfo, icons/hicolor, doc/dovecart
# Nothing here is built by default: the package_files target makes what the package adds to the
# programs, and `make package` runs cpack over the existing build folder.

set(DOVECART_PROGRAM_DIR lib/dovecart)
set(DOVECART_SHARE_DIR share/dovecart)
# The program finds the delivered database from its own folder, wherever the tree was unpacked.
file(RELATIVE_PATH _delivered_from_program /usr/${DOVECART_PROGRAM_DIR} /usr/${DOVECART_SHARE_DIR})
target_compile_definitions(dovecart_store PRIVATE
  DOVECART_INSTALLED_SHARE_FROM_PROGRAM="${_delivered_from_program}")

set(_package_dir ${CMAKE_BINARY_DIR}/package)
set(_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
set(DOVECART_DESKTOP_ID cn.dovecart.Dovecart)

# The release date of the metadata and the changelog: SOURCE_DATE_EPOCH when set (reproducible
# builds), else the day of configuring.
string(TIMESTAMP DOVECART_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP DOVECART_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${_linux}/${DOVECART_DESKTOP_ID}.metainfo.xml.in
  ${_package_dir}/${DOVECART_DESKTOP_ID}.metainfo.xml @ONLY)
configure_file(${_linux}/changelog.in ${_package_dir}/changelog @ONLY)
file(CREATE_LINK ../lib/dovecart/Dovecart ${_package_dir}/dovecart SYMBOLIC)

set(_icon_sizes 16 24 32 48 64 128 256)
set(_icon_files "")
foreach(size IN LISTS _icon_sizes)
  list(APPEND _icon_files ${_package_dir}/icons/${size}x${size}/apps/dovecart.png)
endforeach()
add_custom_command(OUTPUT ${_icon_files}
  COMMAND mkicon ${_package_dir}/icons dovecart ${_icon_sizes}
  DEPENDS mkicon
  COMMENT "Drawing the icon files")
add_custom_command(OUTPUT ${_package_dir}/changelog.gz
  COMMAND gzip -9nf -k ${_package_dir}/changelog
  DEPENDS ${_package_dir}/changelog)
add_custom_command(OUTPUT ${_package_dir}/dovecart.1.gz
  COMMAND gzip -9n -c ${_linux}/dovecart.1 > ${_package_dir}/dovecart.1.gz
  DEPENDS ${_linux}/dovecart.1)
# A delivered database of its own for the package, made afresh with every package: the build
# folder's own (build/bin/TBData) holds what a developer put in it.
add_custom_target(package_database
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_package_dir}/TBData
  COMMAND mkdb ${_package_dir}
  DEPENDS mkdb
  VERBATIM)
add_custom_target(package_files DEPENDS ${_icon_files} ${_package_dir}/changelog.gz
  ${_package_dir}/dovecart.1.gz package_database Dovecart Update)

install(TARGETS Dovecart Update RUNTIME DESTINATION ${DOVECART_PROGRAM_DIR})
install(FILES ${_package_dir}/dovecart DESTINATION bin)
install(DIRECTORY ${_package_dir}/TBData DESTINATION ${DOVECART_SHARE_DIR}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE
  PATTERN "*-wal" EXCLUDE PATTERN "*-shm" EXCLUDE)
install(FILES ${_linux}/${DOVECART_DESKTOP_ID}.desktop DESTINATION share/applications)
install(FILES ${_package_dir}/${DOVECART_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size IN LISTS _icon_sizes)
  install(FILES ${_package_dir}/icons/${size}x${size}/apps/dovecart.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${_linux}/copyright ${_package_dir}/changelog.gz DESTINATION share/doc/dovecart)
install(FILES ${_package_dir}/dovecart.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovecart)
set(CPACK_PACKAGE_VENDOR Quorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvex <support@dovecart.cn>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch shipping assistant for Taobao resellers")
# The extended description, in lines short enough for package managers' screens.
set(CPACK_PACKAGE_DESCRIPTION
  "Dovecart (Quorvex淘宝批量发货助手) downloads a reseller's bought and sold
Taobao orders into a local encrypted database, links each sold order to
the bought order that supplies it and ships the sold orders in batches
with the supplier's courier and tracking number, through the marketplace's
web pages or its open-platform API.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.dovecart.cn)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the programs link, as dpkg-shlibdeps finds them (the browser engine's helper
# process comes with them). The Chinese texts of Qt's dialogs and a Chinese font are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
