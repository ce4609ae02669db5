; Zintara's setup: installs for the current user only, without administrator rights.
;
; Built by the release target (packaging/CMakeLists.txt), which defines APP_EXE, SAVER_SCR,
; UNINSTALLER (made by uninstall.nsi), SIDE_BITMAP and OUT_FILE besides what zintara.nsh needs.
;
; Command line of the setup:       /S silent; /SCREENSAVER also makes Zintara the user's screen
;                                  saver; /D=folder (last, without quotes) where to install.

!include "zintara.nsh"

Caption "Zintara ${VERSION} Setup"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\Zintara"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIAddVersionKey /LANG=1033 "FileDescription" "Zintara ${VERSION} Setup"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
; Our fly, beside the first page and the last (the uninstaller has neither).
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_BITMAP}"

!define MUI_WELCOMEPAGE_TEXT "This installs Zintara ${VERSION} for you alone; it needs no administrator rights.$\r$\n$\r$\nIf Zintara is running, Setup closes it before it replaces the files. Your settings are kept.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Zintara.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Zintara"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

!insertmacro CLOSE_RUNNING_ZINTARA ""
!insertmacro SAME_FILE ""

; Where the list entry said an earlier install was, read before this one rewrites it.
Var PreviousInstDir

Section "Zintara" SecProgram
  SectionIn RO
  Call CloseRunningZintara
  SetOutPath "$INSTDIR"
  File "/oname=Zintara.exe" "${APP_EXE}"
  File "/oname=Zintara.scr" "${SAVER_SCR}"
  File "/oname=uninstall.exe" "${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\Zintara.lnk" "$INSTDIR\Zintara.exe" "" "$INSTDIR\Zintara.exe" 0 \
      SW_SHOWNORMAL "" "Animated house flies on your desktop"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Zintara"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zintara.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; What the setup installs (in KB), as its pages said: files of the user's own in the folder
  ; are not Zintara's size.
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Windows starts a screen saver by the command line in SCRNSAVE.EXE plus " /s", unquoted, so a
; path with spaces (a user name with one) would break it: the short form has none, and it is
; what Windows' own Screen Saver settings write.
Section /o "Make Zintara my screen saver" SecSaver
  ; The user's own screen saver (or that they had none) is kept for the uninstaller to put
  ; back. One of ours, left by an earlier install, is not: what it replaced stays recorded.
  ClearErrors
  ReadRegStr $1 HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
  ${If} ${Errors}
    DeleteRegValue HKCU "${UNINSTALL_KEY}" "${PREVIOUS_SAVER_VALUE}"
  ${Else}
    StrCpy $2 "$INSTDIR\Zintara.scr"
    Call SameFile
    ${If} $0 = 0
    ${AndIf} $PreviousInstDir != ""
      StrCpy $2 "$PreviousInstDir\Zintara.scr"
      Call SameFile
    ${EndIf}
    ${If} $0 = 0
      WriteRegStr HKCU "${UNINSTALL_KEY}" "${PREVIOUS_SAVER_VALUE}" $1
    ${EndIf}
  ${EndIf}

  GetFullPathName /SHORT $0 "$INSTDIR\Zintara.scr"
  StrCmp $0 "" 0 +2
    StrCpy $0 "$INSTDIR\Zintara.scr"
  WriteRegStr HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}" $0
  System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_UPDATEINIFILE_SENDCHANGE})'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The program, its screen-saver build, a Start-menu shortcut and an entry in your list of installed programs."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSaver} "Shows the flies as your screen saver, in place of the one you have now (uninstalling Zintara gives that one back)."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetShellVarContext current
  ReadRegStr $PreviousInstDir HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SCREENSAVER" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSaver}
  ${EndIf}
FunctionEnd
