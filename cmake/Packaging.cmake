# `make package`: two Debian packages (CPack components).
#
# dovecart (component "desktop"), laid out the way an installed desktop program is:
#   /usr/lib/dovecart/Dovecart, Update       the program folder (the two programs sit together)
#   /usr/bin/dovecart                        a link to the main program, for the desktop and PATH
#   /usr/share/dovecart/TBData/              the delivered database and its key, readable by all;
#                                            each user's first start makes their own data folder
#                                            from it with a new key (store/DataStore.h)
#   /usr/share/keyrings/dovecart-archive-keyring.gpg   the maker's repository key
#   /usr/share/dovecart/dovecart.sources     the maker's repository, which the package's postinst
#                                            writes to /etc/apt/sources.list.d (postrm removes it)
#   /usr/share/applications, metainfo, icons/hicolor, doc/dovecart
#
# dovecart-hub (component "hub"), the maker's service for servers:
#   /usr/bin/dovecart-hub, /lib/systemd/system/dovecart-hub.service
#   /etc/dovecart-hub/hub.conf, tips.txt     configuration files (kept on upgrades)
#   the postinst makes the system user dovecart-hub and /var/lib/dovecart-hub (its release/
#   folder root's), and enables and starts the unit
#
# Nothing here is built by default: the package_files target makes what the packages add to the
# programs, and `make package` runs cpack over the existing build folder.

# The maker's package repository the desktop package names, and its public key (a binary OpenPGP
# keyring). Both or neither: without them the package names the sandbox's repository on loopback,
# signed with a throw-away key made in the build folder (scripts/sandbox-repo-key), for `make
# demo` and the tests. The maker's private key never comes near the build.
set(DOVECART_APT_URI "" CACHE STRING
  "The maker's package repository (deb822 URIs); empty: the sandbox's on loopback")
set(DOVECART_APT_KEYRING "" CACHE FILEPATH
  "The maker's public repository key (binary OpenPGP keyring); empty: the sandbox's throw-away key")
set(DOVECART_SANDBOX_PORT 18431 CACHE STRING
  "The loopback port the sandbox serves its package repository on (marketsim --apt-repo)")
set(DOVECART_APT_SUITE stable)
if((DOVECART_APT_URI STREQUAL "") AND (DOVECART_APT_KEYRING STREQUAL ""))
  set(DOVECART_APT_URI "http://127.0.0.1:${DOVECART_SANDBOX_PORT}/apt")
elseif((DOVECART_APT_URI STREQUAL "") OR (DOVECART_APT_KEYRING STREQUAL ""))
  # A package naming the maker's address with the sandbox's key (or the other way round) would
  # fail every apt update of its users.
  message(FATAL_ERROR "Set DOVECART_APT_URI and DOVECART_APT_KEYRING together, or neither")
endif()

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
configure_file(${PROJECT_SOURCE_DIR}/packaging/apt/dovecart.sources.in
  ${_package_dir}/dovecart.sources @ONLY)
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
# The repository key: the maker's, or the sandbox's made once per build folder.
set(_keyring ${_package_dir}/dovecart-archive-keyring.gpg)
if(DOVECART_APT_KEYRING STREQUAL "")
  set(DOVECART_SANDBOX_REPO_KEY ${CMAKE_BINARY_DIR}/sandbox-repo-key)
  add_custom_command(OUTPUT ${_keyring}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/sandbox-repo-key ${DOVECART_SANDBOX_REPO_KEY}
    COMMAND ${CMAKE_COMMAND} -E copy ${DOVECART_SANDBOX_REPO_KEY}/archive-keyring.gpg ${_keyring}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/sandbox-repo-key
    COMMENT "Making the sandbox's repository key")
else()
  add_custom_command(OUTPUT ${_keyring}
    COMMAND ${CMAKE_COMMAND} -E copy ${DOVECART_APT_KEYRING} ${_keyring}
    DEPENDS ${DOVECART_APT_KEYRING})
endif()

