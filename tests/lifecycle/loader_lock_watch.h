// A watch on what one module calls while its thread holds the loader lock, as it does inside any
// DllMain: its attach, its unloading by FreeLibrary and its detach at process exit.
//
// Every slot of the module's import table that leads out of kernel32, ntdll and the C runtime or to
// a function that loads or frees a library, and every method of oleaut32's type library and type
// information objects, is sent through a thunk that notes the call when it comes from the module's
// code under the loader lock, then goes on to the function it replaced. Each such call is written to
// stderr at once, as "<module> called <function> under the loader lock", so that it is seen even at
// process exit.
#pragma once
#include <windows.h>
#include <string>

namespace loader_lock_watch {

// Sends module's import slots through the watch and watches calls from its image from now on.
// False when its imports cannot be read or changed.
bool watch_module(HMODULE module, const wchar_t* name);

// Watches every later load of the module of that file name from the moment the loader has bound its
// imports, before its entry point runs. False when the loader takes no such request.
bool watch_loads_of(const wchar_t* name);

// Whether the latest load of that module is watched since before its entry point ran.
bool watched_from_attach(HMODULE module);

// Sends every method of the type library loaded from path (and of its type information) through
// the watch. Those tables are oleaut32's own, shared by every type library it loads. False when the
// library cannot be loaded or its tables changed.
bool watch_type_library_methods(const wchar_t* path);

// Calls from the watched module seen under the loader lock, and the first one's text.
long calls_under_lock();
std::string first_call_under_lock();

// Calls that went through the watch at all: a check that it is in place.
long calls_seen();

}  // namespace loader_lock_watch
