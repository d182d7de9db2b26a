; The Windows installer: the program folder, a Start-menu shortcut and an
; uninstaller registered with Windows. tools/build-windows.sh runs makensis
; with VERSION, ICON, FILES (the folder holding the generated lists of the
; program's files) and OUTFILE defined.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define NAME "Pellavine"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES\${NAME}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!include "installer.nsh"
!include "uninstaller.nsh"
