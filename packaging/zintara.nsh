; What Zintara's setup (zintara.nsi) and its uninstaller (uninstall.nsi) share.
;
; Both are built by the release target (packaging/CMakeLists.txt), which defines VERSION,
; VERSION_QUAD, PUBLISHER, COPYRIGHT and ICON.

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
; In the list entry: the screen saver the user had before the setup made Zintara theirs, for
; the uninstaller to put back. Absent when they had none.
!define PREVIOUS_SAVER_VALUE "PreviousScreenSaver"

; The private message that makes Zintara save its settings, remove its tray icon and end.
!define WM_CLOSEREQUEST 1127
!define CLOSE_WAIT_MS 10000
!define SYNCHRONIZE 0x00100000
!define SPI_SETSCREENSAVEACTIVE 17
!define SPIF_UPDATEINIFILE_SENDCHANGE 3
; The exit code of a setup that stopped before changing anything.
!define EXIT_NOT_CHANGED 2

Name "Zintara"
BrandingText "Zintara ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "Zintara"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION_QUAD}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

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
!insertmacro FIND_ZINTARA_WINDOW "${un}"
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

; $0: 1 when the path in $1 names the file $2 (either may be in short or long form), else 0.
!macro SAME_FILE un
Function ${un}SameFile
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
!macroend
