-- Reads the UTF-8 lines of arg[1] into a table, then times one Save of them into arg[2].
local obj = _G["Velquin.Addin.Hollet"]
local lines, n = {}, 0
for line in io.lines(arg[1]) do
  n = n + 1
  lines[n] = line
end
local start = os.clock()
local result = obj:Save(arg[2], lines)
local seconds = os.clock() - start
if result ~= 1 then error("Save failed") end
print(string.format("save_seconds=%.6f", seconds))
