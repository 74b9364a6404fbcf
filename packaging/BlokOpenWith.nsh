; Explorer's "Open with" for the types the window takes, included by the
; installer script that CPack writes (cmake/BlokWindowsPackage.cmake
; defines BLOK_UNINSTALL_KEY first and inserts BlokOfferOpenWith among the
; install steps, BlokWithdrawOpenWith among the uninstall steps).
;
; Each type gets a ProgID whose open command is the window with the file as
; its argument, named in the type's OpenWithProgids, and is listed among the
; SupportedTypes of the program's Applications key. The type's own key and
; its default are left to whatever owns them, so that no association
; changes. Keys go to SHCTX: the machine's classes for an install for all
; users, the user's otherwise.

!include LogicLib.nsh

!define BLOK_CLASSES "Software\Classes"
!define BLOK_APPLICATION "${BLOK_CLASSES}\Applications\blokpack.exe"
!define BLOK_OPEN_COMMAND '"$INSTDIR\bin\blokpack.exe" "%1"'
!define BLOK_ICON '"$INSTDIR\bin\blokpack.exe",0'

; The types, each with its ProgID and the name Explorer shows for it. The
; pictures are those Pack reads.
!macro BlokForEachType MACRO
  !insertmacro ${MACRO} ".tex" "BLOKPacker.Texture" "BLOK texture"
  !insertmacro ${MACRO} ".bmp" "BLOKPacker.Bitmap" "BMP picture"
  !insertmacro ${MACRO} ".png" "BLOKPacker.Png" "PNG picture"
!macroend

; Where the installer makes a type's key itself, it notes so in its own
; entry among the installed programs (a value "MadeTypeKey.tex" there),
; out of the way, rather than in the type's key, which regedit and every
; program that looks at the type show. The uninstaller removes the key
; only where that note is, and only if nothing else has come to use it.
!macro BlokOfferType EXTENSION PROGID DESCRIPTION
  ; 1.0.0 kept the note as a value of the type's key: it moves to the entry.
  ReadRegStr $0 SHCTX "${BLOK_CLASSES}\${EXTENSION}" "BLOKPackerMadeThisKey"
  ${If} $0 == "1"
    WriteRegDWORD SHCTX "${BLOK_UNINSTALL_KEY}" "MadeTypeKey${EXTENSION}" 1
    DeleteRegValue SHCTX "${BLOK_CLASSES}\${EXTENSION}" "BLOKPackerMadeThisKey"
  ${EndIf}
  ; Fails only where the key is missing: a key without subkeys gives "".
  ; An installation being upgraded made its keys already, and kept the note.
  ClearErrors
  EnumRegKey $0 SHCTX "${BLOK_CLASSES}\${EXTENSION}" 0
  ${If} ${Errors}
    WriteRegDWORD SHCTX "${BLOK_UNINSTALL_KEY}" "MadeTypeKey${EXTENSION}" 1
  ${EndIf}
  WriteRegStr SHCTX "${BLOK_CLASSES}\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr SHCTX "${BLOK_CLASSES}\${PROGID}\DefaultIcon" "" '${BLOK_ICON}'
  WriteRegStr SHCTX "${BLOK_CLASSES}\${PROGID}\shell\open\command" "" '${BLOK_OPEN_COMMAND}'
  WriteRegStr SHCTX "${BLOK_CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "${BLOK_APPLICATION}\SupportedTypes" "${EXTENSION}" ""
!macroend

!macro BlokWithdrawType EXTENSION PROGID DESCRIPTION
  DeleteRegKey SHCTX "${BLOK_CLASSES}\${PROGID}"
  DeleteRegValue SHCTX "${BLOK_CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty /ifnovalues SHCTX "${BLOK_CLASSES}\${EXTENSION}\OpenWithProgids"
  ReadRegDWORD $0 SHCTX "${BLOK_UNINSTALL_KEY}" "MadeTypeKey${EXTENSION}"
  ${If} $0 == 1
    DeleteRegKey /ifempty /ifnovalues SHCTX "${BLOK_CLASSES}\${EXTENSION}"
  ${EndIf}
!macroend

; Explorer is told once that the associations changed, so that its menus
; show the change without a restart.
!macro BlokOfferOpenWith
  WriteRegStr SHCTX "${BLOK_APPLICATION}" "FriendlyAppName" "$(^Name)"
  WriteRegStr SHCTX "${BLOK_APPLICATION}\DefaultIcon" "" '${BLOK_ICON}'
  WriteRegStr SHCTX "${BLOK_APPLICATION}\shell\open\command" "" '${BLOK_OPEN_COMMAND}'
  !insertmacro BlokForEachType BlokOfferType
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

; The note of the keys made lives in the entry, which the uninstaller
; deletes after these steps.
!macro BlokWithdrawOpenWith
  DeleteRegKey SHCTX "${BLOK_APPLICATION}"
  !insertmacro BlokForEachType BlokWithdrawType
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend
