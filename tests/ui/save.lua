-- Save through the script object: arg[1] the probe DLL, arg[2] a scratch folder.
local check = require "check"
local probe = assert(package.loadlib(arg[1], "luaopen_ui_probe"))()
local obj = _G["Velquin.Addin.Hollet"]

-- A folder of this run's own, so that runs side by side never meet; removed at the end, and
-- first, should a run of an earlier process with the same id have left it.
local base = probe.full_path(arg[2])
local folder = base .. "\\save-" .. probe.process_id()
probe.remove_tree(folder)
check.truthy(probe.mkdir(folder), "scratch folder")

local function at(name) return folder .. "\\" .. name end

local passed, message = pcall(check.cases, {
  {"lines go out in code page 936, CR LF after each", function()
    local path = at("lines.txt")
    for _, c in ipairs {
      {"two lines", {"a", "b"}, "a\r\nb\r\n"},
      {"an empty table", {}, ""},
      {"numbers in their usual text form", {3, 2.5, -0.125}, "3\r\n2.5\r\n-0.125\r\n"},
      {"a line feed inside a line", {"x\ny", "\n"}, "x\r\ny\r\n\r\n\r\n"},
      {"a carriage return is kept as it is", {"x\r"}, "x\r\r\n"},
      {"Chinese text", {"中文", "汉字 ok"}, "\214\208\206\196\r\n\186\186\215\214 ok\r\n"},
      {"an element ends at its first zero byte", {"a\0b", "c"}, "a\r\nc\r\n"},
      {"an empty line", {"", "z"}, "\r\nz\r\n"},
      {"a line of line feeds longer than a chunk", {string.rep("\n", 300000), "end"},
       string.rep("\r\n", 300001) .. "end\r\n"},
    } do
      check.eq(check.count(obj:Save(path, c[2])), 1, c[1] .. ": results")
      check.eq(obj:Save(path, c[2]), 1, c[1] .. ": result")
      check.eq(probe.read(path), c[3], c[1])
    end
  end},

  {"a longer old file holds only the new lines", function()
    local path = at("longer.txt")
    check.truthy(probe.write(path, string.rep("old content\r\n", 1000)))
    check.eq(obj:Save(path, {"new"}), 1)
    check.eq(probe.read(path), "new\r\n")
  end},

  {"a bad lines argument raises and leaves the file as it was", function()
    local path = at("kept.txt")
    local old = "keep\r\nme\0\255"
    for _, c in ipairs {
      {"not a table", "lines", "bad argument #3 to '?' (table expected, got string)"},
      {"no lines at all", nil, "bad argument #3 to '?' (table expected, got no value)"},
      {"a boolean element", {"a", true}, "bad argument #3 to '?' (string expected at index 2, got boolean)"},
      {"a table element", {{}, "b"}, "string expected at index 1, got table"},
      {"a nil inside the length", {"a", nil, "c"}, "string expected at index 2, got nil"},
    } do
      check.truthy(probe.write(path, old))
      if c[2] == nil then
        check.raises(c[3], obj.Save, obj, path)
      else
        check.raises(c[3], obj.Save, obj, path, c[2])
      end
      check.eq(probe.read(path), old, c[1])
    end
    -- A bad lines argument is reported even where nothing could be written.
    check.raises("bad argument #3", obj.Save, obj, at("missing\\x.txt"), {false})
    check.eq(probe.exists(at("missing")), false, "no folder made")
  end},

  {"a path that cannot be written gives nil and creates nothing", function()
    for _, c in ipairs {
      {"a missing folder", at("missing\\list.txt")},
      {"an empty path", ""},
      {"a folder", folder},
    } do
      check.eq(check.count(obj:Save(c[2], {"a"})), 0, c[1])
    end
    check.eq(probe.exists(at("missing")), false, "the missing folder")
  end},

  {"a device gives nil at once, and nothing reaches it", function()
    local pipe = "hollet-save-" .. probe.process_id()
    check.truthy(probe.serve_pipe(pipe), "the pipe's server")
    for _, c in ipairs {
      {"NUL", "NUL"},
      {"CON", "CON"},
      {"COM1", "COM1"},
      {"a device's name in a folder", at("nul.txt")},
      {"a named pipe", "\\\\.\\pipe\\" .. pipe},
      {"a drive itself", "\\\\.\\C:"},
      {"a disk", "\\\\.\\PhysicalDrive0"},
    } do
      check.eq(check.count(obj:Save(c[2], {"a", "b"})), 0, c[1])
    end
    local visits, bytes = probe.pipe_visits()
    check.eq(visits, "none", "clients of the pipe")
    check.eq(bytes, 0, "bytes in the pipe")
    for _, name in ipairs(probe.names(folder)) do
      check.truthy(name:lower() ~= "nul.txt" and not name:find("^~hollet%-save%-"), "a file made: " .. name)
    end
  end},

  {"a file held against writing or read-only gives nil and keeps its bytes", function()
    local path = at("guarded.txt")
    for _, c in ipairs {
      {"held open by a program that lets nobody write it", function() return probe.hold(path) end, probe.release},
      {"read-only", function() return probe.set_read_only(path, true) end,
       function() probe.set_read_only(path, false) end},
    } do
      check.truthy(probe.write(path, "kept\r\n"))
      check.truthy(c[2](), c[1])
      check.eq(check.count(obj:Save(path, {"new"})), 0, c[1])
      c[3]()
      check.eq(probe.read(path), "kept\r\n", c[1])
    end
    check.eq(obj:Save(path, {"new"}), 1, "once free again")
    check.eq(probe.read(path), "new\r\n")
  end},

  {"a file with a second name: every name reads the new lines, and it keeps both", function()
    local sub, other = at("names"), at("names-too")
    check.truthy(probe.mkdir(sub) and probe.mkdir(other), "folders")
    local path, second = sub .. "\\list.txt", other .. "\\same list.txt"
    check.truthy(probe.write(path, string.rep("the old list\r\n", 50)))
    check.truthy(probe.hard_link(path, second), "the second name")
    local identity = probe.identity(path)
    for _, c in ipairs {
      {"a shorter list", {"new"}, "new\r\n"},
      {"a longer list", {string.rep("x", 1000), "y"}, string.rep("x", 1000) .. "\r\ny\r\n"},
      {"through the second name", {"z"}, "z\r\n", second},
    } do
      check.eq(obj:Save(c[4] or path, c[2]), 1, c[1])
      check.eq(probe.read(path), c[3], c[1] .. ": the first name")
      check.eq(probe.read(second), c[3], c[1] .. ": the second name")
      local now, names = probe.identity(second)
      check.eq(now, identity, c[1] .. ": the same file")
      check.eq(names, 2, c[1] .. ": its names")
      check.eq(#probe.names(sub) + #probe.names(other), 2, c[1] .. ": files in the folders")
    end
  end},

  {"a file another program reads is saved, and the reader sees the new lines", function()
    local path = at("read.txt")
    for _, c in ipairs {
      {"a shorter list", string.rep("old line\r\n", 100), {"new"}, "new\r\n"},
      {"a longer list", "old\r\n", {string.rep("n", 5000), "m"}, string.rep("n", 5000) .. "\r\nm\r\n"},
      {"an empty list", "old\r\n", {}, ""},
    } do
      check.truthy(probe.write(path, c[2]))
      -- The C runtime's reader lets others read and write the file, not delete it.
      local reader = assert(io.open(path, "rb"))
      check.eq(reader:read(3), c[2]:sub(1, 3), c[1] .. ": the reader")
      check.eq(obj:Save(path, c[3]), 1, c[1])
      reader:seek("set")
      check.eq(reader:read("*a") or "", c[4], c[1] .. ": what the reader reads")
      reader:close()
      check.eq(probe.read(path), c[4], c[1])
    end
    local names = probe.names(folder)
    for _, name in ipairs(names) do check.truthy(not name:find("^~hollet%-save%-"), "a new file left: " .. name) end
  end},

  {"Save leaves no file of its own beside the list", function()
    local sub = at("alone")
    check.truthy(probe.mkdir(sub))
    local path = sub .. "\\list.txt"
    check.eq(obj:Save(path, {"first"}), 1, "a new file")
    check.eq(obj:Save(path, {"second", "list"}), 1, "over the file")
    check.raises("bad argument #3", obj.Save, obj, path, {"a", false})
    check.truthy(probe.hold(path))
    check.eq(check.count(obj:Save(path, {"held"})), 0, "while held")
    probe.release()
    check.eq(probe.read(path), "second\r\nlist\r\n")
    local names = probe.names(sub)
    check.eq(#names, 1, "files in the folder")
    check.eq(names[1], "list.txt")
  end},

  {"a relative path names the file in the current directory", function()
    check.truthy(probe.chdir(folder))
    check.eq(obj:Save("relative.txt", {"r"}), 1)
    check.eq(probe.read(at("relative.txt")), "r\r\n")
  end},

  {"a Chinese path names the right file whatever the ANSI code page", function()
    check.truthy(probe.acp() ~= 936, "this prefix's ANSI code page is " .. probe.acp())
    local sub = at("中文目录")
    check.truthy(probe.mkdir(sub))
    local path = sub .. "\\列表 ü.txt"
    check.eq(obj:Save(path, {"中"}), 1)
    check.eq(probe.read(path), "\214\208\r\n")
  end},

  {"many lines arrive whole", function()
    local lines, expected = {}, {}
    for i = 1, 100000 do
      lines[i] = (i % 3 == 0) and ("行" .. i) or i
      expected[i] = (i % 3 == 0) and ("\208\208" .. i) or tostring(i)
    end
    local path = at("many.txt")
    check.eq(obj:Save(path, lines), 1)
    check.eq(probe.read(path), table.concat(expected, "\r\n") .. "\r\n")
  end},
})
probe.chdir(base)  -- a case works in the folder
probe.remove_tree(folder)
if not passed then error(message, 0) end
