; The MK64-D installer: the console and the command-line programs into Program Files, a
; Start-menu entry for the console, the programs' folder on the user's PATH as an option, and an
; uninstaller that takes all of it away again, the console's settings included.
;   makensis -DVERSION=1.2 -DSOURCE=build/windows/MK64-D -DOUTFILE=...-setup.exe -DICON=...ico
Unicode true
; A 64-bit installer: the programs are 64-bit, and a 64-bit Windows (or Wine) runs it as is.
Target amd64-unicode
!include "MUI2.nsh"
!include "StrFunc.nsh"
${StrRep}
${UnStrRep}

!define PRODUCT "MK64-D"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define ENVIRONMENT_KEY "Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Section "MK64-D" SecProgram
    SectionIn RO
    SetRegView 64
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\MK64-D.lnk" "$INSTDIR\mk64d-console.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\mk64d-console.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; mk64d, mk64d-trend and mk64d-serve from any command prompt: the folder goes on the user's PATH.
Section "mk64d on the PATH" SecPath
    ReadRegStr $0 HKCU "${ENVIRONMENT_KEY}" "Path"
    StrCmp $0 "" 0 +3
    WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" "$INSTDIR"
    Goto done
    WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" "$0;$INSTDIR"
    done:
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "OnPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500
SectionEnd

Section "Uninstall"
    SetRegView 64
    ; Take the folder off the PATH, wherever it stands in it.
    ReadRegStr $0 HKCU "${ENVIRONMENT_KEY}" "Path"
    ${UnStrRep} $0 $0 ";$INSTDIR" ""
    ${UnStrRep} $0 $0 "$INSTDIR;" ""
    StrCmp $0 "$INSTDIR" 0 +2
    StrCpy $0 ""
    StrCmp $0 "" 0 +3
    DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
    Goto pathDone
    WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $0
    pathDone:
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=500

    Delete "$SMPROGRAMS\${PRODUCT}\MK64-D.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    RMDir /r "$INSTDIR"
    ; The programs' settings, kept in the registry under each program's name.
    DeleteRegKey HKCU "Software\mk64d-console"
    DeleteRegKey HKCU "Software\mk64d-trend"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
