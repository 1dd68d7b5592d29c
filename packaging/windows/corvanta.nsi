; The per-user installer of Corvanta for 64-bit Windows, made by makensis from the
; staged program folder (packaging/windows/make_release.cmake passes the defines):
;   VERSION         the release version, "1.0.4.14"
;   PROGRAM_FOLDER  the staged program folder, copied whole
;   REMOVE_LIST     an include file with the removal of each of its top-level entries
;   OUTFILE         the installer to write
; It needs no administrator: it installs into the user's own programs folder, puts
; "Corvanta" on the user's Start menu and lists an uninstaller among the user's apps
; (HKCU). The player's settings (%APPDATA%\Bramblecote\Corvanta) are never touched, by
; the installer nor by the uninstaller. Its pages are NSIS's standard Modern UI pages,
; made of ordinary Windows controls that screen readers read; "/S" installs silently.

Unicode true
; A 64-bit installer: the 32-bit stub does not run where Windows has no 32-bit part.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!define PRODUCT "Corvanta"
!define PUBLISHER "Bramblecote"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; Browsing to another folder appends "\Corvanta" to it, so the program always has a folder of its own.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ABORTWARNING
!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Corvanta.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The pages speak the player's language where the client does (chosen from Windows' own).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Vietnamese"

Section "Corvanta"
  SetOutPath "$INSTDIR"
  File /r "${PROGRAM_FOLDER}/*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Corvanta.exe" "" "$INSTDIR\Corvanta.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Corvanta.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size the apps list shows, in KiB.
  SectionGetSize 0 $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; What the installer put there, entry by entry, and what the updater may leave beside
  ; it (the working folder of an update that could not remove all it replaced); never
  ; the folder's other contents, should a player have put anything else there.
  !include "${REMOVE_LIST}"
  FindFirst $0 $1 "$INSTDIR\.corvanta-update-*"
  ${While} $1 != ""
    RMDir /r "$INSTDIR\$1"
    FindNext $0 $1
  ${EndWhile}
  FindClose $0
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
