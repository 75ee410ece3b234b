; The setup program of Hollet: puts Hollet.dll into the host's folder, registers it and adds an
; uninstall entry. makensis gets VERSION, HOST_FOLDER (the default folder), STAGE (the folder
; holding the stripped Hollet.dll), REGISTRATION (registration.nsh, the registry steps generated
; from that Hollet.dll), OUTFILE and SIGN (the command that signs a file, or leaves it unsigned)
; from the build (scripts/installer/CMakeLists.txt).
;
; Setup and uninstaller run nothing from the host's folder, which its users may be able to write:
; they write and remove the keys of Hollet.dll's registration themselves (registry.nsh), and a
; copy elsewhere goes by setup's own hand, not by its uninstaller.
;
; Exit status of setup and uninstaller: 0 done; 2 the folder does not hold the host's runtime;
; 3 the registration's keys could not be written (those written are put back as they were); 4 a
; Hollet.dll is in use by a running host, or cannot be written (nothing was changed); 5 a newer
; Hollet is installed.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include WordFunc.nsh
!include "${__FILEDIR__}\registry.nsh"
!include /CHARSET=UTF8 "${REGISTRATION}"

!macro require_define name
  !ifndef ${name}
    !error "makensis needs -D${name}=..."
  !endif
!macroend
!insertmacro require_define VERSION
!insertmacro require_define HOST_FOLDER
!insertmacro require_define STAGE
!insertmacro require_define REGISTRATION
!insertmacro require_define OUTFILE
!insertmacro require_define SIGN

; The uninstaller is signed before it is packed, the setup program once it is written; the stage
; keeps the uninstaller as packed, for the release's checks.
!uninstfinalize '"${SIGN}" "%1"' = 0
!uninstfinalize 'cp "%1" "${STAGE}/Hollet-uninstall.exe"' = 0
!finalize '"${SIGN}" "%1"' = 0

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
Var installed_version
Var folder_name      ; ResolveFolder's folder: in, and its own name out
Var folder_identity  ; ResolveFolder's other answer

; A DLL that a process has loaded cannot be opened for writing. While DLL is in use: ask to close
; the host and retry; on cancel (and silently) stop with exit status 4, before anything changed.
!macro stop_while_in_use dll what
  ${If} ${FileExists} "${dll}"
    ${Do}
      ClearErrors
      FileOpen $R9 "${dll}" a
      ${IfNot} ${Errors}
        FileClose $R9
        ${Break}
      ${EndIf}
      ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${dll} is in use: the host has it \
loaded.$\r$\n$\r$\nClose the host and choose Retry. ${what}" /SD IDCANCEL IDRETRY`
        DetailPrint "${dll} is in use. ${what}"
        SetErrorLevel 4
        Abort
      ${EndIf}
    ${Loop}
  ${EndIf}
!macroend

Function LeaveHostFolder
  ${IfNot} ${FileExists} "$INSTDIR\${RUNTIME}"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$INSTDIR does not hold ${RUNTIME}.$\r$\n$\r$\nChoose the \
folder the host is installed in: Hollet.dll runs only beside the host's ${RUNTIME}."
    Abort
  ${EndIf}
FunctionEnd

; One folder has many names: its short name, other letter cases, a trailing backslash, the links
; and junctions that lead to it. ResolveFolder gives the name the system resolves from an open handle
; (long names, every link followed, no trailing backslash) and the folder's identity (the volume's
; serial number and the folder's file index); only these tell whether two names are one folder. A
; folder that cannot be opened keeps the name it was given and has no identity ("").
Function ResolveFolder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $folder_identity ""
  ; FILE_READ_ATTRIBUTES, shared every way, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS (a folder).
  System::Call 'kernel32::CreateFileW(w "$folder_name", i 0x80, i 7, p 0, i 3, i 0x02000000, p 0) p .r0'
  ${If} $0 <> -1  ; INVALID_HANDLE_VALUE
  ${AndIf} $0 <> 0
    System::Call 'kernel32::GetFinalPathNameByHandleW(p r0, w .r1, i ${NSIS_MAX_STRLEN}, i 0) i .r2'
    ${If} $2 > 0
    ${AndIf} $2 < ${NSIS_MAX_STRLEN}
      StrCpy $3 $1 8
      StrCpy $4 $1 4
      ${If} $3 == "\\?\UNC\"
        StrCpy $1 $1 "" 8
        StrCpy $folder_name "\\$1"
      ${ElseIf} $4 == "\\?\"
        StrCpy $folder_name $1 "" 4
      ${EndIf}
    ${EndIf}
    ; BY_HANDLE_FILE_INFORMATION: the serial number is its 8th DWORD, the file index its 12th and 13th.
    System::Call '*(i, i, i, i, i, i, i, i, i, i, i, i, i) p .r1'
    System::Call 'kernel32::GetFileInformationByHandle(p r0, p r1) i .r2'
    ${If} $2 <> 0
      System::Call '*$1(i, i, i, i, i, i, i, i .r2, i, i, i, i .r3, i .r4)'
      StrCpy $folder_identity "$2:$3:$4"
    ${EndIf}
    System::Free $1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

!macro resolve_folder folder name identity
  StrCpy $folder_name "${folder}"
  Call ResolveFolder
  StrCpy ${name} $folder_name
  StrCpy ${identity} $folder_identity
!macroend

; Writes what Hollet.dll's DllRegisterServer writes for $registration_module, without loading it.
; When a step fails, every key the steps may have changed is put back as it was, and
; $registration_error says what failed.
Function WriteRegistration
  StrCpy $registration_error ""
  !insertmacro reg_drop_backup
  !insertmacro registration_saved reg_save_key
  ${If} $registration_error == ""
    !insertmacro registration_write
    ${If} $registration_error != ""
      !insertmacro registration_saved reg_restore_key
    ${EndIf}
  ${EndIf}
  !insertmacro reg_drop_backup
FunctionEnd

; A copy left in another folder would keep an uninstaller that unregisters the class this setup
; registered: once the new copy is registered, that copy's files go. Setup deletes them itself;
; nothing of that folder runs. The class's keys are the new copy's already, the entry is written
; anew.
Function RemoveCopyElsewhere
  DetailPrint "Removing the copy in $previous_folder"
  ClearErrors
  Delete "$previous_folder\Hollet.dll"
  Delete "$previous_folder\${UNINSTALLER}"
  ${If} ${Errors}
    DetailPrint "Some of the copy in $previous_folder could not be deleted: delete it by hand."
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

  ReadRegStr $installed_version HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $installed_version != ""
    ${VersionCompare} "${VERSION}" "$installed_version" $0
    ${If} $0 == 2
      DetailPrint "Hollet $installed_version is installed, newer than ${VERSION}; nothing was changed."
      MessageBox MB_OK|MB_ICONSTOP "Hollet $installed_version is installed, which is newer than this \
setup's ${VERSION}.$\r$\nTo go back to ${VERSION}, uninstall Hollet first. Nothing was changed." /SD IDOK
      SetErrorLevel 5
      Abort
    ${EndIf}
  ${EndIf}

  ; The folder is registered and listed by its own name, whichever name setup was given: the one
  ; the host's own files are loaded by, and one that no link's removal takes away.
  !insertmacro resolve_folder $INSTDIR $INSTDIR $0
  ; The copy installed before is upgraded in place when it is in this folder by any of its names;
  ; names are compared as they are only when a folder cannot be opened.
  ReadRegStr $previous_folder HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $previous_folder != ""
    !insertmacro resolve_folder $previous_folder $1 $2
    ${If} $1 == $INSTDIR
      StrCpy $previous_folder ""
    ${ElseIf} $0 != ""
    ${AndIf} $2 == $0
      StrCpy $previous_folder ""
    ${EndIf}
  ${EndIf}
  !insertmacro stop_while_in_use "$INSTDIR\Hollet.dll" "Nothing was changed."
  ${If} $previous_folder != ""
    !insertmacro stop_while_in_use "$previous_folder\Hollet.dll" "Nothing was changed."
  ${EndIf}

  ; The new copy goes in beside the working one, which steps aside only for as long as the new one
  ; takes to register, and comes back, its keys as they were, when that fails.
  SetOutPath "$INSTDIR"
  SetOverwrite on
  Delete "$INSTDIR\Hollet.new.dll"
  Delete "$INSTDIR\Hollet.old.dll"
  ClearErrors
  File "/oname=$INSTDIR\Hollet.new.dll" "${STAGE}/Hollet.dll"
  ${If} ${Errors}
    DetailPrint "$INSTDIR\Hollet.new.dll could not be written; nothing was changed."
    MessageBox MB_OK|MB_ICONSTOP "Hollet.dll could not be written into $INSTDIR.$\r$\nNothing was \
changed." /SD IDOK
    Delete "$INSTDIR\Hollet.new.dll"
    SetErrorLevel 4
    Abort
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\Hollet.dll"
    Rename "$INSTDIR\Hollet.dll" "$INSTDIR\Hollet.old.dll"
  ${EndIf}
  Rename "$INSTDIR\Hollet.new.dll" "$INSTDIR\Hollet.dll"

  !insertmacro registration_of $INSTDIR
  Call WriteRegistration
  ${If} $registration_error != ""
    DetailPrint "Hollet.dll could not be registered: $registration_error."
    Delete "$INSTDIR\Hollet.dll"
    ${If} ${FileExists} "$INSTDIR\Hollet.old.dll"
      Rename "$INSTDIR\Hollet.old.dll" "$INSTDIR\Hollet.dll"
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "Hollet.dll could not be registered in $INSTDIR: \
$registration_error.$\r$\nHollet ${VERSION} is not installed; what was installed before stays." /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
  Delete "$INSTDIR\Hollet.old.dll"
  ${If} $previous_folder != ""
    Call RemoveCopyElsewhere
  ${EndIf}

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  SectionGetSize ${main_section} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what setup added and nothing else: the host's files and folder stay. A Hollet.dll that a
; running host holds stops it before anything changes (a file left for the next restart would be
; deleted then even if Hollet had been installed again meanwhile). The registration goes as
; DllUnregisterServer removes it, without loading Hollet.dll: the class's key with its subtree, the
; ProgIDs, the type library's registration and the module's AppID keys; AppID, CLSID and whatever
; is not Hollet's stay.
Section "Uninstall"
  !insertmacro stop_while_in_use "$INSTDIR\Hollet.dll" "Nothing was removed."
  ClearErrors
  Delete "$INSTDIR\Hollet.dll"
  ${If} ${Errors}
    ; A host loaded it since the check.
    DetailPrint "$INSTDIR\Hollet.dll is in use. Nothing was removed."
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\Hollet.dll is in use: the host has it loaded.$\r$\nClose \
the host and run the uninstaller again." /SD IDOK
    SetErrorLevel 4
    Abort
  ${EndIf}
  !insertmacro registration_of $INSTDIR
  !insertmacro registration_remove
  Delete "$INSTDIR\${UNINSTALLER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
