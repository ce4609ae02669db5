; Zintara's setup: installs for the current user only, without administrator rights.
;
; Built by the release target (packaging/CMakeLists.txt), which defines VERSION, VERSION_QUAD,
; PUBLISHER, COPYRIGHT, APP_EXE, SAVER_SCR, ICON and OUT_FILE.
;
; Command line of the setup:       /S silent; /SCREENSAVER also makes Zintara the user's screen
;                                  saver; /D=folder (last, without quotes) where to install.
; Command line of uninstall.exe:   /S silent; /REMOVESETTINGS also removes the user's settings.

Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zintara"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "ZintaraPro"
!define SETTINGS_KEY "Software\ZintaraPro"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SAVER_VALUE "SCRNSAVE.EXE"

; The private message that makes Zintara save its settings, remove its tray icon and end.
!define WM_CLOSEREQUEST 1127
!define CLOSE_WAIT_MS 10000
!define SYNCHRONIZE 0x00100000
!define SPI_SETSCREENSAVEACTIVE 17
!define SPIF_UPDATEINIFILE_SENDCHANGE 3
; The exit code of a setup that stopped before changing anything.
!define EXIT_NOT_CHANGED 2

Name "Zintara"
Caption "Zintara ${VERSION} Setup"
UninstallCaption "Zintara ${VERSION} Uninstall"
BrandingText "Zintara ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\Zintara"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "Zintara"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 "FileDescription" "Zintara ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION_QUAD}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!define MUI_WELCOMEPAGE_TEXT "This installs Zintara ${VERSION} for you alone; it needs no administrator rights.$\r$\n$\r$\nIf Zintara is running, Setup closes it before it replaces the files. Your settings are kept.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Zintara.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Zintara"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; $0: the main window of a running Zintara (class TfrmMain, caption "Zintara" and its version),
; or 0. Another program's window of that class with another caption is left alone.
!macro FIND_ZINTARA_WINDOW un
Function ${un}FindZintaraWindow
  Push $1
  Push $2
  StrCpy $0 0
  next:
    FindWindow $0 "TfrmMain" "" 0 $0
    StrCmp $0 0 done
    System::Call 'user32::GetWindowTextW(p r0, w .r1, i ${NSIS_MAX_STRLEN})'
    StrCpy $2 $1 8
    StrCmpS $2 "Zintara " done
    StrCmpS $1 "Zintara" done next
  done:
  Pop $2
  Pop $1
FunctionEnd
!macroend

; Closes every running Zintara in order and waits until its process has ended, before anything
; is replaced or removed. One that does not end in time is reported: the user may retry or
; cancel. Cancel, and silent mode, stop the setup with nothing changed.
!macro CLOSE_RUNNING_ZINTARA un
Function ${un}CloseRunningZintara
  Push $0
  Push $1
  Push $2
  Push $3
  again:
    Call ${un}FindZintaraWindow
    StrCmp $0 0 closed
    DetailPrint "Closing the running Zintara"
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
    System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2'
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSEREQUEST}, p 0, p 0)'
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i .r3'
      System::Call 'kernel32::CloseHandle(p r2)'
      ; WAIT_OBJECT_0: it has ended; look for another.
      IntCmp $3 0 again
    ${Else}
      ; Without a handle on the process, its window going is the best sign of its end.
      StrCpy $3 0
      ${Do}
        IsWindow $0 0 again
        Sleep 100
        IntOp $3 $3 + 100
      ${LoopUntil} $3 >= ${CLOSE_WAIT_MS}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Zintara is still running and did not close.$\r$\n$\r$\nEnd it (right-click its icon in the notification area and choose Exit), then choose Retry. Cancel stops without changing anything." /SD IDCANCEL IDRETRY again
    SetErrorLevel ${EXIT_NOT_CHANGED}
    Abort "Zintara did not close: nothing was changed"
  closed:
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

!insertmacro FIND_ZINTARA_WINDOW ""
!insertmacro CLOSE_RUNNING_ZINTARA ""
!insertmacro FIND_ZINTARA_WINDOW "un."
!insertmacro CLOSE_RUNNING_ZINTARA "un."

Section "Zintara" SecProgram
  SectionIn RO
  Call CloseRunningZintara
  SetOutPath "$INSTDIR"
  File "/oname=Zintara.exe" "${APP_EXE}"
  File "/oname=Zintara.scr" "${SAVER_SCR}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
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
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Windows starts a screen saver by the command line in SCRNSAVE.EXE plus " /s", unquoted, so a
; path with spaces (a user name with one) would break it: the short form has none, and it is
; what Windows' own Screen Saver settings write.
Section /o "Make Zintara my screen saver" SecSaver
  GetFullPathName /SHORT $0 "$INSTDIR\Zintara.scr"
  StrCmp $0 "" 0 +2
    StrCpy $0 "$INSTDIR\Zintara.scr"
  WriteRegStr HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}" $0
  System::Call 'user32::SystemParametersInfoW(i ${SPI_SETSCREENSAVEACTIVE}, i 1, p 0, i ${SPIF_UPDATEINIFILE_SENDCHANGE})'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The program, its screen-saver build, a Start-menu shortcut and an entry in your list of installed programs."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSaver} "Shows the flies as your screen saver, in place of the one you have now."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SCREENSAVER" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSaver}
  ${EndIf}
FunctionEnd

; $0: 1 when the path in $1 names the file $2 (either may be in short or long form), else 0.
Function un.SameFile
  Push $3
  Push $4
  StrCpy $0 0
  StrCmp $1 $2 same
  GetFullPathName /SHORT $3 $1
  GetFullPathName /SHORT $4 $2
  StrCmp $3 "" done
  StrCmp $3 $4 same done
  same:
    StrCpy $0 1
  done:
  Pop $4
  Pop $3
FunctionEnd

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
  ; The screen saver setting goes only when it names this copy's screen saver.
  ClearErrors
  ReadRegStr $1 HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
  ${IfNot} ${Errors}
    StrCpy $2 "$INSTDIR\Zintara.scr"
    Call un.SameFile
    ${If} $0 = 1
      DeleteRegValue HKCU "${DESKTOP_KEY}" "${SAVER_VALUE}"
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
