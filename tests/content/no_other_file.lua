-- Paths that name no file: bytes that are not UTF-8, and names with the characters a search takes
-- for wildcards. Beside each such path lies the file it would wrongly name: the one whose name
-- holds U+FFFD where the path has bad bytes (what a lenient conversion makes of them), or one that
-- the wildcard matches. calc_file_cid, GetFileSize and Save must answer with their failure
-- results and leave that file, and the folder, as they were.
-- arg[1] ui_probe.dll (its file calls convert names leniently), arg[2] a scratch folder.
local check = require "check"
local probe = assert(package.loadlib(arg[1], "luaopen_ui_probe"))()
local obj = _G["Velquin.Addin.Hollet"]

-- A folder of this run's own, so that runs side by side never meet; it holds files only.
local folder = probe.full_path(arg[2]) .. "\\names-" .. probe.process_id()
local function remove_folder()
  for _, name in ipairs(probe.names(folder)) do probe.remove(folder .. "\\" .. name) end
  probe.remove(folder)
end
remove_folder()
check.truthy(probe.mkdir(folder), "scratch folder")
local function at(name) return folder .. "\\" .. name end

local function listing()
  local names = probe.names(folder)
  table.sort(names)
  return table.concat(names, "|")
end

local wildcard_target = at("file10.dat")

-- {what, path, the file it would name}
local cases = {}
for _, c in ipairs {
  {"a byte that UTF-8 never uses", "\255"},
  {"a continuation byte alone", "\128"},
  {"a sequence cut short", "\230\150"},
  {"a lead byte before a plain character", "\195("},
  {"a slash in two bytes", "\192\175"},
  {"half of a surrogate pair", "\237\160\128"},
  {"beyond U+10FFFF", "\244\144\128\128"},
} do
  local path = at("bad " .. c[2] .. " name.txt")
  cases[#cases + 1] = {c[1], path, path}
end
for _, name in ipairs {"file1?.dat", "file1*", "file1>.dat", "file10.d>t", 'file10"dat', "file1<.dat", "<.dat"} do
  cases[#cases + 1] = {"the wildcard name " .. name, at(name), wildcard_target}
end

local passed, message = pcall(check.cases, {
  {"each file a path would wrongly name is there to be named", function()
    check.truthy(probe.write(wildcard_target, string.rep("w", 79191)), "made " .. wildcard_target)
    for i, c in ipairs(cases) do
      if c[3] ~= wildcard_target then
        check.truthy(probe.write(c[3], string.rep("d", 1000 + i)), c[1] .. ": the file with U+FFFD made")
      end
    end
  end},

  {"a path holding U+FFFD itself names the file that holds it", function()
    local own = at("bad \239\191\189 name.txt")
    local bytes = probe.read(own)
    check.truthy(bytes, "the file whose name holds U+FFFD")
    check.eq(obj:GetFileSize(own), #bytes)
    check.truthy(obj:calc_file_cid(own), "its CID")
    check.eq(obj:Save(own, {"its own lines"}), 1)
    check.eq(probe.read(own), "its own lines\r\n")
    check.truthy(probe.write(own, bytes), "put back")
  end},

  {"calc_file_cid, GetFileSize and Save leave the other file alone", function()
    for _, c in ipairs(cases) do
      local before, files = probe.read(c[3]), listing()
      check.truthy(before, c[1] .. ": the other file")
      check.eq(check.count(obj:calc_file_cid(c[2])), 0, c[1] .. ": calc_file_cid's results")
      check.eq(obj:GetFileSize(c[2]), -1, c[1] .. ": GetFileSize")
      check.eq(check.count(obj:Save(c[2], {"new", "lines"})), 0, c[1] .. ": Save's results")
      check.eq(probe.read(c[3]), before, c[1] .. ": the other file's bytes")
      check.eq(listing(), files, c[1] .. ": the folder's files")
    end
  end},
})
remove_folder()
assert(passed, message)
