; The uninstaller takes away exactly what the installer put in place, so
; that nothing else a user keeps in the program folder is lost.
Function un.onInit
    StrCpy $0 $INSTDIR
    Call un.refuseWhileRunning
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\${NAME}\${NAME}.lnk"
    RMDir "$SMPROGRAMS\${NAME}"

    !include "${FILES}\uninstall.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
