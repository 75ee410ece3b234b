// ui_probe.dll: what the dialog and export suites need beside the add-in, loaded by a script with
// package.loadlib(path, "luaopen_ui_probe"). Files by their UTF-8 names through the wide-character
// interface (read, written, listed, removed with all they hold, held open, made read-only, linked
// by a second name, told apart by their identity, held by another program), a named pipe's
// server, the current directory, the ANSI code page, the process id, and a driver that works the
// real common dialog of the script's thread from a thread of its own, as a user would: it types
// into the file-name box, presses the buttons, reads what the dialog shows and photographs it.
#include <windows.h>
#include <commdlg.h>
#include <process.h>
#include <cstdio>
#include <string>
#include <vector>
#include "host/runtime/runtime_api.h"
#include "tests/support/file_contents.h"
#include "tests/support/folder_removal.h"
#include "tests/support/utf8.h"

namespace {

// The Explorer-style dialog's file-name box is a combo box (0x47c) or, in its older layout, an
// edit box (0x480); its list of filters is 0x470.
constexpr int file_name_combo = 0x47c;
constexpr int file_name_edit = 0x480;
constexpr int file_type_box = 0x470;

HWND file_name_box(HWND dialog) {
    HWND box = GetDlgItem(dialog, file_name_combo);
    if (box && IsWindowVisible(box)) return box;
    return GetDlgItem(dialog, file_name_edit);
}

std::wstring wide(const char* s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, &w[0], n);
    return w;
}

struct handle {
    HANDLE h;
    explicit handle(HANDLE value) : h(value) {}
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    ~handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

int probe_acp(lua_State* L) {
    lua_pushinteger(L, GetACP());
    return 1;
}

int probe_full_path(lua_State* L) {
    std::wstring path = wide(luaL_checkstring(L, 1));
    wchar_t full[4096];
    DWORD n = GetFullPathNameW(path.c_str(), 4096, full, nullptr);
    if (n == 0 || n >= 4096) return 0;
    lua_pushstring(L, utf8(std::wstring(full, n)).c_str());
    return 1;
}

int probe_write(lua_State* L) {
    size_t size = 0;
    const char* bytes = luaL_checklstring(L, 2, &size);
    bool ok = false;
    {
        handle file(CreateFileW(wide(luaL_checkstring(L, 1)).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ok = file.valid() && WriteFile(file.h, bytes, static_cast<DWORD>(size), &written, nullptr) &&
             written == size;
    }
    lua_pushboolean(L, ok);
    return 1;
}

// The file's bytes, or nil when it cannot be read.
int probe_read(lua_State* L) {
    const std::optional<std::string> bytes = bytes_of(wide(luaL_checkstring(L, 1)));
    if (!bytes) return 0;
    lua_pushlstring(L, bytes->data(), bytes->size());
    return 1;
}

int probe_exists(lua_State* L) {
    lua_pushboolean(L, GetFileAttributesW(wide(luaL_checkstring(L, 1)).c_str()) != INVALID_FILE_ATTRIBUTES);
    return 1;
}

int probe_mkdir(lua_State* L) {
    std::wstring path = wide(luaL_checkstring(L, 1));
    lua_pushboolean(L, CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    return 1;
}

int probe_remove(lua_State* L) {
    std::wstring path = wide(luaL_checkstring(L, 1));
    lua_pushboolean(L, DeleteFileW(path.c_str()) || RemoveDirectoryW(path.c_str()));
    return 1;
}

// A folder of the suite's own (a full path) with all it holds; true when it is gone.
int probe_remove_tree(lua_State* L) {
    lua_pushboolean(L, remove_folder_tree(wide(luaL_checkstring(L, 1))));
    return 1;
}

int probe_chdir(lua_State* L) {
    lua_pushboolean(L, SetCurrentDirectoryW(wide(luaL_checkstring(L, 1)).c_str()));
    return 1;
}

// The names in a folder, "." and ".." left out, in a table.
int probe_names(lua_State* L) {
    const std::vector<std::wstring> names = names_in(wide(luaL_checkstring(L, 1)));
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushstring(L, utf8(names[i]).c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// The file held open for reading, others allowed to read it only (so nobody may write it), until
// release(); true when it could be opened.
HANDLE held_file = INVALID_HANDLE_VALUE;

int probe_hold(lua_State* L) {
    if (held_file != INVALID_HANDLE_VALUE) CloseHandle(held_file);
    held_file = CreateFileW(wide(luaL_checkstring(L, 1)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    lua_pushboolean(L, held_file != INVALID_HANDLE_VALUE);
    return 1;
}

int probe_release(lua_State*) {
    if (held_file != INVALID_HANDLE_VALUE) CloseHandle(held_file);
    held_file = INVALID_HANDLE_VALUE;
    return 0;
}

int probe_set_read_only(lua_State* L) {
    const std::wstring path = wide(luaL_checkstring(L, 1));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const DWORD wanted = lua_toboolean(L, 2) ? attributes | FILE_ATTRIBUTE_READONLY
                                             : attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    lua_pushboolean(L, attributes != INVALID_FILE_ATTRIBUTES && SetFileAttributesW(path.c_str(), wanted));
    return 1;
}

// A second name for an existing file (a hard link); true when it was made.
int probe_hard_link(lua_State* L) {
    const std::wstring existing = wide(luaL_checkstring(L, 1));
    lua_pushboolean(L, CreateHardLinkW(wide(luaL_checkstring(L, 2)).c_str(), existing.c_str(), nullptr));
    return 1;
}

// What the system knows the file by, followed through links: its identity as text (volume and
// file index, equal for every name of one file) and its number of names; nil when it cannot be
// opened.
int probe_identity(lua_State* L) {
    handle file(CreateFileW(wide(luaL_checkstring(L, 1)).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.valid() || !GetFileInformationByHandle(file.h, &information)) return 0;
    char identity[64];
    std::snprintf(identity, sizeof identity, "%08lx:%08lx%08lx", information.dwVolumeSerialNumber,
                  information.nFileIndexHigh, information.nFileIndexLow);
    lua_pushstring(L, identity);
    lua_pushinteger(L, information.nNumberOfLinks);
    return 2;
}

// Another program holding a file: list_holder.exe (its path first) in MODE on PATH, until
// let_go(). hold_by(exe, mode, path) gives true once the program holds the file, or nil and why.
struct holder {
    HANDLE process = nullptr;
    HANDLE ready = nullptr;
    HANDLE stop = nullptr;
};
holder current_holder;

void close_holder() {
    for (HANDLE h : {current_holder.process, current_holder.ready, current_holder.stop})
        if (h) CloseHandle(h);
    current_holder = holder();
}

std::wstring event_name(const wchar_t* what) {
    static int count = 0;
    wchar_t name[96];
    std::swprintf(name, 96, L"Local\\hollet-list-holder-%lu-%d-%ls", GetCurrentProcessId(), ++count, what);
    return name;
}

int probe_hold_by(lua_State* L) {
    const std::wstring exe = wide(luaL_checkstring(L, 1));
    const std::wstring mode = wide(luaL_checkstring(L, 2));
    const std::wstring path = wide(luaL_checkstring(L, 3));
    if (current_holder.process) return luaL_error(L, "a holder already runs");
    const std::wstring ready = event_name(L"ready"), stop = event_name(L"stop");
    current_holder.ready = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
    current_holder.stop = CreateEventW(nullptr, TRUE, FALSE, stop.c_str());
    std::wstring command = L"\"" + exe + L"\" " + mode + L" \"" + path + L"\" " + ready + L" " + stop;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!current_holder.ready || !current_holder.stop ||
        !CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        close_holder();
        lua_pushnil(L);
        lua_pushfstring(L, "the holder could not start (%d)", static_cast<int>(GetLastError()));
        return 2;
    }
    CloseHandle(started.hThread);
    current_holder.process = started.hProcess;
    const HANDLE either[] = {current_holder.ready, current_holder.process};
    if (WaitForMultipleObjects(2, either, FALSE, 60 * 1000) == WAIT_OBJECT_0) {
        lua_pushboolean(L, 1);
        return 1;
    }
    DWORD status = 0;
    GetExitCodeProcess(current_holder.process, &status);
    TerminateProcess(current_holder.process, 1);
    close_holder();
    lua_pushnil(L);
    lua_pushfstring(L, "the holder did not hold the file (status %d)", static_cast<int>(status));
    return 2;
}

// Stops the holder and waits for it: its exit status (0 when all went well).
int probe_let_go(lua_State* L) {
    if (!current_holder.process) return luaL_error(L, "no holder runs");
    SetEvent(current_holder.stop);
    DWORD status = 1;
    if (WaitForSingleObject(current_holder.process, 60 * 1000) != WAIT_OBJECT_0)
        TerminateProcess(current_holder.process, 1);
    else
        GetExitCodeProcess(current_holder.process, &status);
    close_holder();
    lua_pushinteger(L, static_cast<lua_Integer>(status));
    return 1;
}

// The server end of a named pipe (\\.\pipe\NAME) that never waits: serve_pipe(name) makes it,
// pipe_visits() tells whether a client has come since ("none", "connected", "came and went") and
// how many bytes it wrote, and closes it.
HANDLE served_pipe = INVALID_HANDLE_VALUE;

int probe_serve_pipe(lua_State* L) {
    const std::wstring name = L"\\\\.\\pipe\\" + wide(luaL_checkstring(L, 1));
    if (served_pipe != INVALID_HANDLE_VALUE) CloseHandle(served_pipe);
    served_pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096,
                                   4096, 0, nullptr);
    lua_pushboolean(L, served_pipe != INVALID_HANDLE_VALUE);
    return 1;
}

int probe_pipe_visits(lua_State* L) {
    if (served_pipe == INVALID_HANDLE_VALUE) return luaL_error(L, "no pipe is served");
    DWORD waiting = 0;
    PeekNamedPipe(served_pipe, nullptr, 0, nullptr, &waiting, nullptr);
    const DWORD error = ConnectNamedPipe(served_pipe, nullptr) ? ERROR_SUCCESS : GetLastError();
    CloseHandle(served_pipe);
    served_pipe = INVALID_HANDLE_VALUE;
    lua_pushstring(L, error == ERROR_PIPE_LISTENING   ? "none"
                      : error == ERROR_PIPE_CONNECTED ? "connected"
                      : error == ERROR_NO_DATA        ? "came and went"
                                                      : "unknown");
    lua_pushinteger(L, static_cast<lua_Integer>(waiting));
    return 2;
}

int probe_process_id(lua_State* L) {
    lua_pushnumber(L, GetCurrentProcessId());
    return 1;
}

// Waits until no other process of the prefix runs a dialog suite; held until this process ends.
int probe_hold_dialog_lock(lua_State* L) {
    static HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\Hollet.ui.dialog-suite");
    const DWORD waited = lock ? WaitForSingleObject(lock, 10 * 60 * 1000) : WAIT_FAILED;
    lua_pushboolean(L, waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
    return 1;
}

// ---- the dialog driver ----

struct step {
    std::string kind;
    std::wstring text;
};

struct drive_run {
    DWORD thread_id = 0;
    std::vector<step> steps;
    // What the driver saw.
    std::string name;
    std::vector<std::string> filters;
    int prompts = 0;
    std::string error;
};

drive_run* current_run = nullptr;
HANDLE current_thread = nullptr;

bool has_class(HWND w, const wchar_t* name) {
    wchar_t class_name[64] = {};
    GetClassNameW(w, class_name, 64);
    return lstrcmpW(class_name, name) == 0;
}

struct search {
    HWND except;
    bool file_dialog;
    HWND found;
};

BOOL CALLBACK visit(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<search*>(p);
    if (w == s->except || !IsWindowVisible(w) || !has_class(w, L"#32770")) return TRUE;
    if ((GetDlgItem(w, file_type_box) != nullptr) != s->file_dialog) return TRUE;
    s->found = w;
    return FALSE;
}

// A visible dialog of the thread: the file dialog, or any other one (a question it asks).
HWND find_dialog(DWORD thread_id, bool file_dialog, HWND except = nullptr) {
    search s{except, file_dialog, nullptr};
    EnumThreadWindows(thread_id, visit, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND wait_for_file_dialog(DWORD thread_id, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (HWND w = find_dialog(thread_id, true)) return w;
        Sleep(50);
    }
    return nullptr;
}

void press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Answers a question the dialog asks; counts it.
void answer_questions(drive_run& run, HWND dialog) {
    if (HWND question = find_dialog(run.thread_id, false, dialog)) {
        ++run.prompts;
        press(question, IDYES);
        press(question, IDOK);
        Sleep(200);
    }
}

bool save_bitmap(HWND window, const std::wstring& path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const DWORD row = (w * 3 + 3) & ~3u;
    std::vector<unsigned char> pixels(row * h);
    GetDIBits(memory, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);

    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;
    head.bfOffBits = sizeof head + sizeof info;
    head.bfSize = head.bfOffBits + static_cast<DWORD>(pixels.size());
    handle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD n = 0;
    return file.valid() && WriteFile(file.h, &head, sizeof head, &n, nullptr) &&
           WriteFile(file.h, &info, sizeof info, &n, nullptr) &&
           WriteFile(file.h, pixels.data(), static_cast<DWORD>(pixels.size()), &n, nullptr);
}

std::wstring without_final_backslash(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

// Waits until the dialog shows the folder (CDM_GETFOLDERPATH).
bool wait_for_folder(HWND dialog, const std::wstring& folder) {
    for (int waited = 0; waited < 10000; waited += 50) {
        wchar_t current[MAX_PATH * 2] = {};
        SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH * 2, reinterpret_cast<LPARAM>(current));
        if (lstrcmpiW(without_final_backslash(current).c_str(), without_final_backslash(folder).c_str()) ==
            0) {
            Sleep(100);
            return true;
        }
        Sleep(50);
    }
    return false;
}

unsigned __stdcall drive(void* p) {
    drive_run& run = *static_cast<drive_run*>(p);
    HWND dialog = wait_for_file_dialog(run.thread_id, 15000);
    if (!dialog) {
        run.error = "no file dialog appeared";
        return 0;
    }
    Sleep(300);  // let it finish laying itself out
    for (const step& s : run.steps) {
        dialog = wait_for_file_dialog(run.thread_id, 5000);
        if (!dialog) {
            run.error = "the file dialog closed before step " + s.kind;
            return 0;
        }
        if (s.kind == "type") {
            SetWindowTextW(file_name_box(dialog), s.text.c_str());
        } else if (s.kind == "ok" || s.kind == "cancel") {
            press(dialog, s.kind == "ok" ? IDOK : IDCANCEL);
            Sleep(600);
            answer_questions(run, dialog);
        } else if (s.kind == "open_folder") {
            SetWindowTextW(file_name_box(dialog), s.text.c_str());
            press(dialog, IDOK);
            if (!wait_for_folder(dialog, s.text)) {
                run.error = "the dialog did not open the folder " + utf8(s.text);
                press(dialog, IDCANCEL);
                return 0;
            }
        } else if (s.kind == "read_name") {
            wchar_t text[1024] = {};
            GetWindowTextW(file_name_box(dialog), text, 1024);
            run.name = utf8(text);
        } else if (s.kind == "read_filters") {
            HWND list = GetDlgItem(dialog, file_type_box);
            const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                wchar_t text[512] = {};
                if (SendMessageW(list, CB_GETLBTEXTLEN, i, 0) < 512)
                    SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                run.filters.push_back(utf8(text));
            }
        } else if (s.kind == "shot") {
            Sleep(500);
            if (!save_bitmap(dialog, s.text)) run.error = "the screenshot could not be saved";
        }
    }
    // The dialog must now close by itself; a question it asks is answered and counted.
    for (int waited = 0; waited < 10000; waited += 100) {
        HWND still = find_dialog(run.thread_id, true);
        if (!still) return 0;
        answer_questions(run, still);
        Sleep(100);
    }
    run.error = "the file dialog stayed open";
    if (HWND still = find_dialog(run.thread_id, true)) press(still, IDCANCEL);
    return 0;
}

// probe.drive{ {"type", text}, {"ok"}, {"cancel"}, {"open_folder", path}, {"read_name"},
//              {"read_filters"}, {"shot", file} }
// starts working the next file dialog of the calling thread; probe.report() waits for the driver
// and returns what it saw: {name=, filters={}, prompts=, error=}.
int probe_drive(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    if (current_run) return luaL_error(L, "a driver is already running");
    const int count = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= count; ++i) {  // every check before anything needs freeing
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, -1, 1);
        if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "step %d has no kind", i);
        lua_pop(L, 2);
    }
    auto* run = new drive_run;
    run->thread_id = GetCurrentThreadId();
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        step s;
        s.kind = lua_tostring(L, -2);
        if (lua_type(L, -1) == LUA_TSTRING) s.text = wide(lua_tostring(L, -1));
        run->steps.push_back(s);
        lua_pop(L, 3);
    }
    current_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, drive, run, 0, nullptr));
    if (!current_thread) {
        delete run;
        return luaL_error(L, "the driver thread could not start");
    }
    current_run = run;
    return 0;
}

int probe_report(lua_State* L) {
    if (!current_run) return luaL_error(L, "no driver was started");
    WaitForSingleObject(current_thread, INFINITE);
    CloseHandle(current_thread);
    drive_run* run = current_run;
    current_run = nullptr;
    current_thread = nullptr;
    lua_createtable(L, 0, 4);
    lua_pushstring(L, run->name.c_str());
    lua_setfield(L, -2, "name");
    lua_createtable(L, static_cast<int>(run->filters.size()), 0);
    for (size_t i = 0; i < run->filters.size(); ++i) {
        lua_pushstring(L, run->filters[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, "filters");
    lua_pushinteger(L, run->prompts);
    lua_setfield(L, -2, "prompts");
    if (!run->error.empty()) {
        lua_pushstring(L, run->error.c_str());
        lua_setfield(L, -2, "error");
    }
    delete run;
    return 1;
}

}  // namespace

extern "C" __declspec(dllexport) int luaopen_ui_probe(lua_State* L) {
    const luaL_Reg functions[] = {
        {"acp", probe_acp},
        {"full_path", probe_full_path},
        {"write", probe_write},
        {"read", probe_read},
        {"exists", probe_exists},
        {"mkdir", probe_mkdir},
        {"remove", probe_remove},
        {"remove_tree", probe_remove_tree},
        {"process_id", probe_process_id},
        {"drive", probe_drive},
        {"hold_dialog_lock", probe_hold_dialog_lock},
        {"report", probe_report},
        {"chdir", probe_chdir},
        {"names", probe_names},
        {"hold", probe_hold},
        {"release", probe_release},
        {"set_read_only", probe_set_read_only},
        {"hard_link", probe_hard_link},
        {"identity", probe_identity},
        {"hold_by", probe_hold_by},
        {"let_go", probe_let_go},
        {"serve_pipe", probe_serve_pipe},
        {"pipe_visits", probe_pipe_visits},
        {nullptr, nullptr},
    };
    lua_newtable(L);
    luaL_register(L, nullptr, functions);
    return 1;
}
