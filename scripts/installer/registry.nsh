; The registry steps that registration.nsh lists (generated from Hollet.dll by registration_nsh),
; each done as the module's DllRegisterServer and DllUnregisterServer do it: as the registrar runs
; the scripts and as RegisterTypeLib and UnRegisterTypeLib take the type library. So setup and
; uninstaller register and unregister Hollet.dll without loading it, or anything beside it.
;
; A step names its view: own (setup's, a 32-bit process's) or native64 (the 64-bit view, on 64-bit
; Windows only, where a 32-bit RegisterTypeLib registers the interfaces too); its root (HKCR, HKCU,
; HKLM or HKU); and its key. A writing step runs only while $registration_error is empty and, when
; it fails, says there what failed. A removing step does what it can. The steps use $R5 to $R9.

!include LogicLib.nsh
!include x64.nsh

Var registration_module  ; the module's path
Var registration_folder  ; its folder, with a closing backslash: the type library's help folder
Var registration_error

!define reg_handle_HKCR 0x80000000
!define reg_handle_HKCU 0x80000001
!define reg_handle_HKLM 0x80000002
!define reg_handle_HKU 0x80000003
!define KEY_READ 0x20019
!define KEY_ALL_ACCESS 0xF003F
!define KEY_WOW64_64KEY 0x100
!define ERROR_FILE_NOT_FOUND 2
; Where setup keeps the keys it may change while it writes, to put them back when writing fails.
!define REGISTRATION_BACKUP "Software\Hollet setup\Saved keys"

; The module is FOLDER\Hollet.dll.
!macro registration_of folder
  StrCpy $registration_folder "${folder}"
  StrCpy $R9 $registration_folder "" -1
  ${If} $R9 != "\"
    StrCpy $registration_folder "$registration_folder\"
  ${EndIf}
  StrCpy $registration_module "$registration_folderHollet.dll"
!macroend

; A step's view: the registry instructions work in it, and $R5 holds its flag for the registry
; functions. A native64 step is skipped where there is no 64-bit view.
!macro reg_view_begin view
  !if "${view}" == native64
    ${If} ${RunningX64}
    SetRegView 64
    StrCpy $R5 ${KEY_WOW64_64KEY}
  !else if "${view}" == own
    StrCpy $R5 0
  !else
    !error "no registry view ${view}"
  !endif
!macroend
!macro reg_view_end view
  !if "${view}" == native64
    SetRegView default
    ${EndIf}
  !endif
!macroend

; Removes the key $R6 of root, in the view of $R5, with its subtree: $R9 is 0 when it is gone (or
; was not there), the error otherwise.
!macro reg_delete_subtree root
  IntOp $R7 ${KEY_ALL_ACCESS} | $R5
  System::Call 'advapi32::RegOpenKeyExW(p ${reg_handle_${root}}, w R6, i 0, i R7, *p .R8) i .R9'
  ${If} $R9 = 0
    System::Call 'advapi32::RegDeleteTreeW(p R8, p 0) i .R9'
    System::Call 'advapi32::RegCloseKey(p R8)'
    ${If} $R9 = 0
      System::Call 'advapi32::RegDeleteKeyExW(p ${reg_handle_${root}}, w R6, i R5, i 0) i .R9'
    ${EndIf}
  ${EndIf}
  ${IfThen} $R9 = ${ERROR_FILE_NOT_FOUND} ${|} StrCpy $R9 0 ${|}
!macroend

; Writing.

; The key and the keys on its path; values it has stay.
!macro reg_create_key view root key
  ${If} $registration_error == ""
    !insertmacro reg_view_begin ${view}
    StrCpy $R6 "${key}"
    IntOp $R7 ${KEY_ALL_ACCESS} | $R5
    System::Call 'advapi32::RegCreateKeyExW(p ${reg_handle_${root}}, w R6, i 0, p 0, i 0, i R7, p 0, *p .R8, p 0) i .R9'
    ${If} $R9 = 0
      System::Call 'advapi32::RegCloseKey(p R8)'
    ${Else}
      StrCpy $registration_error "${root}\$R6 could not be created (error $R9)"
    ${EndIf}
    !insertmacro reg_view_end ${view}
  ${EndIf}
!macroend

; The value name ("": the key's default value) as a string.
!macro reg_set_string view root key name text
  ${If} $registration_error == ""
    !insertmacro reg_view_begin ${view}
    ClearErrors
    WriteRegStr ${root} "${key}" "${name}" "${text}"
    ${If} ${Errors}
      StrCpy $registration_error "${root}\${key}: the value $\"${name}$\" could not be written"
    ${EndIf}
    !insertmacro reg_view_end ${view}
  ${EndIf}
!macroend

!macro reg_set_number view root key name number
  ${If} $registration_error == ""
    !insertmacro reg_view_begin ${view}
    ClearErrors
    WriteRegDWORD ${root} "${key}" "${name}" ${number}
    ${If} ${Errors}
      StrCpy $registration_error "${root}\${key}: the value $\"${name}$\" could not be written"
    ${EndIf}
    !insertmacro reg_view_end ${view}
  ${EndIf}
!macroend

; The key with its subtree, written afresh after this (ForceRemove) or not at all (Delete).
!macro reg_clear_key view root key
  ${If} $registration_error == ""
    !insertmacro reg_view_begin ${view}
    StrCpy $R6 "${key}"
    !insertmacro reg_delete_subtree ${root}
    ${If} $R9 <> 0
      StrCpy $registration_error "${root}\$R6 could not be removed (error $R9)"
    ${EndIf}
    !insertmacro reg_view_end ${view}
  ${EndIf}
!macroend

; Removing.

!macro reg_remove_tree view root key
  !insertmacro reg_view_begin ${view}
  DeleteRegKey ${root} "${key}"
  !insertmacro reg_view_end ${view}
  ClearErrors
!macroend

!macro reg_remove_value view root key name
  !insertmacro reg_view_begin ${view}
  DeleteRegValue ${root} "${key}" "${name}"
  !insertmacro reg_view_end ${view}
  ClearErrors
!macroend

; Its values do not keep a key; a subkey does.
!macro reg_remove_key_without_subkeys view root key
  !insertmacro reg_view_begin ${view}
  DeleteRegKey /ifnosubkeys ${root} "${key}"
  !insertmacro reg_view_end ${view}
  ClearErrors
!macroend

; A type library version's key, as UnRegisterTypeLib leaves it: when nothing but FLAGS and HELPDIR
; is left in it, those two go, then the key, then the library's key when it has no other version.
!macro reg_remove_type_library_version view root key library
  !insertmacro reg_view_begin ${view}
  StrCpy $R6 0
  ClearErrors
  ${Do}
    EnumRegKey $R7 ${root} "${key}" $R6
    IntOp $R6 $R6 + 1
    ${IfThen} $R7 == "FLAGS" ${|} ${Continue} ${|}
    ${IfThen} $R7 == "HELPDIR" ${|} ${Continue} ${|}
    ${Break}
  ${Loop}
  ${IfNot} ${Errors}  ; the key is there
  ${AndIf} $R7 == ""  ; and holds nothing else
    DeleteRegKey /ifnosubkeys ${root} "${key}\FLAGS"
    DeleteRegKey /ifnosubkeys ${root} "${key}\HELPDIR"
    DeleteRegKey /ifnosubkeys ${root} "${key}"
    DeleteRegKey /ifnosubkeys ${root} "${library}"
  ${EndIf}
  !insertmacro reg_view_end ${view}
  ClearErrors
!macroend

; Saving and putting back (through registration_saved, which gives each key a number).

; The key and its subtree into the backup's key number; a key that is not there leaves no number.
!macro reg_save_key number view root key
  ${If} $registration_error == ""
    !insertmacro reg_view_begin ${view}
    StrCpy $R6 "${key}"
    IntOp $R7 ${KEY_READ} | $R5
    System::Call 'advapi32::RegOpenKeyExW(p ${reg_handle_${root}}, w R6, i 0, i R7, *p .R8) i .R9'
    ${If} $R9 = 0
      System::Call 'advapi32::RegCreateKeyExW(p ${reg_handle_HKLM}, w "${REGISTRATION_BACKUP}\${number}", i 0, p 0, i 0, i ${KEY_ALL_ACCESS}, p 0, *p .R7, p 0) i .R9'
      ${If} $R9 = 0
        System::Call 'advapi32::RegCopyTreeW(p R8, p 0, p R7) i .R9'
        System::Call 'advapi32::RegCloseKey(p R7)'
      ${EndIf}
      System::Call 'advapi32::RegCloseKey(p R8)'
    ${ElseIf} $R9 = ${ERROR_FILE_NOT_FOUND}
      StrCpy $R9 0
    ${EndIf}
    ${If} $R9 <> 0
      StrCpy $registration_error "${root}\$R6 could not be saved (error $R9)"
    ${EndIf}
    !insertmacro reg_view_end ${view}
  ${EndIf}
!macroend

; The key as reg_save_key found it: what is there now goes, what was saved comes back. What cannot
; be put back is said in the details.
!macro reg_restore_key number view root key
  !insertmacro reg_view_begin ${view}
  StrCpy $R6 "${key}"
  !insertmacro reg_delete_subtree ${root}
  ${If} $R9 = 0
    System::Call 'advapi32::RegOpenKeyExW(p ${reg_handle_HKLM}, w "${REGISTRATION_BACKUP}\${number}", i 0, i ${KEY_READ}, *p .R8) i .R9'
    ${If} $R9 = 0
      IntOp $R7 ${KEY_ALL_ACCESS} | $R5
      System::Call 'advapi32::RegCreateKeyExW(p ${reg_handle_${root}}, w R6, i 0, p 0, i 0, i R7, p 0, *p .R7, p 0) i .R9'
      ${If} $R9 = 0
        System::Call 'advapi32::RegCopyTreeW(p R8, p 0, p R7) i .R9'
        System::Call 'advapi32::RegCloseKey(p R7)'
      ${EndIf}
      System::Call 'advapi32::RegCloseKey(p R8)'
    ${ElseIf} $R9 = ${ERROR_FILE_NOT_FOUND}  ; it was not there
      StrCpy $R9 0
    ${EndIf}
  ${EndIf}
  ${If} $R9 <> 0
    DetailPrint "${root}\$R6 could not be put back as it was (error $R9)."
  ${EndIf}
  !insertmacro reg_view_end ${view}
!macroend

!macro reg_drop_backup
  DeleteRegKey HKLM "${REGISTRATION_BACKUP}"
  DeleteRegKey /ifempty HKLM "Software\Hollet setup"
  ClearErrors
!macroend
