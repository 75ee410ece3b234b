-- save_lines.lua OUTPUT_FILE: writes two lines and shows the bytes that reached the file.
local addin = _G["Velquin.Addin.Hollet"]
local path = arg[1]

if not addin:Save(path, {"文件 one", 2}) then
  print("cannot write " .. path)
  return
end
local file = assert(io.open(path, "rb"))
local bytes = file:read("*a")
file:close()
print((bytes:gsub(".", function(c) return ("%02X "):format(c:byte()) end)))
