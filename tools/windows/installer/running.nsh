; While Pellavine runs, Windows (and Wine) refuse to open its pellavine.exe
; for writing, since the running program is mapped from it, and none of its
; files could be replaced or removed. The installer and the uninstaller
; therefore stop before they change anything: they ask for the program to
; be closed and look again, or, when cancelled or run with /S, quit with
; exit code 2. The program folder to look in is in $0.
!include "LogicLib.nsh"

!macro REFUSE_WHILE_RUNNING_FUNCTION PREFIX
Function ${PREFIX}refuseWhileRunning
    ${Do}
        ${IfNot} ${FileExists} "$0\pellavine.exe"
            Return
        ${EndIf}
        ClearErrors
        FileOpen $1 "$0\pellavine.exe" a
        ${IfNot} ${Errors}
            FileClose $1
            Return
        ${EndIf}
        ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} is running. Close it, then press Retry." /SD IDCANCEL IDRETRY`
            SetErrorLevel 2
            Quit
        ${EndIf}
    ${Loop}
FunctionEnd
!macroend

!insertmacro REFUSE_WHILE_RUNNING_FUNCTION ""
!insertmacro REFUSE_WHILE_RUNNING_FUNCTION "un."
