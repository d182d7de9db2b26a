; What the installer puts in place.
!include "FileFunc.nsh"

Function .onInit
    ; The folder of the version installed, if any.
    StrCpy $0 $INSTDIR
    Call refuseWhileRunning
FunctionEnd

; The version installed before, wherever it is, is removed by its own
; uninstaller, which takes away exactly the files that version put in place:
; a file this version no longer ships, a media plugin above all (Qt loads
; every one it finds), must not stay behind.
Function removePreviousVersion
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${IfNot} ${FileExists} "$0\uninstall.exe"
        Return
    ${EndIf}
    Call refuseWhileRunning
    DetailPrint "Removing the version installed in $0"
    ; _?= runs it in place and waits for it; it cannot delete itself then.
    ClearErrors
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    ${If} ${Errors}
    ${OrIf} $1 != 0
        MessageBox MB_OK|MB_ICONSTOP "The version installed in $0 could not be removed." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
FunctionEnd

Section "Install"
    SetShellVarContext all
    ; The folder may have changed on the directory page.
    StrCpy $0 $INSTDIR
    Call refuseWhileRunning
    Call removePreviousVersion

    !include "${FILES}\install.nsh"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut starts the program in its own folder.
    SetOutPath "$INSTDIR"
    CreateDirectory "$SMPROGRAMS\${NAME}"
    CreateShortcut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\pellavine.exe" "" "$INSTDIR\pellavine.exe" 0

    ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pellavine.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd
