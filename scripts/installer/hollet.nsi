; The setup program of Hollet: puts Hollet.dll into the host's folder, registers it and adds an
; uninstall entry. makensis gets VERSION, HOST_FOLDER (the default folder), STAGE (the folder
; holding the stripped Hollet.dll) and OUTFILE from the build (scripts/installer/CMakeLists.txt).
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh

!macro require_define name
  !ifndef ${name}
    !error "makensis needs -D${name}=..."
  !endif
!macroend
!insertmacro require_define VERSION
!insertmacro require_define HOST_FOLDER
!insertmacro require_define STAGE
!insertmacro require_define OUTFILE

; The installer's version and the DLL's version resource must agree.
!getdllversion "${STAGE}/Hollet.dll" dll_version_
!if "${dll_version_1}.${dll_version_2}.${dll_version_3}.${dll_version_4}" != "${VERSION}"
  !error "Hollet.dll says version ${dll_version_1}.${dll_version_2}.${dll_version_3}.${dll_version_4}, the build says ${VERSION}"
!endif

!define PRODUCT "Hollet"
!define PUBLISHER "The Hollet developers"
!define RUNTIME "ZQLuaRuntime.dll"
; Named after the add-in, so it can never be taken for the host's own uninstaller.
!define UNINSTALLER "Hollet-uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Hollet"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${HOST_FOLDER}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

DirText "Hollet is an add-in: it goes into the folder the host is installed in, the folder that \
holds ${RUNTIME}." "Host folder"
Page directory "" "" LeaveHostFolder
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var previous_folder

; regsvr32 in a process of its own, so that setup never holds the DLL loaded: its exit code is 0
; only when the DLL loaded and its registration entry point answered S_OK.
!macro regsvr32 switches result
  ClearErrors
  ExecWait '"$SYSDIR\regsvr32.exe" ${switches} "$INSTDIR\Hollet.dll"' ${result}
  ${If} ${Errors}
    StrCpy ${result} "not started"
  ${EndIf}
!macroend

Function LeaveHostFolder
  ${IfNot} ${FileExists} "$INSTDIR\${RUNTIME}"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$INSTDIR does not hold ${RUNTIME}.$\r$\n$\r$\nChoose the \
folder the host is installed in: Hollet.dll runs only beside the host's ${RUNTIME}."
    Abort
  ${EndIf}
FunctionEnd

; A copy left in another folder would keep an uninstaller that unregisters the class this setup
; is about to register: remove that copy first, with its own uninstaller.
Function RemoveCopyElsewhere
  ReadRegStr $previous_folder HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $previous_folder == ""
  ${OrIf} $previous_folder == $INSTDIR
    Return
  ${EndIf}
  ${If} ${FileExists} "$previous_folder\${UNINSTALLER}"
    DetailPrint "Removing the copy in $previous_folder"
    ExecWait '"$previous_folder\${UNINSTALLER}" /S _?=$previous_folder' $0
    Delete "$previous_folder\${UNINSTALLER}"
  ${EndIf}
FunctionEnd

Section "Hollet" main_section
  ; Checked again here: a silent install has no folder page.
  ${IfNot} ${FileExists} "$INSTDIR\${RUNTIME}"
    DetailPrint "$INSTDIR does not hold ${RUNTIME}; nothing was installed."
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR does not hold ${RUNTIME}: it is not the host's folder.$\r$\n\
Nothing was installed." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}

  Call RemoveCopyElsewhere
  ReadRegStr $previous_folder HKLM "${UNINSTALL_KEY}" "InstallLocation"

  SetOutPath "$INSTDIR"
  ; A Hollet.dll in use cannot be replaced: say so instead of going on with the old file.
  SetOverwrite try
  copy_dll:
  ClearErrors
  File "${STAGE}/Hollet.dll"
  ${If} ${Errors}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$INSTDIR\Hollet.dll cannot be replaced: it is in use.$\r$\n\
Close the host and choose Retry." /SD IDCANCEL IDRETRY copy_dll
    DetailPrint "$INSTDIR\Hollet.dll is in use; nothing was changed."
    SetErrorLevel 4
    Abort
  ${EndIf}

  !insertmacro regsvr32 "/s" $0
  ${If} $0 != 0
    DetailPrint "Hollet.dll could not be registered (regsvr32: $0)."
    ; What a failed registration may have written goes again; a copy that was here before keeps
    ; its uninstaller and entry, a fresh one leaves nothing behind.
    !insertmacro regsvr32 "/s /u" $1
    ${If} $previous_folder != $INSTDIR
      Delete "$INSTDIR\Hollet.dll"
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "Hollet.dll could not be registered in $INSTDIR (it did not load \
beside ${RUNTIME}, or its registration failed).$\r$\nHollet is not installed." /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  SectionGetSize ${main_section} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what setup added and nothing else: the host's files and folder stay.
Section "Uninstall"
  !insertmacro regsvr32 "/s /u" $0
  ${If} $0 != 0
  ${AndIf} ${FileExists} "$INSTDIR\Hollet.dll"
    ; Without its registration removed the class would point at a missing file: keep everything,
    ; so that running this again once the host's runtime is back finishes the job.
    DetailPrint "Hollet.dll could not be unregistered (regsvr32: $0); nothing was removed."
    MessageBox MB_OK|MB_ICONSTOP "Hollet.dll in $INSTDIR could not be unregistered (it did not load \
beside ${RUNTIME}).$\r$\nNothing was removed." /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
  Delete "$INSTDIR\Hollet.dll"
  Delete "$INSTDIR\${UNINSTALLER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