# The hub's packaged configuration is the example with the package's folders, so that every key
# the example explains is explained here too.
set(_hub ${PROJECT_SOURCE_DIR}/packaging/hub)
set(_hub_package_dir ${_package_dir}/hub)
file(READ ${PROJECT_SOURCE_DIR}/tools/hub/hub.conf.example _hub_conf)
foreach(pair "/srv/dovecart-hub/release|/var/lib/dovecart-hub/release"
             "/srv/dovecart-hub/DORovu.txt|/etc/dovecart-hub/tips.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 _from)
  list(GET pair 1 _to)
  string(FIND "${_hub_conf}" "${_from}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "tools/hub/hub.conf.example no longer names ${_from}: update cmake/Packaging.cmake")
  endif()
  string(REPLACE "${_from}" "${_to}" _hub_conf "${_hub_conf}")
endforeach()
file(WRITE ${_hub_package_dir}/hub.conf "# Installed by the dovecart-hub package (systemd unit dovecart-hub.service). After a change:
# `dovecart-hub --config /etc/dovecart-hub/hub.conf --check`, then `systemctl restart dovecart-hub`.
${_hub_conf}")
configure_file(${_hub}/changelog.in ${_hub_package_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${_hub_package_dir}/changelog.gz
  COMMAND gzip -9nf -k ${_hub_package_dir}/changelog
  DEPENDS ${_hub_package_dir}/changelog)
add_custom_command(OUTPUT ${_hub_package_dir}/dovecart-hub.8.gz
  COMMAND gzip -9n -c ${_hub}/dovecart-hub.8 > ${_hub_package_dir}/dovecart-hub.8.gz
  DEPENDS ${_hub}/dovecart-hub.8)
# The tips text as Dovecart reads it: GBK, CR LF lines.
file(WRITE ${_hub_package_dir}/tips.utf8 "欢迎使用Quorvex淘宝批量发货助手。\r\n")
add_custom_command(OUTPUT ${_hub_package_dir}/tips.txt
  COMMAND iconv -f UTF-8 -t GBK -o ${_hub_package_dir}/tips.txt ${_hub_package_dir}/tips.utf8
  DEPENDS ${_hub_package_dir}/tips.utf8)

add_custom_target(package_files DEPENDS ${_icon_files} ${_package_dir}/changelog.gz
  ${_package_dir}/dovecart.1.gz ${_keyring} package_database Dovecart Update
  ${_hub_package_dir}/changelog.gz ${_hub_package_dir}/dovecart-hub.8.gz ${_hub_package_dir}/tips.txt
  dovecart-hub)

install(TARGETS Dovecart Update RUNTIME DESTINATION ${DOVECART_PROGRAM_DIR} COMPONENT desktop)
install(FILES ${_package_dir}/dovecart DESTINATION bin COMPONENT desktop)
install(DIRECTORY ${_package_dir}/TBData DESTINATION ${DOVECART_SHARE_DIR} COMPONENT desktop
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE
  PATTERN "*-wal" EXCLUDE PATTERN "*-shm" EXCLUDE)
install(FILES ${_linux}/${DOVECART_DESKTOP_ID}.desktop DESTINATION share/applications
  COMPONENT desktop)
install(FILES ${_package_dir}/${DOVECART_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo
  COMPONENT desktop)
foreach(size IN LISTS _icon_sizes)
  install(FILES ${_package_dir}/icons/${size}x${size}/apps/dovecart.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
endforeach()
install(FILES ${_linux}/copyright ${_package_dir}/changelog.gz DESTINATION share/doc/dovecart
  COMPONENT desktop)
install(FILES ${_package_dir}/dovecart.1.gz DESTINATION share/man/man1 COMPONENT desktop)
install(FILES ${_keyring} DESTINATION share/keyrings COMPONENT desktop)
install(FILES ${_package_dir}/dovecart.sources DESTINATION ${DOVECART_SHARE_DIR} COMPONENT desktop)

install(TARGETS dovecart-hub RUNTIME DESTINATION bin COMPONENT hub)
# bookworm's systemd and lintian keep units below /lib.
install(FILES ${PROJECT_SOURCE_DIR}/tools/hub/dovecart-hub.service
  DESTINATION /lib/systemd/system COMPONENT hub)
install(FILES ${_hub_package_dir}/hub.conf ${_hub_package_dir}/tips.txt
  DESTINATION /etc/dovecart-hub COMPONENT hub)
install(FILES ${_linux}/copyright ${_hub_package_dir}/changelog.gz
  DESTINATION share/doc/dovecart-hub COMPONENT hub)
install(FILES ${_hub_package_dir}/dovecart-hub.8.gz DESTINATION share/man/man8 COMPONENT hub)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop hub)
set(CPACK_PACKAGE_NAME dovecart)
set(CPACK_PACKAGE_VENDOR Quorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvex <support@dovecart.cn>")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME dovecart)
set(CPACK_DEBIAN_HUB_PACKAGE_NAME dovecart-hub)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "batch shipping assistant for Taobao resellers
Dovecart (Quorvex淘宝批量发货助手) downloads a reseller's bought and sold
Taobao orders into a local encrypted database, links each sold order to
the bought order that supplies it and ships the sold orders in batches
with the supplier's courier and tracking number, through the marketplace's
web pages or its open-platform API.")
set(CPACK_DEBIAN_HUB_DESCRIPTION "Dovecart's service: API proxy, quota, tips and releases
dovecart-hub is the maker's service for Dovecart's API way: it forwards the
open-platform calls to the platform's gateway and counts them against each
shop's monthly allowance (in SQLite, or on a PostgreSQL server that several
hubs share), and serves the quota page, the tips text and the signed release
of the Update program. It runs as a systemd service of its own user.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_HUB_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.dovecart.cn)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the programs link, as dpkg-shlibdeps finds them (the browser engine's helper
# process comes with them). The Chinese texts of Qt's dialogs and a Chinese font are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONTROL_EXTRA "${_linux}/postinst;${_linux}/postrm")
# The hub: what it links (shlibdeps, PostgreSQL's client library among them), and what its
# maintainer scripts call.
set(CPACK_DEBIAN_HUB_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_HUB_PACKAGE_CONTROL_EXTRA
  "${_hub}/conffiles;${_hub}/postinst;${_hub}/prerm;${_hub}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
