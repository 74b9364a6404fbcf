# The Windows packages, from the same install rules as the Debian one: cpack
# in a Windows build folder writes a portable ZIP and an installer made with
# NSIS (makensis, which Debian's nsis package has for Linux too).
#
# Both hold bin\blokpack.exe, bin\blokconv.exe, README.txt and the licence
# notices. The installer adds a Start menu shortcut and offers the window in
# Explorer's "Open with" for textures (.tex) and BMP and PNG pictures,
# without changing any type's default (packaging/BlokOpenWith.nsh). Its
# uninstaller removes every file, shortcut and key the installer wrote, and
# a type's key only where the installer made it and nothing else has come to
# use it since. Over an older version it upgrades in place; over a newer one
# it stops (packaging/BlokUpgrade.nsh).

# The licence notice names the Qt source a release carries beside the
# packages: the Debian version that scripts/build-qt-windows.sh built, from
# the stamp it leaves in the Qt's folder (ui/CMakeLists.txt hands the folder
# up as BLOK_QT_PREFIX).
set(BLOK_QT_SOURCE_VERSION "(the version named in qt6-base-source/)")
if(BLOK_QT_PREFIX AND EXISTS ${BLOK_QT_PREFIX}/.blok-qt-complete)
  file(STRINGS ${BLOK_QT_PREFIX}/.blok-qt-complete blok_qt_stamp REGEX "^qt6-base ")
  string(REGEX REPLACE "^qt6-base " "" BLOK_QT_SOURCE_VERSION "${blok_qt_stamp}")
endif()
configure_file(packaging/windows-notice.txt.in ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# The README for Windows users, in the line ends Notepad has always shown.
configure_file(packaging/README-windows.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
# The licence texts of the PNG libraries compiled into both programs, from
# the sources they were built from (zlib's from its Debian package).
install(FILES ${BLOK_SPNG_SOURCE}/LICENSE DESTINATION licenses/libspng)
install(FILES ${BLOK_DEFLATE_SOURCE}/COPYING DESTINATION licenses/libdeflate)
install(FILES /usr/share/doc/libz-mingw-w64-dev/copyright DESTINATION licenses/zlib-mingw-w64)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME "BlokPacker-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "BLOK Packer")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "BLOK Packer")
set(CPACK_PACKAGE_EXECUTABLES blokpack "BLOK Packer")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)

# The installer's name, its Start menu folder and its entry among the
# installed programs carry no version, so that an upgrade keeps one of each;
# the entry's version is a field of its own.
set(CPACK_NSIS_PACKAGE_NAME "BLOK Packer")
set(CPACK_NSIS_DISPLAY_NAME "${CPACK_NSIS_PACKAGE_NAME}")
set(blok_uninstall_key "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
# A 64-bit installer for a 64-bit program: it sees the registry and the
# program folders as the program does, and runs where only 64-bit programs
# run (wine without its 32-bit half). The installer's own version resource
# names the version it installs.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
  VIProductVersion ${PROJECT_VERSION}.0
  VIAddVersionKey /LANG=1033 ProductName 'BLOK Packer'
  VIAddVersionKey /LANG=1033 ProductVersion ${PROJECT_VERSION}
  VIAddVersionKey /LANG=1033 FileVersion ${PROJECT_VERSION}
  VIAddVersionKey /LANG=1033 FileDescription 'BLOK Packer ${PROJECT_VERSION} Setup'
  VIAddVersionKey /LANG=1033 CompanyName 'the BLOK Packer developers'
  VIAddVersionKey /LANG=1033 LegalCopyright 'Copyright (c) 2026 the BLOK Packer developers. MIT licence.'
  !define BLOK_UNINSTALL_KEY '${blok_uninstall_key}'
  !include '${PROJECT_SOURCE_DIR}/packaging/BlokUpgrade.nsh'
  !include '${PROJECT_SOURCE_DIR}/packaging/BlokOpenWith.nsh'")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/ui/blokpack.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/ui/blokpack.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\blokpack.exe")
set(CPACK_NSIS_MODIFY_PATH OFF)
# Not the template's "uninstall the old version first", which would run the
# old uninstaller and with it take away the user's settings.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL OFF)
# Before the first file: a newer version stops the installer, an older
# one's Start menu folder is taken over. Files keep no build time inside the
# installer, so that the same files give the same installer.
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "
  Call BlokRefuseDowngrade
  !insertmacro BlokTakeOverStartMenu
  SetDateSave off")

# "Open with" for the types the window takes: packaging/BlokOpenWith.nsh.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  !insertmacro BlokOfferOpenWith")
# The installer's own key is removed here, before the template's uninstall
# steps, which would leave its empty vendor key behind. So are the settings
# of the user who uninstalls: the dialogs' folders, and the key Qt's file
# dialog makes for its own while it is empty. Once the window has closed
# normally, the file dialog's view is in it (FileDialog), a subkey that the
# file dialog of every Qt program shares, so that it stays.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  DeleteRegKey HKCU 'Software\\\\blokpack'
  DeleteRegKey /ifempty /ifnovalues HKCU 'Software\\\\QtProject\\\\OrganizationDefaults'
  DeleteRegKey /ifempty /ifnovalues HKCU 'Software\\\\QtProject'
  !insertmacro BlokWithdrawOpenWith
  DeleteRegKey SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}'
  DeleteRegKey /ifempty /ifnovalues SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'")
