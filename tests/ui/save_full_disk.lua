-- Save on a full disk: arg[1] the probe DLL, arg[2] a folder on a file system of 1 MiB of its own.
local check = require "check"
local probe = assert(package.loadlib(arg[1], "luaopen_ui_probe"))()
local obj = _G["Velquin.Addin.Hollet"]
local folder = probe.full_path(arg[2])
local path = folder .. "\\list.txt"

-- What the folder holds, sorted.
local function names()
  local list = probe.names(folder)
  table.sort(list)
  return table.concat(list, ", ")
end

-- The old list: 4,000 lines of 85 characters and CR LF, 348,000 bytes.
local old_lines = {}
for i = 1, 4000 do old_lines[i] = string.format("%-85s", "old line " .. i) end
local old = table.concat(old_lines, "\r\n") .. "\r\n"
check.eq(#old, 348000)
check.truthy(probe.write(path, old), "the old list")

-- A new list of 1,200,000 bytes: more than the room left, more than the whole disk.
local new_lines = {}
for i = 1, 12000 do new_lines[i] = string.format("%-98s", "new line " .. i) end

check.cases {
  {"a list larger than the room left gives nil and leaves the old list byte for byte", function()
    check.eq(check.count(obj:Save(path, new_lines)), 0, "results")
    check.eq(probe.read(path), old, "the old list")
    check.eq(names(), "list.txt", "the folder")
  end},

  {"a new file that does not fit gives nil and is not made", function()
    check.eq(check.count(obj:Save(folder .. "\\other.txt", new_lines)), 0, "results")
    check.eq(names(), "list.txt", "the folder")
  end},

  {"a list another program reads, with room for the new file but not to grow the list, gives nil", function()
    -- 600,000 bytes: beside the old list there is room for it, not for the list to grow as well.
    local lines = {}
    for i = 1, 6000 do lines[i] = string.format("%-98s", "new line " .. i) end
    local reader = assert(io.open(path, "rb"))
    check.eq(check.count(obj:Save(path, lines)), 0, "results")
    check.eq(reader:read("*a"), old, "what the reader reads")
    reader:close()
    check.eq(probe.read(path), old, "the old list")
    check.eq(names(), "list.txt", "the folder")
  end},

  {"a list another program reads that fits is saved in place", function()
    local reader = assert(io.open(path, "rb"))
    check.eq(obj:Save(path, {"read", "list"}), 1)
    check.eq(reader:read("*a"), "read\r\nlist\r\n", "what the reader reads")
    reader:close()
    check.eq(names(), "list.txt", "the folder")
    check.truthy(probe.write(path, old), "the old list again")
  end},

  {"a list that fits is saved afterwards", function()
    check.eq(obj:Save(path, {"small", "list"}), 1)
    check.eq(probe.read(path), "small\r\nlist\r\n")
    check.eq(names(), "list.txt", "the folder")
  end},
}
