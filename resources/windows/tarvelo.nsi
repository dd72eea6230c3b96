; The Windows installer: installs for the current user only, so that no administrator is asked and
; config.ini beside tarvelo.exe stays writable. It offers Tarvelo under "Open with" for PDF files
; and on folders, and never makes itself the default PDF viewer.
;   makensis -DVERSION=x.y.z -DPORTABLE=<portable folder> -DREMOVALS=<its removals .nsh> -DOUTFILE=<setup.exe> tarvelo.nsi
; The removals list names every file and folder of the portable folder (scripts/build-windows.sh
; writes it), so that the uninstaller removes those and nothing else, whatever folder was chosen.
Unicode true
; A 64-bit installer for a 64-bit program: it also runs where only 64-bit Windows code can.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define APP "Tarvelo"
!define EXE "tarvelo.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
; Where Explorer finds the programs of the "Open with" list and the commands of a folder's menu.
!define APPLICATION_KEY "Software\Classes\Applications\${EXE}"
!define FOLDER_VERB_KEY "Software\Classes\Directory\shell\${APP}"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${PORTABLE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}"

    WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "${APP}"
    WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
    WriteRegStr HKCU "${APPLICATION_KEY}\SupportedTypes" ".pdf" ""
    WriteRegStr HKCU "Software\Classes\.pdf\OpenWithList\${EXE}" "" ""
    WriteRegStr HKCU "${FOLDER_VERB_KEY}" "" "Tarvelo で圧縮"
    WriteRegStr HKCU "${FOLDER_VERB_KEY}" "Icon" '"$INSTDIR\${EXE}"'
    WriteRegStr HKCU "${FOLDER_VERB_KEY}\command" "" '"$INSTDIR\${EXE}" "%1"'

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there and the settings the program wrote beside itself, then
; the folder if nothing else is left in it.
Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${APP}.lnk"
    DeleteRegKey HKCU "${APPLICATION_KEY}"
    DeleteRegKey HKCU "Software\Classes\.pdf\OpenWithList\${EXE}"
    DeleteRegKey HKCU "${FOLDER_VERB_KEY}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    !include "${REMOVALS}"
    Delete "$INSTDIR\config.ini"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
