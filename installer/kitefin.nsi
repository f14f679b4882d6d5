; Per-user installer of kitefin: no administrator rights, %LOCALAPPDATA%\Programs\kitefin, a
; Start-menu shortcut and an entry under the user's Uninstall key. /S installs and uninstalls
; silently. Uninstalling never touches the user's data directory.
; makensis -DVERSION=x.y.z -DPROGRAM_DIR=<folder with kitefin.exe> -DOUTFILE=<setup.exe> kitefin.nsi
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kitefin"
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
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\kitefin.exe"
  File "${PROGRAM_DIR}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\kitefin.lnk" "$INSTDIR\kitefin.exe"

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
  Delete "$INSTDIR\kitefin.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\kitefin.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; A start-at-login entry would point at the removed program.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "kitefin"
SectionEnd
