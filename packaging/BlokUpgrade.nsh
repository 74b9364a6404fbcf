; What the Windows installer does when BLOK Packer is installed already,
; included by the installer script that CPack writes
; (cmake/BlokWindowsPackage.cmake defines BLOK_UNINSTALL_KEY first).
;
; An older version is upgraded in place: the new files overwrite the old
; ones, and the uninstaller, its entry in the list of installed programs
; (one key, whatever the version) and the "Open with" keys are written
; anew. The old uninstaller is not run, so that the settings it would take
; away (the dialogs' remembered folders) stay. A newer version is left
; alone: the installer says so and ends with exit code 2, silent or not.

!include WordFunc.nsh

; Before the first page, and again before the first file in a silent run,
; which shows no pages.
!define MUI_CUSTOMFUNCTION_GUIINIT BlokRefuseDowngrade

Function BlokRefuseDowngrade
  ReadRegStr $R0 SHCTX "${BLOK_UNINSTALL_KEY}" "DisplayVersion"
  StrCmp $R0 "" done
  ${VersionCompare} "$R0" "${VERSION}" $R1
  StrCmp $R1 "1" 0 done
    MessageBox MB_OK|MB_ICONSTOP "BLOK Packer $R0 is installed, which is newer than this version, ${VERSION}.$\n$\nTo install ${VERSION}, first uninstall BLOK Packer $R0 under Settings > Apps." /SD IDOK
    SetErrorLevel 2
    Quit
  done:
FunctionEnd

; The Start menu: the shortcuts of the version installed before go, and the
; new ones are made in the same folder, unless that folder was named after
; a version (1.0.0 made "BLOK Packer 1.0"), which gives way to "BLOK
; Packer". Runs before the template writes the shortcuts into
; $STARTMENU_FOLDER, which is empty in a silent run.
!macro BlokTakeOverStartMenu
  ReadRegStr $0 SHCTX "${BLOK_UNINSTALL_KEY}" "StartMenu"
  StrCmp $0 "" blok_start_menu_chosen
    Delete "$SMPROGRAMS\$0\BLOK Packer.lnk"
    Delete "$SMPROGRAMS\$0\Uninstall.lnk"
    RMDir "$SMPROGRAMS\$0"
    StrCmp $STARTMENU_FOLDER "" 0 +2
      StrCpy $STARTMENU_FOLDER $0
  blok_start_menu_chosen:
  StrCmp $STARTMENU_FOLDER "BLOK Packer 1.0" 0 +2
    StrCpy $STARTMENU_FOLDER "BLOK Packer"
!macroend
