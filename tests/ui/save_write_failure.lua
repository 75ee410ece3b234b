-- Run with the file-size limit of the process below 30 MB: Save's writes fail part way, and Save
-- says so. arg[1] a scratch folder.
local check = require "check"
local obj = _G["Velquin.Addin.Hollet"]
local lines = {}
for i = 1, 300000 do lines[i] = string.rep("x", 100) end
check.cases {
  {"a write that fails part way gives nil", function()
    check.eq(check.count(obj:Save(arg[1] .. "\\too-large.txt", lines)), 0)
  end},
}
