; Zintara's uninstaller, built on its own so that its file properties describe it rather than
; the setup: an NSIS uninstaller carries the version resource of the script that makes it.
; The installer this script makes (CARRIER) is thrown away; the uninstaller is copied to
; UNINSTALLER as makensis finishes it, and the setup installs that file.
;
; Built by the release target (packaging/CMakeLists.txt), which defines CARRIER and UNINSTALLER
; besides what zintara.nsh needs.
;
; Command line of uninstall.exe:   /S silent; /REMOVESETTINGS also removes the user's settings.

!include "zintara.nsh"

OutFile "${CARRIER}"
!uninstfinalize 'cp "%1" "${UNINSTALLER}"'
UninstallCaption "Zintara ${VERSION} Uninstall"

VIAddVersionKey /LANG=1033 "FileDescription" "Zintara Uninstaller"
VIAddVersionKey /LANG=1033 "OriginalFilename" "uninstall.exe"

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

!insertmacro CLOSE_RUNNING_ZINTARA "un."
!insertmacro SAME_FILE "un."

Section
  WriteUninstaller "$EXEDIR\uninstall.exe"
SectionEnd

Section "un.Zintara" SecUnProgram
  SectionIn RO
  ; It saves its settings, and its start at log-on, as it ends: close it before anything else.
  Call un.CloseRunningZintara

  ; The start at log-on goes when it names this copy, or a file that no longer exists.
  ClearErrors
  ReadRegStr $1 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${IfNot} ${Errors}
    StrCpy $2 "$INSTDIR\Zintara.exe"
    Call un.SameFile
    ${If} $0 = 1
    ${OrIfNot} ${FileExists} $1
      DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${EndIf}
  ${EndIf}
  ; While the screen saver is still this copy's, the one the user had before the setup comes
  ; back (or none, if they had none); one they have chosen since is theirs to keep.
  ClearErrors
  ReadRegStr $1 HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
  ${IfNot} ${Errors}
    StrCpy $2 "$INSTDIR\Zintara.scr"
    Call un.SameFile
    ${If} $0 = 1
      ClearErrors
      ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "${PREVIOUS_SAVER_VALUE}"
      ${If} ${Errors}
        DeleteRegValue HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
      ${Else}
        WriteRegStr HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}" $1
      ${EndIf}
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\Zintara.exe"
  Delete "$INSTDIR\Zintara.scr"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: the user may have put files of their own there.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Zintara.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.My settings" SecUnSettings
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnProgram} "The program, its shortcut, its start at log-on and its list entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnSettings} "Also forget your settings (number of flies, Always on top, Load on startup). Left unticked, they are kept for a later install."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext current
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnSettings}
  ${EndIf}
FunctionEnd
