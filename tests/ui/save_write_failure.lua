-- Run with the file-size limit of the process below 30 MB: Save's writes fail part way, and Save
-- says so. arg[1] a scratch folder.
local check = require "check"
local obj = _G["Velquin.Addin.Hollet"]
local lines = {}
for i = 1, 300000 do lines[i] = string.rep("x", 100) end
check.cases {
  {"a write that fails part way gives nil and makes no file", function()
    local path = arg[1] .. "\\too-large.txt"
    os.remove(path)
    check.eq(check.count(obj:Save(path, lines)), 0)
    check.eq(io.open(path, "rb"), nil, "the file")
  end},
}
