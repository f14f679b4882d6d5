; Per-user installer of kitefin: no administrator rights, %LOCALAPPDATA%\Programs\kitefin, a
; Start-menu shortcut and an entry under the user's Uninstall key. /S installs and uninstalls
; silently. Installing over an older version keeps the shortcut and the start-at-login entry as
; they are; neither installing nor uninstalling touches the user's data directory. A running
; kitefin is asked to quit first; one that has not quit after 10 s is left running, with nothing
; replaced or removed (silently: exit status 2).
; makensis -DVERSION=x.y.z -DPROGRAM_DIR=<folder with kitefin.exe> -DOUTFILE=<setup.exe> kitefin.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include WinMessages.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kitefin"
; The program's AppUserModelID: its notifications are attributed to the shortcut that carries it.
!define APP_ID "com.kitefin.orla"
; Every running kitefin has a hidden top-level window of this class; WM_CLOSE to it quits it.
!define RUNNING_WINDOW_CLASS "kitefin.tray"
!define QUIT_WAIT_TENTHS 100
; The WebView2 runtime's client id, under EdgeUpdate, per machine or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "kitefin"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\kitefin"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Asks every running kitefin to quit and waits, up to 10 s, until none is left and the program
; file can be written; then the caller may replace or remove it. Past that the user may retry
; or give up, which aborts (the default when silent).
!macro STOP_RUNNING_PROGRAM un
Function ${un}ProgramFileIsFree
  Push $0
  Push $1
  StrCpy $0 1
  ${If} ${FileExists} "$INSTDIR\kitefin.exe"
    ; Windows refuses to open a running program's file for writing.
    ClearErrors
    FileOpen $1 "$INSTDIR\kitefin.exe" a
    ${If} ${Errors}
      StrCpy $0 0
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

Function ${un}StopRunningProgram
  Push $0
  Push $1
  Push $2
  Push $3
  ${Do}
    StrCpy $1 0 ; tenths of a second waited
    StrCpy $2 0 ; the window last asked to close
    ${Do}
      FindWindow $0 "${RUNNING_WINDOW_CLASS}"
      ${If} $0 P= 0
        Call ${un}ProgramFileIsFree
        Pop $3
        ${IfThen} $3 = 1 ${|} ${ExitDo} ${|}
      ${ElseIf} $0 P<> $2
        ; Posted, not sent: a program that hangs must not hang the installer.
        System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
        StrCpy $2 $0
      ${EndIf}
      ${IfThen} $1 >= ${QUIT_WAIT_TENTHS} ${|} ${ExitDo} ${|}
      Sleep 100
      IntOp $1 $1 + 1
    ${Loop}
    ${IfThen} $1 < ${QUIT_WAIT_TENTHS} ${|} ${ExitDo} ${|}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "kitefin 仍在运行，无法继续。$\r$\n请先退出 kitefin，再点“重试”。" /SD IDCANCEL IDRETRY`
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro STOP_RUNNING_PROGRAM ""
!insertmacro STOP_RUNNING_PROGRAM "un."

; Gives the shortcut on the stack the program's AppUserModelID, through the shell link's property
; store (NSIS's CreateShortcut has no way to set it).
Function SetShortcutAppId
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r1 ""
  ${If} $1 P<> 0
    ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
    ${IUnknown::QueryInterface} $1 '("${IID_IPropertyStore}",.r3)'
    ${If} $2 P<> 0
    ${AndIf} $3 P<> 0
      ${IPersistFile::Load} $2 '("$0",${STGM_READWRITE}).r4'
      ${If} $4 = 0
        System::Call '*(&w${NSIS_MAX_STRLEN} "${APP_ID}")p.r4'
        System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r5'
        System::Call '*(&i2 ${VT_LPWSTR}, &i6, p r4, &i8)p.r6'
        ${IPropertyStore::SetValue} $3 '(r5,r6)'
        ${IPropertyStore::Commit} $3 ""
        ${IPersistFile::Save} $2 '("$0",1)'
        System::Free $6
        System::Free $5
        System::Free $4
      ${EndIf}
    ${EndIf}
    !insertmacro ComHlpr_SafeRelease $3
    !insertmacro ComHlpr_SafeRelease $2
    ${IUnknown::Release} $1 ""
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function CheckWebView2
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" 0 +2
  ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  StrCmp $0 "" missing
  StrCmp $0 "0.0.0.0" missing found
  missing:
    MessageBox MB_OK|MB_ICONINFORMATION "kitefin 的窗口需要 Microsoft Edge WebView2 Runtime，这台电脑上还没有安装。$\r$\n请从 https://go.microsoft.com/fwlink/p/?LinkId=2124703 下载安装。$\r$\n在此之前 kitefin 会改用默认浏览器打开。" /SD IDOK
  found:
FunctionEnd

Section "kitefin"
  Call StopRunningProgram
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\kitefin.exe"
  File "${PROGRAM_DIR}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\kitefin.lnk" "$INSTDIR\kitefin.exe"
  Push "$SMPROGRAMS\kitefin.lnk"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "kitefin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "kitefin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kitefin.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckWebView2
SectionEnd

Section "Uninstall"
  Call un.StopRunningProgram
  Delete "$INSTDIR\kitefin.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\kitefin.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; A start-at-login entry would point at the removed program.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "kitefin"
SectionEnd
