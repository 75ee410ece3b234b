-- cid_and_size.lua FILE: prints FILE's content identifier and size.
local addin = _G["Velquin.Addin.Hollet"]
local path = arg[1]

local size = addin:GetFileSize(path)
if size < 0 then
  print("cannot read " .. path)
  return
end
local cid = addin:calc_file_cid(path)
if not cid then
  print("no CID for " .. path .. " (an empty file has none)")
  return
end
print(("CID %s, %.0f bytes"):format(cid, size))
