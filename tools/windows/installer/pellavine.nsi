; The Windows installer: the program folder, a Start-menu shortcut and an
; uninstaller registered with Windows. make-installer.sh runs makensis with
; PRODUCT (product.nsh, made by CMake: version, publisher, copyright), ICON,
; FILES (the folder holding the generated lists of the program's files),
; OUTFILE and SETUP_NAME (its file name), and SIGN (a command that signs the
; file named after it) when the build signs.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "${PRODUCT}"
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

; The installer's file properties.
VIProductVersion "${VERSION_FOUR_PART}"
VIFileVersion "${VERSION_FOUR_PART}"
VIAddVersionKey /LANG=0 "ProductName" "${NAME}"
VIAddVersionKey /LANG=0 "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "OriginalFilename" "${SETUP_NAME}"
VIAddVersionKey /LANG=0 "Comments" "${DESCRIPTION}"

!ifdef SIGN
    !finalize '${SIGN} "%1"' = 0
    !uninstfinalize '${SIGN} "%1"' = 0
!endif

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!include "running.nsh"
!include "installer.nsh"
!include "uninstaller.nsh"
