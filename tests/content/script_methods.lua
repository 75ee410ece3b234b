-- calc_file_cid and GetFileSize as a script sees them, on the files make_fixtures.sh made.
-- arg[1]: the folder of the files; its expected.lua gives their sizes and CIDs by sha1sum.
local check = require "check"
local obj = _G["Velquin.Addin.Hollet"]
local expected = dofile(arg[1] .. "/expected.lua")
local dir = expected.dir .. "\\"

local function by_name(name)
  for _, f in ipairs(expected.files) do if f.name == name then return f end end
  error("no fixture " .. name)
end

check.cases {
  {"each file's CID and size", function()
    for _, f in ipairs(expected.files) do
      check.eq(obj:calc_file_cid(dir .. f.name), f.cid, f.name)
      check.eq(obj:GetFileSize(dir .. f.name), f.size, f.name .. " size")
    end
  end},

  {"below 61,440 bytes and at exactly 61,440 the CID is the whole file's SHA-1", function()
    for _, name in ipairs{"one.bin", "whole.bin", "exact.bin", "文件名.bin"} do
      check.eq(obj:calc_file_cid(dir .. name), by_name(name).whole, name)
    end
    local sampled = obj:calc_file_cid(dir .. "sampled.bin")
    check.truthy(sampled and sampled ~= by_name("sampled.bin").whole, "61,441 bytes are sampled")
  end},

  {"a byte outside the samples keeps the CID; one more byte changes it", function()
    check.eq(obj:calc_file_cid(dir .. "sampled_outside.bin"), obj:calc_file_cid(dir .. "sampled.bin"))
    check.truthy(by_name("sampled_outside.bin").whole ~= by_name("sampled.bin").whole, "the files differ")
    check.truthy(obj:calc_file_cid(dir .. "sampled_longer.bin") ~= obj:calc_file_cid(dir .. "sampled.bin"))
  end},

  {"CID texts are 40 upper-case hexadecimal digits", function()
    for _, f in ipairs(expected.files) do
      local cid = obj:calc_file_cid(dir .. f.name)
      check.eq(#cid, 40, f.name)
      check.truthy(cid:match("^[0-9A-F]+$"), f.name .. " digits")
    end
  end},

  {"forward slashes and the UTF-8 name reach the file system", function()
    local slashed = (dir .. "a folder/name with space.bin"):gsub("\\", "/")
    check.eq(obj:calc_file_cid(slashed), by_name([[a folder\name with space.bin]]).cid)
    check.eq(obj:GetFileSize(dir .. "文件名.bin"), 4096)
  end},

  {"a path is used up to its first NUL", function()
    local f = by_name("sampled.bin")
    check.eq(obj:calc_file_cid(dir .. f.name .. "\0.junk"), f.cid)
    check.eq(obj:GetFileSize(dir .. f.name .. "\0.junk"), f.size)
  end},

  {"failures give no value to calc_file_cid and -1 to GetFileSize", function()
    local cases = {
      {"empty file", dir .. "empty.bin", 0},
      {"directory", dir .. "a folder", -1},
      {"directory with separator", dir .. "a folder\\", -1},
      {"missing file", dir .. "missing.bin", -1},
      {"empty path", "", -1},
      {"NUL first", "\0" .. dir .. "one.bin", -1},
    }
    for _, c in ipairs(cases) do
      check.eq(check.count(obj:calc_file_cid(c[2])), 0, c[1])
      check.eq(obj:GetFileSize(c[2]), c[3], c[1] .. " size")
      check.eq(check.count(obj:GetFileSize(c[2])), 1, c[1] .. " results")
    end
  end},

  {"a number is taken as its text", function()
    check.eq(check.count(obj:calc_file_cid(12345)), 0)
    check.eq(obj:GetFileSize(12345), -1)
  end},
}
